#include "nnue.h"

#include <algorithm>
#include <cstring>
#include <immintrin.h>

#include "os.h"

namespace korvane {

namespace {

// A refresh removes at most every piece of the entry's board and adds every piece of the new one;
// a board holds at most 32 pieces (reading a FEN allows 16 a side).
constexpr int MAX_ROWS = 32;

// The rows of one point of view that a change adds and removes.
struct RowLists {
  const int16_t* added[MAX_ROWS];
  const int16_t* removed[MAX_ROWS];
  int added_count = 0;
  int removed_count = 0;
};

// One lane at a time, in the arithmetic the vector code must reproduce: 16-bit sums that wrap, and
// an output sum that wraps in 32 bits.
struct ScalarLanes {
  static void refresh(int16_t* entry, int16_t* out, const RowLists& rows) {
    for (int i = 0; i < NNUE_HIDDEN; ++i) {
      uint16_t v = static_cast<uint16_t>(entry[i]);
      for (int r = 0; r < rows.removed_count; ++r) v = static_cast<uint16_t>(v - rows.removed[r][i]);
      for (int a = 0; a < rows.added_count; ++a) v = static_cast<uint16_t>(v + rows.added[a][i]);
      entry[i] = out[i] = static_cast<int16_t>(v);
    }
  }
  static void update(int16_t* out, const int16_t* in, const RowLists& rows) {
    for (int i = 0; i < NNUE_HIDDEN; ++i) {
      uint16_t v = static_cast<uint16_t>(in[i]);
      for (int r = 0; r < rows.removed_count; ++r) v = static_cast<uint16_t>(v - rows.removed[r][i]);
      for (int a = 0; a < rows.added_count; ++a) v = static_cast<uint16_t>(v + rows.added[a][i]);
      out[i] = static_cast<int16_t>(v);
    }
  }
  // Σ x * w * x over both halves, x = the hidden value clipped to 0..255, wrapping in 32 bits.
  static uint32_t output_sum(const int16_t* own, const int16_t* other, const int16_t* weights) {
    uint32_t sum = 0;
    for (int i = 0; i < NNUE_HIDDEN; ++i) {
      const int32_t x = std::clamp<int32_t>(own[i], 0, 255);
      sum += static_cast<uint32_t>(x * weights[i] * x);
    }
    for (int i = 0; i < NNUE_HIDDEN; ++i) {
      const int32_t x = std::clamp<int32_t>(other[i], 0, 255);
      sum += static_cast<uint32_t>(x * weights[NNUE_HIDDEN + i] * x);
    }
    return sum;
  }
};

#if defined(__AVX2__)
using Vec = __m256i;  // 16 lanes
inline Vec load(const int16_t* p) { return _mm256_load_si256(reinterpret_cast<const Vec*>(p)); }
inline void store(int16_t* p, Vec v) { _mm256_store_si256(reinterpret_cast<Vec*>(p), v); }
inline Vec add16(Vec a, Vec b) { return _mm256_add_epi16(a, b); }
inline Vec sub16(Vec a, Vec b) { return _mm256_sub_epi16(a, b); }
inline Vec add32(Vec a, Vec b) { return _mm256_add_epi32(a, b); }
inline Vec clip255(Vec a) {
  return _mm256_min_epi16(_mm256_max_epi16(a, _mm256_setzero_si256()), _mm256_set1_epi16(255));
}
inline Vec mul_low16(Vec a, Vec b) { return _mm256_mullo_epi16(a, b); }
inline Vec multiply_add(Vec a, Vec b) { return _mm256_madd_epi16(a, b); }
inline Vec zero() { return _mm256_setzero_si256(); }
#else
using Vec = __m128i;  // 8 lanes: SSE2, present on every x86-64 processor
inline Vec load(const int16_t* p) { return _mm_load_si128(reinterpret_cast<const Vec*>(p)); }
inline void store(int16_t* p, Vec v) { _mm_store_si128(reinterpret_cast<Vec*>(p), v); }
inline Vec add16(Vec a, Vec b) { return _mm_add_epi16(a, b); }
inline Vec sub16(Vec a, Vec b) { return _mm_sub_epi16(a, b); }
inline Vec add32(Vec a, Vec b) { return _mm_add_epi32(a, b); }
inline Vec clip255(Vec a) { return _mm_min_epi16(_mm_max_epi16(a, _mm_setzero_si128()), _mm_set1_epi16(255)); }
inline Vec mul_low16(Vec a, Vec b) { return _mm_mullo_epi16(a, b); }
inline Vec multiply_add(Vec a, Vec b) { return _mm_madd_epi16(a, b); }
inline Vec zero() { return _mm_setzero_si128(); }
#endif
constexpr int LANES = sizeof(Vec) / sizeof(int16_t);

// The widest vector the build has. Same results as ScalarLanes: the vector adds wrap in 16 bits and
// the 32-bit adds wrap like the scalar unsigned sum.
struct VectorLanes {
  // A chunk of the cache half stays in sixteen registers while every row is applied, and is stored
  // once, to the cache entry and to the accumulator.
  static constexpr int CHUNK_REGISTERS = 16;
  static constexpr int CHUNK = CHUNK_REGISTERS * LANES;
  static_assert(NNUE_HIDDEN % CHUNK == 0);

