// The search's arithmetic (reductions, histories, table scores, time budget, stability, score
// texts), its draw and mate scores below the root, and the search thread's lines and helpers.
#include <dirent.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <sstream>
#include <set>
#include <string>
#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <thread>
#include <vector>

#include "bench.h"
#include "helpers.h"
#include "output.h"
#include "search.h"
#include "see.h"
#include "tt.h"

namespace korvane {
namespace {

// A searcher over a small table, its root accumulators filled as iterative deepening would.
struct Fixture {
  explicit Fixture(const EngineBoard& root, std::vector<uint64_t> keys = {})
      : tt(1), searcher(tt, stop, keys.empty() ? std::vector<uint64_t>{root.key} : std::move(keys)) {
    searcher.accumulators.fill(nnue_root_accumulator(root));
  }
  TranspositionTable tt;
  std::atomic<bool> stop{false};
  Searcher searcher;
};

// Captures the lines the search writes while alive.
class CapturedLines {
 public:
  CapturedLines() {
    set_line_sink([this](std::string_view line) {
      std::lock_guard lock(mutex_);
      lines_.emplace_back(line);
    });
  }
  ~CapturedLines() { set_line_sink({}); }
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

struct SearchHandles {
  std::shared_ptr<TranspositionTable> tt = std::make_shared<TranspositionTable>(1);
  std::shared_ptr<SharedHistories> histories = std::make_shared<SharedHistories>();
  std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<HelperPool> helpers = std::make_shared<HelperPool>();
};

// Runs a whole search on the thread "search" and returns the lines it wrote.
std::vector<std::string> run_search(const EngineBoard& board, SearchLimits limits, size_t threads = 1,
                                    SearchHandles handles = {}) {
  CapturedLines captured;
  NamedThread t = start_search_thread(limits, board, {board.key}, handles.tt, handles.histories, handles.stop,
                                      handles.helpers, threads);
  t.join();
  return captured.lines();
}

bool is_number(const std::string& w, bool may_be_negative = false) {
  const size_t start = may_be_negative && w.starts_with('-') ? 1 : 0;
  return w.size() > start && w.find_first_not_of("0123456789", start) == std::string::npos;
}

bool is_move_text(const std::string& w) {
  const auto square = [&](size_t i) { return w[i] >= 'a' && w[i] <= 'h' && w[i + 1] >= '1' && w[i + 1] <= '8'; };
  return (w.size() == 4 || (w.size() == 5 && std::string_view("nbrq").find(w[4]) != std::string_view::npos)) &&
         square(0) && square(2);
}

// The depth of an "info depth {} score {} nodes {} nps {} time {} pv {}" line with at least one pv
// move, or -1 when the line has another form.
int info_depth(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> w;
  for (std::string word; in >> word;) w.push_back(word);
  if (w.size() < 13 || w[0] != "info" || w[1] != "depth" || !is_number(w[2]) || w[3] != "score" ||
      (w[4] != "cp" && w[4] != "mate") || !is_number(w[5], true) || w[6] != "nodes" || !is_number(w[7]) ||
      w[8] != "nps" || !is_number(w[9]) || w[10] != "time" || !is_number(w[11]) || w[12] != "pv" || w.size() < 14)
    return -1;
  for (size_t i = 13; i < w.size(); ++i)
    if (!is_move_text(w[i])) return -1;
  return std::stoi(w[2]);
}

TEST(Search, LateMoveReductionTable) {
  Fixture f(EngineBoard::startpos());
  const auto& lmr = f.searcher.lmr_table;
  for (int i = 0; i < 64; ++i) {
    EXPECT_EQ(lmr[0][i], 0);
    EXPECT_EQ(lmr[i][0], 0);
    EXPECT_EQ(lmr[1][i], 0);
    EXPECT_EQ(lmr[i][1], 0);
  }
  for (int m = 2; m <= 11; ++m) EXPECT_EQ(lmr[2][m], 1) << m;
  const int row8[] = {0, 1, 1, 2, 2, 2, 2, 2, 3, 3, 3};
  for (int m = 1; m <= 11; ++m) EXPECT_EQ(lmr[8][m], row8[m - 1]) << m;
  EXPECT_EQ(lmr[3][2], 1);
  EXPECT_EQ(lmr[63][63], 9);
}

TEST(Search, HistoryBonusAndGravity) {
  const std::pair<int, int> bonuses[] = {{1, 18}, {2, 72}, {8, 1152}, {9, 1271}, {40, 1271}};
  for (auto [depth, bonus] : bonuses) EXPECT_EQ(history_bonus(depth), bonus) << depth;

  const EngineBoard b = EngineBoard::startpos();
  Fixture f(b);
  Searcher& s = f.searcher;
  const EngineMove e4 = test::find_move(b, "e2e4"), d4 = test::find_move(b, "d2d4"), a3 = test::find_move(b, "a2a3");
  const auto butterfly = [&](EngineMove m) -> int32_t& { return s.butterfly[move_from(m) * 64 + move_to(m)]; };
  butterfly(e4) = 16000;
  butterfly(d4) = 16000;
  const EngineMove quiets[] = {d4, a3};
  update_histories(s, b, 0, 9, e4, quiets, 2);
  EXPECT_EQ(butterfly(e4), 16030);
  EXPECT_EQ(butterfly(d4), 13488);
  EXPECT_EQ(butterfly(a3), -1271);
  // Repeated bonuses approach the bound without passing it.
  for (int i = 0; i < 200; ++i) update_histories(s, b, 0, 20, e4, nullptr, 0);
  EXPECT_LE(butterfly(e4), 16384);
  EXPECT_GT(butterfly(e4), 16000);
  // At the root there is no earlier move: no continuation entry changes.
  for (int i = 0; i < CONTINUATION_SIZE; ++i) ASSERT_EQ(s.continuation[i], 0) << i;
}

TEST(Search, ContinuationHistoryFollowsTheEarlierMoves) {
  const EngineBoard b = EngineBoard::startpos();
  const EngineMove e4 = test::find_move(b, "e2e4");
  const int c = piece_square_index(b, e4);
  EXPECT_EQ(c, (0 * 6 + Pawn) * 64 + 28);
  const auto nonzero = [](const Searcher& s) {
    std::vector<int> found;
    for (int i = 0; i < CONTINUATION_SIZE; ++i)
      if (s.continuation[i] != 0) found.push_back(i);
    return found;
  };
  struct Case {
    int ply;
    uint16_t prev1, prev2;
    std::vector<int> expected;
  };
  const Case cases[] = {
      {1, 100, NO_CONT_INDEX, {100 * 768 + c}},
      {2, 100, 200, {100 * 768 + c, 200 * 768 + c}},
      {2, NO_CONT_INDEX, 200, {200 * 768 + c}},  // a null move one ply up
      {2, NO_CONT_INDEX, NO_CONT_INDEX, {}},
  };
  for (const Case& k : cases) {
    Fixture f(b);
    f.searcher.cont_index[k.ply - 1] = k.prev1;
    if (k.ply >= 2) f.searcher.cont_index[k.ply - 2] = k.prev2;
    update_histories(f.searcher, b, k.ply, 1, e4, nullptr, 0);
    std::vector<int> expected = k.expected;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(nonzero(f.searcher), expected) << k.ply << " " << k.prev1 << " " << k.prev2;
    for (int i : expected) EXPECT_EQ(f.searcher.continuation[i], 18);
  }
}

TEST(Search, KillersKeepTheNewestTwo) {
  const EngineBoard b = EngineBoard::startpos();
  Fixture f(b);
  Searcher& s = f.searcher;
  const EngineMove e4 = test::find_move(b, "e2e4"), d4 = test::find_move(b, "d2d4");
  update_histories(s, b, 3, 1, e4, nullptr, 0);
  EXPECT_EQ(s.killers[3][0], e4);
  EXPECT_EQ(s.killers[3][1], NO_MOVE);
  update_histories(s, b, 3, 1, e4, nullptr, 0);
  EXPECT_EQ(s.killers[3][1], NO_MOVE);
  update_histories(s, b, 3, 1, d4, nullptr, 0);
  EXPECT_EQ(s.killers[3][0], d4);
  EXPECT_EQ(s.killers[3][1], e4);
  EXPECT_EQ(s.killers[2][0], NO_MOVE);
}

TEST(TranspositionTable, MateScoresAreKeptRelativeToTheirNode) {
  struct Case {
    int32_t score;
    int ply;
    int32_t stored;
  };
  const Case cases[] = {{31990, 5, 31995}, {-31990, 5, -31995}, {31871, 5, 31871}, {-31871, 5, -31871},
                        {31872, 0, 31872}, {0, 9, 0},           {-31999, 1, -32000}};
  for (const Case& c : cases) {
    EXPECT_EQ(score_to_tt(c.score, c.ply), c.stored) << c.score;
    EXPECT_EQ(score_from_tt(c.stored, c.ply), c.score) << c.score;
  }
  EXPECT_EQ(score_from_tt(31995, 3), 31992);
  EXPECT_EQ(score_from_tt(-31995, 3), -31992);
  EXPECT_EQ(score_from_tt(31871, 3), 31871);
}

TEST(TranspositionTable, StoreProbeAndClear) {
  TranspositionTable tt(1);
  EXPECT_EQ(tt.entry_count(), 65536u);
  EXPECT_FALSE(tt.probe(0).has_value());  // all-zero slot: the check matches key 0, the bound does not
  for (uint64_t key : {uint64_t{0}, uint64_t{1}, ~uint64_t{0}, uint64_t{1} << 63}) EXPECT_LT(tt.index(key), 65536u);

  const uint64_t key = 0x0123456789ABCDEF;
  const EngineMove move = make_move_value(12, 28, DoublePush);
  tt.store(key, move, score_to_tt(31990, 5), 300, Lower);
  const auto hit = tt.probe(key);
  ASSERT_TRUE(hit.has_value());
  EXPECT_EQ(hit->move, move);
  EXPECT_EQ(score_from_tt(hit->score, 3), 31992);
  EXPECT_EQ(hit->depth, 255);
  EXPECT_EQ(hit->bound, Lower);

  // Another key of the same slot misses, and its store replaces the entry whatever its depth.
  uint64_t other = key + 1;
  while (tt.index(other) != tt.index(key)) other += 0x1000;
  EXPECT_FALSE(tt.probe(other).has_value());
  tt.store(other, NO_MOVE, -5, 1, Upper);
  EXPECT_FALSE(tt.probe(key).has_value());
  EXPECT_EQ(tt.probe(other)->score, -5);

  tt.clear();
  EXPECT_FALSE(tt.probe(other).has_value());
  tt.store(key, move, 7, 3, Exact);
  EXPECT_EQ(tt.probe(key)->bound, Exact);

  // A table filled nearly everywhere is empty everywhere after a clear, also after a second fill.
  for (int round = 0; round < 2; ++round) {
    std::vector<uint64_t> keys;
    uint64_t k = 0x9E3779B97F4A7C15u * (round + 1);
    for (int i = 0; i < 200'000; ++i) keys.push_back(k = k * 6364136223846793005u + 1442695040888963407u);
    for (uint64_t stored : keys) tt.store(stored, move, 1, 1, Upper);
    EXPECT_GT(tt.used_permille(), 900u);
    tt.clear();
    EXPECT_EQ(tt.used_permille(), 0u);
    for (uint64_t stored : keys) ASSERT_FALSE(tt.probe(stored).has_value());
  }
}

TEST(TranspositionTable, AnUnsatisfiableSizeKeepsTheOldTable) {
  struct sysinfo info {};
  ASSERT_EQ(sysinfo(&info), 0);
  const unsigned __int128 memory = (static_cast<unsigned __int128>(info.totalram) + info.totalswap) * info.mem_unit;
  if (memory >= (static_cast<unsigned __int128>(TT_MAX_MB) << 20)) GTEST_SKIP() << "this machine can back 64 GiB";

  TranspositionTable tt(2);
  tt.store(42, 1, 10, 4, Exact);
  const auto resized = tt.resize(TT_MAX_MB);
  ASSERT_FALSE(resized.has_value());
  EXPECT_NE(resized.error().find("65536 MB"), std::string::npos) << resized.error();
  // Refused by the size check, so no system call is named.
  EXPECT_NE(resized.error().find("bellek ve takas alanı toplam"), std::string::npos) << resized.error();
  EXPECT_EQ(tt.entry_count(), 2 * 65536u);
  EXPECT_TRUE(tt.probe(42).has_value());

  ASSERT_TRUE(tt.resize(1).has_value());
  EXPECT_EQ(tt.entry_count(), 65536u);
  EXPECT_FALSE(tt.probe(42).has_value());
}

TEST(Search, MateAndDrawScoresBelowTheRoot) {
  struct Case {
    const char* name;
    const char* fen;
    int ply;
    int32_t expected;
  };
  const Case cases[] = {
      {"checkmated at ply 3", "rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3", 3, -31997},
      {"stalemate", "7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", 2, 0},
      {"fifty moves", "4k3/8/8/8/8/8/3q4/3QK3 w - - 100 80", 1, 0},
      {"king and bishop", "4k3/8/8/8/8/8/8/2B1K3 w - - 0 1", 1, 0},
  };
  for (const Case& c : cases) {
    const EngineBoard b = test::board(c.fen);
    Fixture f(b);
    EXPECT_EQ(negamax(f.searcher, b, 2, c.ply, -INFINITE_SCORE, INFINITE_SCORE), c.expected) << c.name;
  }
  // Without legal moves quiescence scores like the node search.
  const EngineBoard mated = test::board(cases[0].fen);
  Fixture f(mated);
  EXPECT_EQ(quiescence(f.searcher, mated, 3, -INFINITE_SCORE, INFINITE_SCORE), -31997);

  // The fifty-move position is searched at the root: taking the queen resets the clock.
  const EngineBoard fifty = test::board(cases[2].fen);
  Fixture root(fifty);
  EXPECT_GT(negamax(root.searcher, fifty, 2, 0, -INFINITE_SCORE, INFINITE_SCORE), 300);
  // Queen or king takes: either resets the clock; the network picks between them.
  EXPECT_TRUE(move_to_uci(root.searcher.pv_table[0][0]).ends_with("d2")) << move_to_uci(root.searcher.pv_table[0][0]);

  // Two knights cannot force mate but are searched like any position.
  const EngineBoard knights = test::board("4k3/8/8/8/8/8/8/1NN1K3 w - - 0 1");
  Fixture k(knights);
  EXPECT_NE(negamax(k.searcher, knights, 1, 1, -INFINITE_SCORE, INFINITE_SCORE), 0);
}

TEST(Search, RepetitionWithinTheHalfmoveClock) {
  // White is a queen up, so only a repetition scores 0.
  const EngineBoard b = test::board("4k3/8/8/8/8/8/8/3QK3 w - - 4 40");
  struct Case {
    uint16_t halfmove_clock;
    std::vector<uint64_t> keys;
    bool draw;
  };
  const uint64_t k = b.key;
  const Case cases[] = {
      {4, {k, 1, 2, 3, k}, true},     // 4 plies earlier
      {4, {1, 2, k, 3, k}, true},     // 2 plies earlier
      {4, {k, 1, 2, 3, 4, 5, k}, false},  // 6 plies earlier: beyond the clock
      {1, {1, 2, k, 3, k}, false},    // the clock rules out any repetition
      {4, {1, k, 2, 3, k}, false},    // an odd distance is the other side to move
  };
  for (const Case& c : cases) {
    EngineBoard node = b;
    node.halfmove_clock = c.halfmove_clock;
    Fixture f(node, c.keys);
    const int32_t score = negamax(f.searcher, node, 1, 1, -INFINITE_SCORE, INFINITE_SCORE);
    if (c.draw)
      EXPECT_EQ(score, 0) << c.halfmove_clock;
    else
      EXPECT_GT(score, 300) << c.halfmove_clock;
  }
}

// Move ordering learns the exchange test at 0 once; the pruning reuses a pass for lower thresholds.
TEST(Search, ExchangeTestPassedAtZeroPassesBelow) {
  int checked = 0;
  for (const test::PerftCase& c : test::PERFT_CASES) {
    EngineBoard b = test::board(c.fen);
    for (int ply = 0; ply < 12; ++ply) {
      const EngineMoveList moves = generate_legal_moves(b);
      if (moves.count == 0) break;
      for (EngineMove m : moves) {
        if (!see_ge(b, m, 0)) continue;
        for (int32_t t = -1; t >= -2000; t -= 37) ASSERT_TRUE(see_ge(b, m, t)) << b.to_fen() << " " << move_to_uci(m) << " " << t;
        ++checked;
      }
      b.make_move(moves.moves[(ply * 7 + 3) % moves.count]);
    }
  }
  EXPECT_GT(checked, 200);
}

TEST(Search, TimeBudget) {
  struct Case {
    const char* name;
    SearchLimits limits;
    Color side;
    std::optional<uint64_t> soft, hard;
  };
  const auto limits = [](auto&& set) {
    SearchLimits l;
    set(l);
    return l;
  };
  const Case cases[] = {
      {"movetime 100", limits([](SearchLimits& l) { l.movetime = 100; }), White, 70, 70},
      {"movetime 10", limits([](SearchLimits& l) { l.movetime = 10; }), White, 1, 1},
      {"movetime beats the clock", limits([](SearchLimits& l) { l.movetime = 1000; l.wtime = 5; }), White, 970, 970},
      {"wtime 60000", limits([](SearchLimits& l) { l.wtime = 60000; }), White, 1500, 4500},
      {"wtime 1000 winc 2000", limits([](SearchLimits& l) { l.wtime = 1000; l.winc = 2000; }), White, 582, 582},
      {"wtime 20", limits([](SearchLimits& l) { l.wtime = 20; }), White, 1, 1},
      {"movestogo 0", limits([](SearchLimits& l) { l.wtime = 60000; l.movestogo = 0; }), White, 35982, 35982},
      {"movestogo 100", limits([](SearchLimits& l) { l.wtime = 60000; l.movestogo = 100; }), White, 1500, 4500},
      {"black's clock", limits([](SearchLimits& l) { l.btime = 60000; l.binc = 100; }), Black, 1550, 4650},
      {"only the other clock", limits([](SearchLimits& l) { l.btime = 5000; }), White, std::nullopt, std::nullopt},
      {"no limits", SearchLimits{}, White, std::nullopt, std::nullopt},
      {"huge clock", limits([](SearchLimits& l) { l.wtime = uint64_t{1} << 63; l.movestogo = 1; }), White,
       5534023222112865466u, 5534023222112865466u},
  };
  for (const Case& c : cases) {
    const TimeBudget budget = time_budget(c.limits, c.side);
    EXPECT_EQ(budget.soft, c.soft) << c.name;
    EXPECT_EQ(budget.hard, c.hard) << c.name;
  }
}

// A short clock keeps the latency reserve: no plan (the hard limit, which also caps the scaled soft
// one) leaves less, and below the reserve every move is planned at the 1 ms floor.
TEST(Search, TimeBudgetKeepsTheReserveOnShortClocks) {
  struct Case {
    uint64_t time, inc;
    uint64_t soft, hard;
  };
  const Case cases[] = {
      {2000, 20, 60, 180},   // 2+0.02 at its start: far from the reserve
      {1000, 100, 75, 225},  // as without a reserve
      {500, 100, 62, 186},   // the reserve caps the 60 % share (282) at 200 ms
      {400, 100, 60, 100},   {350, 100, 50, 50}, {320, 20, 18, 20}, {301, 0, 1, 1},
      {300, 100, 1, 1},      {120, 100, 1, 1},   {0, 100, 1, 1},
  };
  for (const Case& c : cases) {
    SearchLimits l;
    l.btime = c.time;
    l.binc = c.inc;
    const TimeBudget budget = time_budget(l, Black);
    EXPECT_EQ(budget.soft, c.soft) << c.time << "+" << c.inc;
    EXPECT_EQ(budget.hard, c.hard) << c.time << "+" << c.inc;
  }
  for (uint64_t time = 0; time <= 4000; time += 7)
    for (const uint64_t inc : {0, 20, 100, 2000})
      for (const std::optional<uint64_t> movestogo : {std::optional<uint64_t>{}, std::optional<uint64_t>{1}}) {
        SearchLimits l;
        l.wtime = time;
        l.winc = inc;
        l.movestogo = movestogo;
        const TimeBudget budget = time_budget(l, White);
        ASSERT_TRUE(budget.soft && budget.hard);
        EXPECT_LE(*budget.soft, *budget.hard);
        const uint64_t reserve = std::min(time, LATENCY_RESERVE_MS);
        EXPECT_TRUE(*budget.hard == 1 || *budget.hard + reserve <= time) << time << "+" << inc;
      }
}

TEST(Search, StabilityFactor) {
  EXPECT_EQ(stability_factor(5, 10), 88u);
  EXPECT_EQ(stability_factor(0, 60), 225u);
  EXPECT_EQ(stability_factor(0, 0), 150u);
  EXPECT_EQ(stability_factor(2, -40), 105u);  // a rising score counts as no drop
  EXPECT_EQ(stability_factor(4, 50), 120u);
}

TEST(Search, ScoreTexts) {
  const std::pair<int32_t, const char*> cases[] = {
      {31999, "mate 1"}, {31997, "mate 2"},   {31998, "mate 1"},  {-31998, "mate -1"}, {-31996, "mate -2"},
      {31871, "cp 31871"}, {-31871, "cp -31871"}, {0, "cp 0"}, {-35, "cp -35"}};
  for (auto [score, text] : cases) EXPECT_EQ(score_text(score), text) << score;
}

TEST(SearchThread, DepthZeroAndNoLegalMove) {
  SearchLimits depth0;
  depth0.depth = 0;
  EXPECT_EQ(run_search(EngineBoard::startpos(), depth0), std::vector<std::string>{"bestmove b1a3"});
  SearchLimits depth3;
  depth3.depth = 3;
  for (const char* fen : {"rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3", "7k/5Q2/6K1/8/8/8/8/8 b - - 0 1"})
    EXPECT_EQ(run_search(test::board(fen), depth3, 2), std::vector<std::string>{"bestmove 0000"}) << fen;
}

TEST(SearchThread, InfoLinesAndMateTexts) {
  SearchLimits limits;
  limits.depth = 5;
  const std::vector<std::string> lines = run_search(test::board("k7/8/2K5/8/8/8/8/7R w - - 0 1"), limits);
  ASSERT_EQ(lines.size(), 6u);
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(info_depth(lines[i]), static_cast<int>(i + 1)) << lines[i];
  EXPECT_NE(lines[4].find(" score mate 2 "), std::string::npos) << lines[4];
  EXPECT_TRUE(lines[5].starts_with("bestmove ")) << lines[5];

  // Mated in one: the side to move sees "mate -1".
  const std::vector<std::string> mated = run_search(test::board("k7/8/1K6/8/8/8/8/7R b - - 0 1"), limits);
  ASSERT_GE(mated.size(), 2u);
  EXPECT_NE(mated[mated.size() - 2].find(" score mate -1 "), std::string::npos) << mated[mated.size() - 2];
  EXPECT_EQ(mated.back(), "bestmove a8b8");
}

TEST(SearchThread, OneLegalMoveUnderAClockAnswersAfterOneIteration) {
  // Black's only move is Kb8 (a7 and b7 are covered).
  const EngineBoard b = test::board("k7/8/1K6/8/8/8/8/7R b - - 0 1");
  ASSERT_EQ(generate_legal_moves(b).count, 1u);
  SearchLimits clock;
  clock.btime = 60000;
  const auto lines = run_search(b, clock);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].starts_with("info depth 1 "));
  EXPECT_EQ(lines[1], "bestmove a8b8");
  SearchLimits fixed;
  fixed.movetime = 1000;
  fixed.depth = 4;
  EXPECT_EQ(run_search(b, fixed).size(), 5u);  // under movetime it goes on
}

TEST(SearchThread, HistoriesCarryOverAndNodeLimitsStop) {
  SearchHandles handles;
  SearchLimits limits;
  limits.hard_nodes = 20000;
  const auto lines = run_search(EngineBoard::startpos(), limits, 1, handles);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_TRUE(lines.back().starts_with("bestmove "));
  std::lock_guard lock(handles.histories->mutex);  // free again: the search has released it
  bool learnt = false;
  for (int i = 0; i < BUTTERFLY_SIZE; ++i) learnt |= handles.histories->butterfly[i] != 0;
  EXPECT_TRUE(learnt);
  std::lock_guard table_lock(handles.tt->mutex);
  EXPECT_GT(handles.tt->used_permille(), 0u);
}

// A search makes nothing big: the searcher and the history tables are the last search's. Fresh
// ones faulted in and zeroed some 5 MB for every "go", on a busy machine more than the increment of
// a short clock.
TEST(SearchThread, LaterSearchesFaultInNoNewTables) {
  SearchHandles handles;
  SearchLimits limits;
  limits.depth = 1;
  const auto minor_faults = [] {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<uint64_t>(usage.ru_minflt);
  };
  run_search(EngineBoard::startpos(), limits, 1, handles);  // the first one builds what they all use
  const uint64_t before = minor_faults();
  constexpr uint64_t SEARCHES = 20;
  for (uint64_t i = 0; i < SEARCHES; ++i) ASSERT_EQ(run_search(EngineBoard::startpos(), limits, 1, handles).size(), 2u);
  // A page or two of thread stack and lines each (some twenty where the address sanitizer keeps
  // freed memory from reuse); new tables cost some fifty at the least, however well the allocator
  // reuses freed memory, and over a thousand under the sanitizer.
#ifdef __SANITIZE_ADDRESS__
  constexpr uint64_t PAGES_PER_SEARCH = 100;
#else
  constexpr uint64_t PAGES_PER_SEARCH = 16;
#endif
  EXPECT_LT(minor_faults() - before, SEARCHES * PAGES_PER_SEARCH);
}

std::multiset<std::string> thread_names() {
  std::multiset<std::string> names;
  DIR* dir = opendir("/proc/self/task");
  if (!dir) return names;
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
    std::string name;
    if (std::getline(comm, name)) names.insert(name);
  }
  closedir(dir);
  return names;
}

// The names of this process's threads that start with "search", once they equal `wanted` or after
// two seconds (an emulator may take a moment to let a host thread go).
std::multiset<std::string> search_threads_settled(const std::multiset<std::string>& wanted) {
  std::multiset<std::string> seen;
  for (int i = 0; i < 2000; ++i) {
    seen.clear();
    for (const std::string& name : thread_names())
      if (name.starts_with("search")) seen.insert(name);
    if (seen == wanted) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return seen;
}

TEST(SearchThread, HelpersAreNamedAndKeptUntilTheirPoolEnds) {
  struct Case {
    size_t threads;
    std::multiset<std::string> searching, between;
  };
  const Case cases[] = {{1, {"search"}, {}},
                        {4, {"search", "search-1", "search-2", "search-3"}, {"search-1", "search-2", "search-3"}},
                        {2, {"search", "search-1"}, {"search-1"}}};
  SearchHandles handles;
  for (const Case& c : cases) {
    CapturedLines captured;
    NamedThread t = start_search_thread(SearchLimits{}, EngineBoard::startpos(), {EngineBoard::startpos().key},
                                        handles.tt, handles.histories, handles.stop, handles.helpers, c.threads);
    EXPECT_EQ(search_threads_settled(c.searching), c.searching) << c.threads;
    handles.stop->store(true);
    t.join();
    handles.stop->store(false);
    const auto lines = captured.lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_TRUE(lines.back().starts_with("bestmove ")) << lines.back();
    // The search thread is gone; its helpers wait for the next search.
    EXPECT_EQ(search_threads_settled(c.between), c.between) << c.threads;
  }
  handles.helpers.reset();
  EXPECT_EQ(search_threads_settled({}), std::multiset<std::string>{});
}

// The clock runs from the instant "go" was read, not from when the search got going: with more
// threads than processors, starting them took longer than a short clock.
TEST(SearchThread, TheClockRunsFromWhenGoWasRead) {
  SearchLimits limits;
  limits.wtime = 1000;  // a hard limit of 75 ms
  limits.started = std::chrono::steady_clock::now() - std::chrono::seconds(2);
  const auto lines = run_search(EngineBoard::startpos(), limits, 2 * static_cast<size_t>(get_nprocs()) + 1);
  // Only the first iteration, which nothing interrupts, and the answer; its time counts from "go".
  ASSERT_EQ(lines.size(), 2u);
  ASSERT_EQ(info_depth(lines[0]), 1) << lines[0];
  const size_t time_at = lines[0].find(" time ") + 6;
  EXPECT_GE(std::stoull(lines[0].substr(time_at)), 2000u) << lines[0];
  EXPECT_TRUE(lines[1].starts_with("bestmove ")) << lines[1];
}

// A spent hard limit stops the node search at its first check, within 256 nodes: checks 2048 nodes
// apart let a descheduled thread overrun a short clock by all of them.
TEST(Search, TheClockIsReadEvery256Nodes) {
  const EngineBoard board = EngineBoard::startpos();
  Fixture f(board);
  f.searcher.start_time = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  f.searcher.hard_time = std::chrono::milliseconds(1);
  f.searcher.polling = true;
  negamax(f.searcher, board, 6, 0, -INFINITE_SCORE, INFINITE_SCORE);
  EXPECT_TRUE(f.searcher.stopped);
  EXPECT_EQ(f.searcher.nodes, 256u);
}

TEST(SearchThread, InfiniteHoldsTheAnswerUntilStopped) {
  SearchHandles handles;
  CapturedLines captured;
  SearchLimits limits;
  limits.infinite = true;
  limits.depth = 2;
  NamedThread t = start_search_thread(limits, EngineBoard::startpos(), {EngineBoard::startpos().key}, handles.tt,
                                      handles.histories, handles.stop, handles.helpers, 2);
  // Depth 2 is done soon (given time on a busy machine), but the answer waits for the stop flag.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (captured.lines().size() < 2 && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(captured.lines().size(), 2u);
  handles.stop->store(true);
  t.join();
  const auto lines = captured.lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(lines.back().starts_with("bestmove ")) << lines.back();
}

uint64_t bench_nodes(uint32_t depth) {
  const std::string text = run_bench(depth);
  return std::stoull(text.substr(0, text.find(' ')));
}

TEST(Bench, CountsAreAFingerprint) {
  EXPECT_TRUE(run_bench(0).starts_with("0 nodes 0 nps")) << run_bench(0);
  std::istringstream words(run_bench(1));
  std::string count, nodes_word, rate, nps_word, rest;
  words >> count >> nodes_word >> rate >> nps_word;
  EXPECT_TRUE(is_number(count) && nodes_word == "nodes" && is_number(rate) && nps_word == "nps" && !(words >> rest));
  const uint64_t d1 = bench_nodes(1), d2 = bench_nodes(2), d3 = bench_nodes(3);
  EXPECT_EQ(bench_nodes(3), d3);
  EXPECT_LE(d1, d2);
  EXPECT_LE(d2, d3);
  // The count recorded next to the network: both builds and every run search exactly this tree.
  std::ifstream recorded(KORVANE_BENCH_FILE);
  ASSERT_TRUE(recorded) << KORVANE_BENCH_FILE;
  std::string word;
  uint64_t depth = 0, nodes = 0;
  while (recorded >> word)
    if (word == "depth") recorded >> depth;
    else if (word == "nodes") recorded >> nodes;
  ASSERT_GT(depth, 0u);
  EXPECT_EQ(bench_nodes(static_cast<uint32_t>(depth)), nodes) << "update " << KORVANE_BENCH_FILE;
}

}  // namespace
}  // namespace korvane
