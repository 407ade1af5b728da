#include "search.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <utility>

#include <immintrin.h>

#include "attacks.h"
#include "output.h"
#include "os.h"
#include "see.h"

namespace korvane {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int32_t EVAL_LIMIT = MATE_THRESHOLD - 1;  // 31,871
constexpr int MAX_QUIETS = 64;

bool is_quiet(EngineMove m) { return m < CAPTURE_FLAG; }
bool is_queen_promotion(EngineMove m) { return (m & 0xB000) == 0xB000; }

int32_t static_eval(const Searcher& s, const EngineBoard& board, int ply) {
  return nnue_evaluate(s.accumulators[ply], board);
}

bool in_check(const EngineBoard& board) {
  const Color us = board.us();
  return (attackers_to(board, board.king_square(us), board.occupancy()) & board.colors[opponent(us)]) != 0;
}

// After the move was made on `child`: does the side that moved attack the king now to move?
bool gives_check(const EngineBoard& child) { return in_check(child); }

// Kings only, or kings with one knight or bishop: no one can mate.
bool insufficient_material(const EngineBoard& board) {
  if (board.pieces[Pawn] | board.pieces[Rook] | board.pieces[Queen]) return false;
  return count_squares(board.pieces[Knight] | board.pieces[Bishop]) <= 1;
}

bool is_repetition(const Searcher& s, const EngineBoard& board) {
  const uint64_t length = s.key_history.size();
  if (length == 0) return false;
  const uint64_t n = std::min<uint64_t>(board.halfmove_clock, length - 1);
  for (uint64_t back = 2; back <= n; back += 2)
    if (s.key_history[length - 1 - back] == board.key) return true;
  return false;
}

// Nodes between two reads of the stop flag and the clock. 2048 nodes take 2 to 3 ms on one thread,
// and a stop waits for the main search and then for every helper to reach such a point: reading the
// flag (one load of a line no one writes during the search) 8 times as often keeps "stop" well
// within 10 ms. The clock is read as often (a few tens of nanoseconds): a hard limit of a few
// milliseconds on a short clock must not be overrun by a whole 2048-node stretch, which on a busy
// machine takes several times as long. The node limit and the shared counter stay at every 2048
// nodes, so "go nodes" ends where it did.
constexpr uint64_t STOP_FLAG_INTERVAL = 256;

// The checks at every STOP_FLAG_INTERVAL-th node, kept out of line so the node search stays small.
[[gnu::noinline]] bool check_stop_at_poll_point(Searcher& s) {
  const bool poll_point = (s.nodes & 2047) == 0;
  if (poll_point && s.is_helper && s.shared_nodes) s.shared_nodes->fetch_add(2048, std::memory_order_relaxed);
  if (s.stopped) return true;
  if (!s.polling) return false;
  if (s.stop.load(std::memory_order_relaxed)) return s.stopped = true;
  if (s.hard_time && Clock::now() - s.start_time >= *s.hard_time) return s.stopped = true;
  if (!poll_point) return false;
  s.stopped = s.hard_nodes && s.nodes >= *s.hard_nodes;
  return s.stopped;
}

// Counts the node and runs the stop checks; true when the search must unwind.
bool count_node_and_check_stop(Searcher& s) {
  ++s.nodes;
  if ((s.nodes & (STOP_FLAG_INTERVAL - 1)) != 0) [[likely]] return s.stopped;
  return check_stop_at_poll_point(s);
}

int victim_of(const EngineBoard& board, EngineMove m) {
  const uint8_t v = board.mailbox[move_to(m)];
  return v == NO_PIECE ? 0 : v;  // en passant: the target square is empty
}

int32_t capture_score(const EngineBoard& board, EngineMove m) {
  int32_t score = 1005 + 10 * victim_of(board, m) - board.mailbox[move_from(m)];
  if (is_queen_promotion(m)) score += 500;
  return score;
}

int32_t continuation_entry(const Searcher& s, int prev, int c) {
  return s.continuation[static_cast<size_t>(prev) * 768 + c];
}

// The two earlier moves the continuation history looks back to; -1 when absent.
void previous_moves(const Searcher& s, int ply, int& prev1, int& prev2) {
  prev1 = ply >= 1 && s.cont_index[ply - 1] != NO_CONT_INDEX ? s.cont_index[ply - 1] : -1;
  prev2 = ply >= 2 && s.cont_index[ply - 2] != NO_CONT_INDEX ? s.cont_index[ply - 2] : -1;
}

// Score lists carry this many spare slots past the last move, filled with SCORE_PAD, so the vector
// scan below may read whole registers.
constexpr int SCORE_SLACK = 8;
constexpr int32_t SCORE_PAD = std::numeric_limits<int32_t>::min();

// Index of the highest score in scores[from, count), the first among equals.
uint64_t best_index(const int32_t* scores, uint64_t from, uint64_t count) {
#if defined(__AVX2__)
  if (count - from >= 2) {
    __m256i top = _mm256_set1_epi32(SCORE_PAD);
    for (uint64_t j = from; j < count; j += 8)
      top = _mm256_max_epi32(top, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(scores + j)));
    __m128i m = _mm_max_epi32(_mm256_castsi256_si128(top), _mm256_extracti128_si256(top, 1));
    m = _mm_max_epi32(m, _mm_shuffle_epi32(m, 0x4E));
    m = _mm_max_epi32(m, _mm_shuffle_epi32(m, 0xB1));
    const __m256i wanted = _mm256_set1_epi32(_mm_cvtsi128_si32(m));
    for (uint64_t j = from;; j += 8) {
      const __m256i eq = _mm256_cmpeq_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(scores + j)), wanted);
      if (const unsigned mask = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(eq))))
        return j + static_cast<uint64_t>(std::countr_zero(mask));
    }
  }