  static void refresh(int16_t* entry, int16_t* out, const RowLists& rows) {
    for (int base = 0; base < NNUE_HIDDEN; base += CHUNK) {
      Vec r[CHUNK_REGISTERS];
#pragma GCC unroll 16
      for (int k = 0; k < CHUNK_REGISTERS; ++k) r[k] = load(entry + base + k * LANES);
      for (int i = 0; i < rows.removed_count; ++i) {
        const int16_t* w = rows.removed[i] + base;
#pragma GCC unroll 16
        for (int k = 0; k < CHUNK_REGISTERS; ++k) r[k] = sub16(r[k], load(w + k * LANES));
      }
      for (int i = 0; i < rows.added_count; ++i) {
        const int16_t* w = rows.added[i] + base;
#pragma GCC unroll 16
        for (int k = 0; k < CHUNK_REGISTERS; ++k) r[k] = add16(r[k], load(w + k * LANES));
      }
#pragma GCC unroll 16
      for (int k = 0; k < CHUNK_REGISTERS; ++k) {
        store(entry + base + k * LANES, r[k]);
        store(out + base + k * LANES, r[k]);
      }
    }
  }

  // A block of the half stays in registers from its load to its store, and the halves are updated
  // one after the other. A load waits for any earlier store whose address has the same low 12 bits;
  // with the network and the accumulators page-aligned, a row's lane shares them only with the same
  // lane of either half, whose store comes after the load, unless the halves were interleaved.
  static constexpr int UPDATE_REGISTERS = 8;
  static constexpr int UPDATE_BLOCK = UPDATE_REGISTERS * LANES;
  static_assert(NNUE_HIDDEN % UPDATE_BLOCK == 0);
  template <int A, int R>
  static void update_shape(int16_t* out, const int16_t* in, const RowLists& rows) {
    for (int base = 0; base < NNUE_HIDDEN; base += UPDATE_BLOCK) {
      Vec v[UPDATE_REGISTERS];
#pragma GCC unroll 16
      for (int k = 0; k < UPDATE_REGISTERS; ++k) v[k] = load(in + base + k * LANES);
      for (int a = 0; a < A; ++a) {
        const int16_t* w = rows.added[a] + base;
#pragma GCC unroll 16
        for (int k = 0; k < UPDATE_REGISTERS; ++k) v[k] = add16(v[k], load(w + k * LANES));
      }
      for (int r = 0; r < R; ++r) {
        const int16_t* w = rows.removed[r] + base;
#pragma GCC unroll 16
        for (int k = 0; k < UPDATE_REGISTERS; ++k) v[k] = sub16(v[k], load(w + k * LANES));
      }
#pragma GCC unroll 16
      for (int k = 0; k < UPDATE_REGISTERS; ++k) store(out + base + k * LANES, v[k]);
    }
  }

  // Only three shapes occur: a quiet move or promotion (1, 1), a capture (1, 2), castling (2, 2).
  static void update(int16_t* out, const int16_t* in, const RowLists& rows) {
    if (rows.added_count == 1 && rows.removed_count == 1) update_shape<1, 1>(out, in, rows);
    else if (rows.added_count == 1) update_shape<1, 2>(out, in, rows);
    else update_shape<2, 2>(out, in, rows);
  }