#else
  if (count - from >= 2) {
    // SSE2 has no signed 32-bit max: blend by a comparison.
    const auto max4 = [](__m128i a, __m128i b) {
      const __m128i gt = _mm_cmpgt_epi32(a, b);
      return _mm_or_si128(_mm_and_si128(gt, a), _mm_andnot_si128(gt, b));
    };
    __m128i top = _mm_set1_epi32(SCORE_PAD);
    for (uint64_t j = from; j < count; j += 4)
      top = max4(top, _mm_loadu_si128(reinterpret_cast<const __m128i*>(scores + j)));
    top = max4(top, _mm_shuffle_epi32(top, 0x4E));
    top = max4(top, _mm_shuffle_epi32(top, 0xB1));
    for (uint64_t j = from;; j += 4) {
      const __m128i eq = _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(scores + j)), top);
      if (const unsigned mask = static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(eq))))
        return j + static_cast<uint64_t>(std::countr_zero(mask));
    }
  }
#endif
  uint64_t best = from;
  for (uint64_t j = from + 1; j < count; ++j)
    if (scores[j] > scores[best]) best = j;
  return best;
}

// Moves the highest-scored move from position i on into position i (the first among equals).
void select_move(EngineMoveList& list, int32_t* scores, uint64_t i) {
  const uint64_t best = best_index(scores, i, list.count);
  std::swap(list.moves[i], list.moves[best]);
  std::swap(scores[i], scores[best]);
}

void apply_gravity(int32_t& entry, int32_t v) {
  entry += v - entry * std::abs(v) / 16384;
}

uint64_t saturating_sub(uint64_t a, uint64_t b) { return a > b ? a - b : 0; }

uint64_t to_u64_saturated(double v) {
  if (!(v > 0)) return 0;
  if (v >= 18446744073709551616.0) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(v);
}

void write_search_line(std::string_view line) {
  if (auto written = write_line(line); !written) fatal("standart çıktıya yazılamadı: " + written.error());
}

}  // namespace

HistoryTable zero_history(size_t size) {
  auto* p = static_cast<int32_t*>(std::calloc(size, sizeof(int32_t)));
  if (!p) fatal("geçmiş tablosu için bellek ayrılamadı");
  return HistoryTable(p);
}

SharedHistories::SharedHistories()
    : butterfly(zero_history(BUTTERFLY_SIZE)), continuation(zero_history(CONTINUATION_SIZE)) {}

Searcher::Searcher(TranspositionTable& table, const std::atomic<bool>& stop_flag, std::vector<uint64_t> keys)
    : key_history(std::move(keys)),
      butterfly(zero_history(BUTTERFLY_SIZE)),
      continuation(zero_history(CONTINUATION_SIZE)),
      start_time(Clock::now()),
      tt(table),
      stop(stop_flag) {
  key_history.reserve(key_history.size() + MAX_PLY + 1);
  double logs[64] = {};
  for (int i = 1; i < 64; ++i) logs[i] = std::log(i);
  for (int d = 0; d < 64; ++d)
    for (int m = 0; m < 64; ++m)
      lmr_table[d][m] = d == 0 || m == 0 ? 0 : static_cast<int32_t>(0.82 + logs[d] * logs[m] / 2.02);
  clear_search_state();
}

void Searcher::clear_search_state() {
  for (auto& row : pv_table) std::fill(std::begin(row), std::end(row), NO_MOVE);
  std::fill(std::begin(null_move_ply), std::end(null_move_ply), false);
  std::fill(std::begin(pv_length), std::end(pv_length), 0);
  for (auto& k : killers) k[0] = k[1] = NO_MOVE;
  std::fill(std::begin(excluded_move), std::end(excluded_move), NO_MOVE);
  std::fill(std::begin(cont_index), std::end(cont_index), NO_CONT_INDEX);
}

void Searcher::renew(const std::vector<uint64_t>& keys) {
  key_history.assign(keys.begin(), keys.end());
  key_history.reserve(keys.size() + MAX_PLY + 1);
  // Only a search that learnt something dirtied them; an untouched table stays unfaulted.
  if (histories_written) {
    std::fill_n(butterfly.get(), BUTTERFLY_SIZE, 0);
    std::fill_n(continuation.get(), CONTINUATION_SIZE, 0);
    histories_written = false;
  }
  clear_search_state();
  accumulator_cache = AccumulatorCache();
  hard_nodes.reset();
  hard_time.reset();
  nodes = 0;
  nmp_min_ply = 0;
  polling = false;
  stopped = false;
}

int piece_square_index(const EngineBoard& board, EngineMove m) {
  const uint8_t piece = board.mailbox[move_from(m)];
  if (piece == NO_PIECE) [[unlikely]]
    fatal("çıkış karesinde taş olmalı");
  return (board.side_to_move * 6 + piece) * 64 + move_to(m);
}

int32_t history_bonus(int32_t depth) { return std::min(18 * depth * depth, 1271); }

void update_histories(Searcher& s, const EngineBoard& board, int ply, int32_t depth, EngineMove best_move,
                      const EngineMove* quiets, int quiet_count) {
  if (s.killers[ply][0] != best_move) {
    s.killers[ply][1] = s.killers[ply][0];
    s.killers[ply][0] = best_move;
  }
  s.histories_written = true;
  const int32_t bonus = history_bonus(depth);
  int prev1, prev2;
  previous_moves(s, ply, prev1, prev2);
  const auto update = [&](EngineMove m, int32_t v) {
    apply_gravity(s.butterfly[board.side_to_move * 4096 + move_from(m) * 64 + move_to(m)], v);
    const int c = piece_square_index(board, m);
    if (prev1 >= 0) apply_gravity(s.continuation[static_cast<size_t>(prev1) * 768 + c], v);
    if (prev2 >= 0) apply_gravity(s.continuation[static_cast<size_t>(prev2) * 768 + c], v);
  };
  update(best_move, bonus);
  for (int i = 0; i < quiet_count; ++i) update(quiets[i], -bonus);
}