  // x * w is formed in 16 bits, exact for output weights within -128..128 (255 * 128 < 32768), then
  // multiplied by x and summed in pairs into 32 bits.
  static uint32_t output_sum(const int16_t* own, const int16_t* other, const int16_t* weights) {
    Vec s0 = zero(), s1 = zero();
    for (int i = 0; i < NNUE_HIDDEN; i += 2 * LANES) {
      const Vec x0 = clip255(load(own + i)), x1 = clip255(load(own + i + LANES));
      s0 = add32(s0, multiply_add(mul_low16(x0, load(weights + i)), x0));
      s1 = add32(s1, multiply_add(mul_low16(x1, load(weights + i + LANES)), x1));
    }
    const int16_t* other_weights = weights + NNUE_HIDDEN;
    for (int i = 0; i < NNUE_HIDDEN; i += 2 * LANES) {
      const Vec x0 = clip255(load(other + i)), x1 = clip255(load(other + i + LANES));
      s0 = add32(s0, multiply_add(mul_low16(x0, load(other_weights + i)), x0));
      s1 = add32(s1, multiply_add(mul_low16(x1, load(other_weights + i + LANES)), x1));
    }
    uint32_t lanes[sizeof(Vec) / sizeof(uint32_t)];
    std::memcpy(lanes, &s0, sizeof lanes);
    uint32_t sum = 0;
    for (const uint32_t v : lanes) sum += v;
    std::memcpy(lanes, &s1, sizeof lanes);
    for (const uint32_t v : lanes) sum += v;
    return sum;
  }
};

const int16_t* row(const NnueNetwork& net, Color view, Square king_square, Color color, PieceType type, Square s) {
  return net.feature_weights[nnue_feature_index(view, king_square, color, type, s)];
}

template <class Lanes>
void refresh_with(const NnueNetwork& net, Accumulator& acc, Color view, const EngineBoard& board,
                  AccumulatorCache& cache) {
  const Square king_square = board.king_square(view);
  const int mirrored = file_of(king_square) >= 4 ? 1 : 0;
  AccumulatorCache::Entry& entry = cache.entries[view * 2 + mirrored];
  RowLists rows;
  for (int c = 0; c < 2; ++c) {
    for (int t = 0; t < 6; ++t) {
      const Bitboard now = board.colors[c] & board.pieces[t];
      const Bitboard then = entry.colors[c] & entry.pieces[t];
      const Color color = static_cast<Color>(c);
      const PieceType type = static_cast<PieceType>(t);
      for (Bitboard gone = then & ~now; gone;)
        rows.removed[rows.removed_count++] = row(net, view, king_square, color, type, pop_lowest(gone));
      for (Bitboard come = now & ~then; come;)
        rows.added[rows.added_count++] = row(net, view, king_square, color, type, pop_lowest(come));
    }
  }
  Lanes::refresh(entry.values, acc.values[view], rows);
  std::memcpy(entry.pieces, board.pieces, sizeof entry.pieces);
  std::memcpy(entry.colors, board.colors, sizeof entry.colors);
}

// One input: colour, type, square.
struct Input {
  Color color;
  PieceType type;
  Square square;
};

template <class Lanes>
void make_move_with(const NnueNetwork& net, Accumulator& child, const Accumulator& parent, const EngineBoard& board,
                    EngineMove move, AccumulatorCache& cache) {
  const Color us = board.us();
  const Color them = opponent(us);
  const Square from = move_from(move), to = move_to(move);
  const unsigned kind = move_kind(move);
  const uint8_t moving = board.mailbox[from];
  if (moving == NO_PIECE) fatal("çıkış karesinde taş olmalı");
  const PieceType type = static_cast<PieceType>(moving);

  Input removed[2], added[2];
  int removed_count = 0, added_count = 0;
  if (kind == EnPassant) {
    removed[removed_count++] = {them, Pawn, to ^ 8};
  } else if (is_capture(move)) {
    const uint8_t captured = board.mailbox[to];
    if (captured == NO_PIECE) fatal("alış hamlesinin varış karesinde taş olmalı");
    removed[removed_count++] = {them, static_cast<PieceType>(captured), to};
  }
  removed[removed_count++] = {us, type, from};
  added[added_count++] = {us, is_promotion(move) ? promotion_type(move) : type, to};
  if (kind == KingCastle) {
    removed[removed_count++] = {us, Rook, to + 1};
    added[added_count++] = {us, Rook, to - 1};
  } else if (kind == QueenCastle) {
    removed[removed_count++] = {us, Rook, to - 2};
    added[added_count++] = {us, Rook, to + 1};
  }
  // Captures and castling cannot meet, so no more than two of each arise from the lists above.
  if (added_count > 2 || removed_count > 2 || (added_count == 2 && removed_count != 2))
    fatal("internal error: entered unreachable code: bir hamle 1-2 girdi ekler ve 1-2 girdi çıkarır");

  RowLists rows[2];
  for (const Color view : {White, Black}) {
    const Square king_square = board.king_square(view);
    RowLists& r = rows[view];
    for (int i = 0; i < removed_count; ++i)
      r.removed[r.removed_count++] = row(net, view, king_square, removed[i].color, removed[i].type, removed[i].square);
    for (int i = 0; i < added_count; ++i)
      r.added[r.added_count++] = row(net, view, king_square, added[i].color, added[i].type, added[i].square);
  }
  // The mover's king crossing the d/e boundary changes its whole view: refresh that half.
  if (type == King && (file_of(from) >= 4) != (file_of(to) >= 4)) {
    EngineBoard after = board;
    after.make_move(move);
    refresh_with<Lanes>(net, child, us, after, cache);
    Lanes::update(child.values[them], parent.values[them], rows[them]);
  } else {
    Lanes::update(child.values[White], parent.values[White], rows[White]);
    Lanes::update(child.values[Black], parent.values[Black], rows[Black]);
  }
}

template <class Lanes>
int32_t evaluate_with(const NnueNetwork& net, const Accumulator& acc, const EngineBoard& board) {
  const int bucket = nnue_bucket(count_squares(board.occupancy()));
  const Color side = board.us();
  const uint32_t sum =
      Lanes::output_sum(acc.values[side], acc.values[opponent(side)], net.output_weights[bucket]);
  // The sum and the scaling wrap in 32 bits instead of overflowing (undefined, and free to differ
  // between the builds); a sensible network's sums stay far below that.
  int32_t v = static_cast<int32_t>(sum) / 255 + net.output_biases[bucket];
  v = static_cast<int32_t>(static_cast<uint32_t>(v) * 400u) / 16320;
  return std::clamp(v, -NNUE_EVAL_LIMIT, NNUE_EVAL_LIMIT);
}

}  // namespace

void AccumulatorStack::fill(const Accumulator& root) {
  if (!entries_) entries_ = std::make_unique<Accumulator[]>(MAX_PLY);
  for (int ply = 0; ply < MAX_PLY; ++ply) entries_[ply] = root;
}

AccumulatorCache::AccumulatorCache() : AccumulatorCache(nnue_network()) {}

AccumulatorCache::AccumulatorCache(const NnueNetwork& net) { reset(net); }

void AccumulatorCache::reset(const NnueNetwork& net) {
  for (Entry& entry : entries) {
    std::memcpy(entry.values, net.feature_biases, sizeof entry.values);
    std::memset(entry.pieces, 0, sizeof entry.pieces);
    std::memset(entry.colors, 0, sizeof entry.colors);
  }
}

void nnue_refresh(const NnueNetwork& net, Accumulator& acc, Color view, const EngineBoard& board,
                  AccumulatorCache& cache) {
  refresh_with<VectorLanes>(net, acc, view, board, cache);
}

void nnue_make_move(const NnueNetwork& net, Accumulator& child, const Accumulator& parent, const EngineBoard& board,
                    EngineMove move, AccumulatorCache& cache) {
  make_move_with<VectorLanes>(net, child, parent, board, move, cache);
}

int32_t nnue_evaluate(const NnueNetwork& net, const Accumulator& acc, const EngineBoard& board) {
  return evaluate_with<VectorLanes>(net, acc, board);
}

Accumulator nnue_root_accumulator(const NnueNetwork& net, const EngineBoard& board) {
  AccumulatorCache cache(net);
  Accumulator acc;
  nnue_refresh(net, acc, White, board, cache);
  nnue_refresh(net, acc, Black, board, cache);
  return acc;
}

void nnue_refresh(Accumulator& acc, Color view, const EngineBoard& board, AccumulatorCache& cache) {
  nnue_refresh(nnue_network(), acc, view, board, cache);
}

void nnue_make_move(Accumulator& child, const Accumulator& parent, const EngineBoard& board, EngineMove move,
                    AccumulatorCache& cache) {
  nnue_make_move(nnue_network(), child, parent, board, move, cache);
}

int32_t nnue_evaluate(const Accumulator& acc, const EngineBoard& board) {
  return nnue_evaluate(nnue_network(), acc, board);
}

Accumulator nnue_root_accumulator(const EngineBoard& board) { return nnue_root_accumulator(nnue_network(), board); }

namespace nnue_scalar {
void refresh(const NnueNetwork& net, Accumulator& acc, Color view, const EngineBoard& board, AccumulatorCache& cache) {
  refresh_with<ScalarLanes>(net, acc, view, board, cache);
}
void make_move(const NnueNetwork& net, Accumulator& child, const Accumulator& parent, const EngineBoard& board,
               EngineMove move, AccumulatorCache& cache) {
  make_move_with<ScalarLanes>(net, child, parent, board, move, cache);
}
int32_t evaluate(const NnueNetwork& net, const Accumulator& acc, const EngineBoard& board) {
  return evaluate_with<ScalarLanes>(net, acc, board);
}
}  // namespace nnue_scalar

}  // namespace korvane