int32_t negamax(Searcher& s, const EngineBoard& board, int32_t depth, int ply, int32_t alpha, int32_t beta) {
  s.pv_length[ply] = 0;
  if (ply > 0) {
    if (board.halfmove_clock > 99) return 0;
    if (insufficient_material(board)) return 0;
    if (is_repetition(s, board)) return 0;
    if (ply == MAX_PLY - 1) return static_eval(s, board, ply);
  }

  const Color us = board.us();
  const bool checked = in_check(board);
  if (checked) ++depth;
  if (depth <= 0) return quiescence(s, board, ply, alpha, beta);

  if (count_node_and_check_stop(s)) return 0;

  const std::optional<TtHit> hit = s.tt.probe(board.key);
  const EngineMove tt_move = hit ? hit->move : NO_MOVE;
  const int32_t tt_depth = hit ? hit->depth : 0;
  const TtBound tt_bound = hit ? hit->bound : NoBound;
  const int32_t s_tt = hit ? score_from_tt(hit->score, ply) : 0;
  const EngineMove excluded = s.excluded_move[ply];
  const bool pv_node = beta - alpha > 1;

  if (!pv_node && hit && excluded == NO_MOVE && tt_depth >= depth) {
    if (tt_bound == Exact) return s_tt;
    if (tt_bound == Lower && s_tt >= beta) return s_tt;
    if (tt_bound == Upper && s_tt <= alpha) return s_tt;
  }

  const bool eval_node = !pv_node && !checked;
  int32_t eval = 0;
  if (eval_node) {
    eval = static_eval(s, board, ply);
    if (std::abs(beta) <= EVAL_LIMIT && depth <= 8 && eval - 63 * depth >= beta) return eval;

    const Bitboard officers = board.colors[us] & (board.pieces[Knight] | board.pieces[Bishop] |
                                                  board.pieces[Rook] | board.pieces[Queen]);
    if (!s.null_move_ply[ply] && depth >= 3 && static_cast<uint64_t>(ply) >= s.nmp_min_ply && eval >= beta &&
        officers) {
      EngineBoard child = board;
      if (child.ep_square != NO_SQUARE) {
        child.key ^= en_passant_key(file_of(child.ep_square));
        child.ep_square = NO_SQUARE;
      }
      ++child.halfmove_clock;
      child.side_to_move ^= 1;
      child.key ^= SIDE_KEY;
      s.accumulators[ply + 1] = s.accumulators[ply];
      s.key_history.push_back(child.key);
      s.cont_index[ply] = NO_CONT_INDEX;
      s.null_move_ply[ply + 1] = true;
      const int32_t reduced = depth - depth / 4 - 4;
      const int32_t score = -negamax(s, child, reduced, ply + 1, -beta, -beta + 1);
      s.null_move_ply[ply + 1] = false;
      if (!s.key_history.empty()) s.key_history.pop_back();
      if (s.stopped) return 0;
      if (score >= beta) {
        // A mate found by passing proves nothing about mating.
        const int32_t result = score >= MATE_THRESHOLD ? beta : score;
        if (depth < 10 || s.nmp_min_ply != 0) return result;
        s.nmp_min_ply = static_cast<uint64_t>(ply + (3 * reduced) / 4);
        const int32_t verified = negamax(s, board, reduced, ply, beta - 1, beta);
        s.nmp_min_ply = 0;
        if (s.stopped) return 0;
        if (verified >= beta) return result;
      }
    }
  }

  EngineMoveList moves = generate_legal_moves(board);
  if (moves.count == 0) return checked ? -MATE_SCORE + ply : 0;

  int prev1, prev2;
  previous_moves(s, ply, prev1, prev2);
  int32_t scores[256 + SCORE_SLACK];
  std::fill_n(scores + moves.count, SCORE_SLACK, SCORE_PAD);
  uint64_t tt_move_index = moves.count;
  for (uint64_t i = 0; i < moves.count; ++i) {
    const EngineMove m = moves.moves[i];
    int32_t score;
    if (m == tt_move) {
      score = 1'000'000;
      tt_move_index = i;
    } else if (is_capture(m)) {
      score = capture_score(board, m);  // the exchange term follows in add_exchange_terms
    } else if (is_queen_promotion(m)) {
      score = 900;
    } else if (m == s.killers[ply][0]) {
      score = 90'000;
    } else if (m == s.killers[ply][1]) {
      score = 80'000;
    } else {
      const int c = piece_square_index(board, m);
      score = s.butterfly[board.side_to_move * 4096 + move_from(m) * 64 + move_to(m)];
      if (prev1 >= 0) score += continuation_entry(s, prev1, c);
      if (prev2 >= 0) score += continuation_entry(s, prev2, c);
    }
    scores[i] = score;
  }

  int32_t best = -INFINITE_SCORE;
  EngineMove best_move = NO_MOVE;
  int32_t a = alpha;
  int searched = 0;
  EngineMove quiets[MAX_QUIETS];
  int quiet_count = 0;
  const bool futility_ok =
      eval_node && depth < 7 && std::abs(alpha) < MATE_THRESHOLD && eval + 95 * depth + 93 <= alpha;
  const bool lmp_ok = eval_node && depth < 7;
  const bool see_ok = eval_node && depth < 9;
  const bool singular_ok = hit && ply > 0 && excluded == NO_MOVE && depth >= 8 &&
                           (tt_bound == Lower || tt_bound == Exact) && tt_depth >= depth - 3;
  const int32_t singular_beta = s_tt - (30 * depth) / 16;
  const int32_t singular_depth = (depth - 1) / 2;

  // The exchange tests of the ordering depend on the board alone, so they wait until a move other
  // than the table's (which outranks everything) must be chosen: a cutoff by the table's move
  // never pays for them.
  bool exchange_terms_added = false;
  const auto add_exchange_terms = [&](uint64_t from) {
    for (uint64_t j = from; j < moves.count; ++j) {
      const EngineMove m = moves.moves[j];
      if (m != tt_move && (is_capture(m) || is_queen_promotion(m)))
        scores[j] += see_ge(board, m, 0) ? 100'000 : -100'000;
    }
    exchange_terms_added = true;
  };

  for (uint64_t i = 0; i < moves.count; ++i) {
    if (i == 0 && tt_move_index < moves.count) {
      std::swap(moves.moves[0], moves.moves[tt_move_index]);
      std::swap(scores[0], scores[tt_move_index]);
    } else {
      if (!exchange_terms_added) add_exchange_terms(i);
      select_move(moves, scores, i);
    }
    const EngineMove m = moves.moves[i];
    if (m == excluded) continue;
    const bool quiet = is_quiet(m);

    int32_t extension = 0;
    if (singular_ok && m == tt_move && std::abs(s_tt) <= EVAL_LIMIT) {
      s.excluded_move[ply] = m;
      const int32_t v = negamax(s, board, singular_depth, ply, singular_beta - 1, singular_beta);
      s.excluded_move[ply] = NO_MOVE;
      if (s.stopped) return 0;
      if (v < singular_beta) {
        extension = 1;
      } else if (singular_beta >= beta) {
        return singular_beta;  // several moves beat beta: cut without searching
      }
    }

    EngineBoard child = board;
    child.make_move(m);
    // Computed at most once, and only where a decision needs it.
    int check_state = -1;
    const auto checks = [&] {
      if (check_state < 0) check_state = gives_check(child) ? 1 : 0;
      return check_state == 1;
    };

    // Exchange, futility and late-move pruning all skip the move, and nothing changes between
    // them: so the cheap futility and late-move tests run first and spare most exchange tests.
    const bool futile = futility_ok && searched > 0 && quiet;
    const bool late = lmp_ok && quiet && quiet_count >= depth * depth + 3 && best >= -EVAL_LIMIT;
    if ((futile || late) && !checks()) continue;

    if (see_ok && searched > 0 && best >= -EVAL_LIMIT) {
      const int32_t threshold = quiet ? -59 * depth : -19 * depth * depth;
      // A capture or queen promotion ordered as winning already passed the test at 0, and the
      // thresholds here are below 0.
      const bool passed_at_zero = !quiet && scores[i] >= 100'000 && scores[i] < 1'000'000;
      if (!passed_at_zero && !see_ge(board, m, threshold)) continue;
    }

    s.tt.prefetch(child.key);  // the child probes it first; let the load overlap the update
    nnue_make_move(s.accumulators[ply + 1], s.accumulators[ply], board, m, s.accumulator_cache);
    s.key_history.push_back(child.key);
    s.cont_index[ply] = static_cast<uint16_t>(piece_square_index(board, m));
    const int32_t new_depth = depth - 1 + extension;

    int32_t score;
    if (searched == 0) {
      score = -negamax(s, child, new_depth, ply + 1, -beta, -a);
    } else {
      int32_t r = 0;
      if (!checked && depth >= 3 && i >= 2 && quiet) {
        r = s.lmr_table[std::min(depth, 63)][std::min<uint64_t>(i, 63)];
        if (pv_node) r -= 1;
        if (m == s.killers[ply][0] || m == s.killers[ply][1])
          r -= 1;
        else
          r -= scores[i] / 7932;  // a good history reduces less, a bad one more
        if (checks()) r = 0;
        r = r < 0 ? 0 : std::min(r, depth - 2);
      }
      score = -negamax(s, child, new_depth - r, ply + 1, -a - 1, -a);
      if (r > 0 && score > a) score = -negamax(s, child, new_depth, ply + 1, -a - 1, -a);
      if (a < score && score < beta) score = -negamax(s, child, new_depth, ply + 1, -beta, -a);
    }

    s.key_history.pop_back();
    if (s.stopped) return 0;
    ++searched;

    if (score > best) {
      best = score;
      best_move = m;
      if (score > a) {
        s.pv_table[ply][0] = m;
        const uint64_t child_length = s.pv_length[ply + 1];
        std::copy_n(s.pv_table[ply + 1], child_length, s.pv_table[ply] + 1);
        s.pv_length[ply] = child_length + 1;
        if (score >= beta) {
          if (quiet) update_histories(s, board, ply, depth, m, quiets, quiet_count);
          a = score;
          break;
        }
        a = score;
      }
    }
    if (quiet && quiet_count < MAX_QUIETS) quiets[quiet_count++] = m;
  }

  if (excluded != NO_MOVE) return searched > 0 ? best : a;

  const TtBound bound = best >= beta ? Lower : best > alpha ? Exact : Upper;
  s.tt.store(board.key, best_move, score_to_tt(best, ply), depth, bound);
  return best;
}

int32_t quiescence(Searcher& s, const EngineBoard& board, int ply, int32_t alpha, int32_t beta) {
  s.pv_length[ply] = 0;
  if (count_node_and_check_stop(s)) return 0;

  const int32_t eval = static_eval(s, board, ply);
  if (ply == MAX_PLY - 1) return eval;

  EngineMoveList moves = generate_legal_moves(board);
  if (moves.count == 0) return in_check(board) ? -MATE_SCORE + ply : 0;
  if (eval >= beta) return eval;

  int32_t a = std::max(alpha, eval);
  int32_t best = eval;
  // Only moves scored above 0 are ever tried, and a selection stops at the first score of 0. So
  // only those are kept, with their places in the full list: the selection-and-swap over the
  // full list is replayed on them, which gives the same order (ties go to the lower place).
  struct Noisy {
    int32_t score;
    uint32_t place;
    EngineMove move;
  };
  Noisy noisy[256];
  int noisy_count = 0;
  for (uint64_t i = 0; i < moves.count; ++i) {
    const EngineMove m = moves.moves[i];
    const int32_t score = is_capture(m) ? capture_score(board, m) : is_queen_promotion(m) ? 900 : 0;
    if (score > 0) noisy[noisy_count++] = {score, static_cast<uint32_t>(i), m};
  }

  for (uint32_t i = 0; noisy_count > 0; ++i) {
    int chosen = 0;
    for (int j = 1; j < noisy_count; ++j)
      if (noisy[j].score > noisy[chosen].score ||
          (noisy[j].score == noisy[chosen].score && noisy[j].place < noisy[chosen].place))
        chosen = j;
    const Noisy selected = noisy[chosen];
    noisy[chosen] = noisy[--noisy_count];
    // The move that stood at place i takes the chosen move's old place.
    for (int j = 0; j < noisy_count; ++j)
      if (noisy[j].place == i) noisy[j].place = selected.place;

    const EngineMove m = selected.move;
    if (!see_ge(board, m, 0)) continue;
    EngineBoard child = board;
    child.make_move(m);
    nnue_make_move(s.accumulators[ply + 1], s.accumulators[ply], board, m, s.accumulator_cache);
    const int32_t score = -quiescence(s, child, ply + 1, -beta, -a);
    if (s.stopped) return 0;
    if (score > best) {
      best = score;
      if (score > a) {
        if (score >= beta) return score;
        a = score;
      }
    }
  }
  return best;
}

TimeBudget time_budget(const SearchLimits& limits, Color side_to_move) {
  if (limits.movetime) {
    const uint64_t t = std::max<uint64_t>(saturating_sub(*limits.movetime, 30), 1);
    return {t, t};
  }
  const std::optional<uint64_t>& time = side_to_move == White ? limits.wtime : limits.btime;
  if (!time) return {};
  const uint64_t inc = (side_to_move == White ? limits.winc : limits.binc).value_or(0);
  const uint64_t t = *time;
  // In 128 bits: a clock near the top of the u64 range must not wrap into a tiny budget.
  using Wide = unsigned __int128;
  const uint64_t share = static_cast<uint64_t>(Wide{3} * std::max<uint64_t>(saturating_sub(t, 30), 1) / 5);
  // Living on the increment with a tenth of a second left loses games to any delay of the system:
  // the reserve takes a growing share of a short clock, all of it below the reserve itself.
  const uint64_t limit = std::max<uint64_t>(std::min(share, saturating_sub(t, LATENCY_RESERVE_MS)), 1);
  uint64_t mtg = limits.movestogo.value_or(40);
  mtg = mtg == 0 ? 1 : std::min<uint64_t>(mtg, 40);
  const Wide base_wide = Wide{t / mtg} + inc / 2;
  const uint64_t base = base_wide > std::numeric_limits<uint64_t>::max() ? std::numeric_limits<uint64_t>::max()
                                                                         : static_cast<uint64_t>(base_wide);
  const uint64_t soft = base == 0 ? 1 : std::min(base, limit);
  const uint64_t hard = static_cast<uint64_t>(std::min<Wide>(Wide{3} * soft, limit));
  return {soft, hard};
}

std::string score_text(int32_t score) {
  if (score >= MATE_THRESHOLD) return "mate " + std::to_string((INFINITE_SCORE - score) / 2);
  if (score <= -MATE_THRESHOLD) return "mate -" + std::to_string((score + MATE_SCORE) / 2);
  return "cp " + std::to_string(score);
}

uint64_t stability_factor(uint64_t count, int32_t drop) {
  const uint64_t d = static_cast<uint64_t>(std::clamp(drop, 0, 50));
  return (100 + d) * STABILITY_FACTORS[std::min<uint64_t>(count, 4)] / 100;
}

SearchResult iterative_deepening(Searcher& s, const EngineBoard& board, const SearchLimits& limits, bool report,
                                 const std::function<void()>& before_second_iteration) {
  using std::chrono::milliseconds;
  s.start_time = limits.started.value_or(Clock::now());
  const TimeBudget budget = time_budget(limits, board.us());
  // Milliseconds as a signed count: larger budgets are as good as none.
  const auto as_duration = [](uint64_t ms) {
    return milliseconds(static_cast<int64_t>(std::min<uint64_t>(ms, std::numeric_limits<int64_t>::max())));
  };
  s.hard_time = budget.hard ? std::optional<milliseconds>(as_duration(*budget.hard)) : std::nullopt;
  s.hard_nodes = limits.hard_nodes;

  s.accumulators.fill(nnue_root_accumulator(board));

  const EngineMoveList root_moves = generate_legal_moves(board);
  if (root_moves.count == 0) return {};

  const auto total_nodes = [&] {
    return s.nodes + (s.shared_nodes ? s.shared_nodes->load(std::memory_order_relaxed) : 0);
  };
  EngineMove best_move = root_moves.moves[0];
  int32_t score = 0;
  uint32_t completed = 0;
  int32_t previous = 0;
  const bool stability_on = budget.soft && !limits.movetime;
  const bool single_move = stability_on && root_moves.count == 1;
  const uint32_t max_depth = limits.depth ? std::min<uint32_t>(*limits.depth, MAX_PLY - 1) : MAX_PLY - 1;
  if (max_depth == 0) return {total_nodes(), 0, 0, best_move};

  uint64_t stable_count = 0;
  for (uint32_t d = 1;; ++d) {
    s.polling = d >= 2;
    if (d == 2 && before_second_iteration) before_second_iteration();
    const int32_t depth = static_cast<int32_t>(d);
    int32_t result;
    if (d < 4) {
      result = negamax(s, board, depth, 0, -INFINITE_SCORE, INFINITE_SCORE);
    } else {
      int32_t delta = 22;
      int32_t alpha = previous - 22 < -MATE_SCORE ? -INFINITE_SCORE : previous - 22;
      int32_t beta = previous + 22 >= INFINITE_SCORE ? INFINITE_SCORE : previous + 22;
      for (;;) {
        result = negamax(s, board, depth, 0, alpha, beta);
        if (s.stopped) break;
        if (result <= alpha) {
          beta = (alpha + beta) / 2;
          alpha = alpha - delta < -MATE_SCORE ? -INFINITE_SCORE : alpha - delta;
        } else if (result >= beta) {
          beta = beta + delta >= INFINITE_SCORE ? INFINITE_SCORE : beta + delta;
        } else {
          break;
        }
        delta *= 2;
        if (delta >= 801) {
          alpha = -INFINITE_SCORE;
          beta = INFINITE_SCORE;
        }
      }
    }
    if (s.stopped) break;

    uint64_t factor = 100;
    if (stability_on && d >= 2) {
      stable_count = s.pv_table[0][0] == best_move ? stable_count + 1 : 0;
      factor = stability_factor(stable_count, previous - result);
    }
    std::optional<milliseconds> scaled_soft;
    if (budget.soft) {
      const uint64_t scaled = static_cast<uint64_t>(static_cast<unsigned __int128>(*budget.soft) * factor / 100);
      scaled_soft = std::min(as_duration(scaled), *s.hard_time);
    }

    if (s.pv_table[0][0] != NO_MOVE) best_move = s.pv_table[0][0];
    score = result;
    completed = d;
    const Clock::duration elapsed = Clock::now() - s.start_time;

    if (report) {
      const uint64_t nodes = total_nodes();
      const double seconds = std::chrono::duration<double>(elapsed).count();
      const uint64_t nps = to_u64_saturated(static_cast<double>(nodes) / std::max(seconds, 1e-6));
      const uint64_t ms = static_cast<uint64_t>(std::chrono::duration_cast<milliseconds>(elapsed).count());
      std::string line = "info depth ";
      line += std::to_string(d);
      line += " score ";
      line += score_text(result);
      line += " nodes ";
      line += std::to_string(nodes);
      line += " nps ";
      line += std::to_string(nps);
      line += " time ";
      line += std::to_string(ms);
      line += " pv";
      for (uint64_t k = 0; k < s.pv_length[0]; ++k) {
        line += ' ';
        line += move_to_uci(s.pv_table[0][k]);
      }
      if (s.pv_length[0] == 0) line += ' ';
      write_search_line(line);
    }

    if (single_move) break;
    if (scaled_soft && std::chrono::duration_cast<milliseconds>(elapsed) >= *scaled_soft) break;
    if (s.hard_nodes && s.nodes >= *s.hard_nodes) break;
    if (limits.soft_nodes && s.nodes >= *limits.soft_nodes) break;
    if (s.stop.load(std::memory_order_relaxed)) break;
    if (d == max_depth) break;
    previous = result;
  }
  return {total_nodes(), score, completed, best_move};
}

HelperPool::~HelperPool() {
  publish({}, 0);
  wait();
  threads_.clear();  // joins them
}

void HelperPool::publish(const Search& search, size_t count) {
  search_ = search;
  count_ = count;
  running_.store(static_cast<uint32_t>(threads_.size()), std::memory_order_relaxed);
  generation_.fetch_add(1, std::memory_order_release);
  generation_.notify_all();
}

void HelperPool::resize(size_t count, TranspositionTable& tt) {
  if (count < threads_.size()) {
    publish({}, count);
    wait();
    threads_.resize(count);  // joins the helpers that ended
  }
  if (count == threads_.size()) return;
  // The new helpers build their searchers now, side by side, and report through running_.
  running_.store(static_cast<uint32_t>(count - threads_.size()), std::memory_order_relaxed);
  const uint32_t generation = generation_.load(std::memory_order_relaxed);
  while (threads_.size() < count) {
    const size_t index = threads_.size();
    auto helper = NamedThread::start("search-" + std::to_string(index + 1), SEARCH_STACK_SIZE,
                                     [this, index, generation, &tt] { run(index, generation, tt); });
    if (!helper) fatal("yardımcı arama iş parçacığı başlatılamadı: " + helper.error());
    threads_.push_back(std::move(*helper));
  }
  wait();
}

Searcher& HelperPool::main_searcher(TranspositionTable& tt, const std::atomic<bool>& stop) {
  if (!main_ || &main_->tt != &tt || &main_->stop != &stop)
    main_ = std::make_unique<Searcher>(tt, stop, std::vector<uint64_t>{});
  return *main_;
}

void HelperPool::start(TranspositionTable& tt, const EngineBoard& board, const std::vector<uint64_t>& key_history) {
  stop_.store(false, std::memory_order_relaxed);
  shared_nodes_.store(0, std::memory_order_relaxed);
  publish({&tt, &board, &key_history}, threads_.size());
}

void HelperPool::wait() {
  for (uint32_t left; (left = running_.load(std::memory_order_acquire)) != 0;)
    running_.wait(left, std::memory_order_acquire);
}

void HelperPool::run(size_t index, uint32_t seen, TranspositionTable& tt) {
  const auto build = [this](TranspositionTable& table) {
    auto searcher = std::make_unique<Searcher>(table, stop_, std::vector<uint64_t>{});
    searcher->is_helper = true;
    searcher->shared_nodes = &shared_nodes_;
    // Fault the accumulator stack in now rather than in the first search, beside all the others.
    searcher->accumulators.fill(Accumulator{});
    return searcher;
  };
  std::unique_ptr<Searcher> searcher = build(tt);
  if (running_.fetch_sub(1, std::memory_order_acq_rel) == 1) running_.notify_all();
  for (;;) {
    generation_.wait(seen, std::memory_order_acquire);
    seen = generation_.load(std::memory_order_acquire);
    const Search search = search_;
    const bool leave = index >= count_;
    if (!leave && search.board && !stop_.load(std::memory_order_relaxed)) {
      if (&searcher->tt != search.tt) searcher = build(*search.tt);
      searcher->renew(*search.key_history);
      iterative_deepening(*searcher, *search.board, SearchLimits{}, false);
    }
    if (running_.fetch_sub(1, std::memory_order_acq_rel) == 1) running_.notify_all();
    if (leave) return;
  }
}

void search_driver(SearchLimits limits, EngineBoard board, std::vector<uint64_t> key_history,
                   std::shared_ptr<TranspositionTable> tt, std::shared_ptr<SharedHistories> histories,
                   std::shared_ptr<std::atomic<bool>> stop, std::shared_ptr<HelperPool> helpers, size_t threads) {
  std::unique_lock table_lock(tt->mutex);
  std::unique_lock history_lock(histories->mutex);
  helpers->resize(threads > 1 ? threads - 1 : 0, *tt);
  // Nothing of megabytes is made for a search: the searcher is the last search's, and the history
  // tables move in and back out (no one looks at the emptied slots while the lock is held). Fresh
  // tables and accumulator stack for every "go" cost faulting in and zeroing some 5 MB, on a busy
  // machine more than a short clock's increment.
  Searcher& searcher = helpers->main_searcher(*tt, *stop);
  searcher.renew(key_history);
  searcher.butterfly = std::move(histories->butterfly);
  searcher.continuation = std::move(histories->continuation);
  searcher.shared_nodes = &helpers->shared_nodes();
  // The helpers wake only for a second iteration: a search that ends with its first (or is
  // stopped before) costs no helper a turn, which beside more helpers than processors is long.
  const SearchResult result = iterative_deepening(searcher, board, limits, true, [&] {
    if (!stop->load(std::memory_order_relaxed)) helpers->start(*tt, board, key_history);
  });
  helpers->stop();
  histories->butterfly = std::move(searcher.butterfly);
  histories->continuation = std::move(searcher.continuation);
  searcher.histories_written = false;  // they are the state's again; renew() must not clear them
  helpers->wait();

  if (limits.infinite)
    while (!stop->load(std::memory_order_relaxed)) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  write_search_line(result.best_move ? "bestmove " + move_to_uci(*result.best_move) : std::string("bestmove 0000"));
  history_lock.unlock();
  table_lock.unlock();
}

NamedThread start_search_thread(SearchLimits limits, EngineBoard board, std::vector<uint64_t> key_history,
                                std::shared_ptr<TranspositionTable> tt, std::shared_ptr<SharedHistories> histories,
                                std::shared_ptr<std::atomic<bool>> stop, std::shared_ptr<HelperPool> helpers,
                                size_t threads) {
  auto thread = NamedThread::start(
      "search", SEARCH_STACK_SIZE,
      [limits, board, keys = std::move(key_history), tt = std::move(tt), histories = std::move(histories),
       stop = std::move(stop), helpers = std::move(helpers), threads]() mutable {
        search_driver(limits, board, std::move(keys), std::move(tt), std::move(histories), std::move(stop),
                      std::move(helpers), threads);
      });
  if (!thread) fatal("arama iş parçacığı başlatılamadı: " + thread.error());
  return std::move(*thread);
}

}  // namespace korvane
