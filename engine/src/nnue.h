#pragma once
// The engine's evaluation: an efficiently updatable network of 768 inputs per point of view, a
// hidden layer of 1024 16-bit sums per point of view (the accumulator) and eight output weight
// sets chosen by the number of pieces. Its weights are built into the program.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "board.h"
#include "types.h"

namespace korvane {

inline constexpr int NNUE_INPUTS = 768;
inline constexpr int NNUE_HIDDEN = 1024;
inline constexpr int NNUE_BUCKETS = 8;
inline constexpr size_t NNUE_FILE_SIZE = 1'607'744;
// Every static evaluation lies within this bound, one below the search's mate range.
inline constexpr int32_t NNUE_EVAL_LIMIT = 31'871;
// The depth of every per-ply array of the search, the accumulator stack among them.
inline constexpr int MAX_PLY = 128;

static_assert(std::endian::native == std::endian::little, "the network block is little-endian");

// The network block, laid out exactly as its file: little-endian i16 throughout. A hidden value of
// 255 stands for 1.0 and an output weight of 64 for 1.0.
struct alignas(64) NnueNetwork {
  int16_t feature_weights[NNUE_INPUTS][NNUE_HIDDEN];
  int16_t feature_biases[NNUE_HIDDEN];
  // Per bucket: 1024 weights for the side to move's half, then 1024 for the other side's.
  int16_t output_weights[NNUE_BUCKETS][2 * NNUE_HIDDEN];
  int16_t output_biases[NNUE_BUCKETS];
  int16_t filler[24];  // pads the block to a multiple of 64 bytes; never read
};
static_assert(sizeof(NnueNetwork) == NNUE_FILE_SIZE);
static_assert(offsetof(NnueNetwork, feature_biases) == 1'572'864);
static_assert(offsetof(NnueNetwork, output_weights) == 1'574'912);
static_assert(offsetof(NnueNetwork, output_biases) == 1'607'680);

// The network embedded in this program (page-aligned, read-only).
const NnueNetwork& nnue_network();

// Input index of a piece of colour `piece_color` and type `type` on `square`, seen from point of
// view `view` whose own king stands on `king_square`: Black sees the board upside down, and each
// side sees it mirrored left-right while its king is on files e-h.
constexpr int nnue_feature_index(Color view, Square king_square, Color piece_color, PieceType type, Square square) {
  const int flip = view == Black ? 56 : 0;
  const int mirror = file_of(king_square) >= 4 ? 7 : 0;
  return (piece_color == view ? 0 : 384) + type * 64 + (square ^ flip ^ mirror);
}

// Output weight set for a board with this many pieces (kings included): 2-5 → 0, ..., 30-32 → 7.
constexpr int nnue_bucket(int piece_count) {
  const int bucket = (piece_count - 2) / 4;
  return bucket < 0 ? 0 : bucket > NNUE_BUCKETS - 1 ? NNUE_BUCKETS - 1 : bucket;
}

// The hidden sums of White's point of view, then Black's (indexed by colour, not by side to move).
// 16-bit two's-complement sums that wrap on overflow, so any order of updates agrees. Page-aligned
// like the embedded network, which keeps the updates clear of false store-to-load waits.
inline constexpr size_t NNUE_PAGE = 4096;
struct alignas(NNUE_PAGE) Accumulator {
  int16_t values[2][NNUE_HIDDEN];
};

// One accumulator per ply of a search: entry 0 is the root, entry n + 1 the child of entry n.
// Empty until filled; filled once per search, so the node search never allocates.
class AccumulatorStack {
 public:
  AccumulatorStack() = default;
  // Allocates the MAX_PLY entries (once) and sets every one to a copy of the root.
  void fill(const Accumulator& root);
  bool empty() const { return entries_ == nullptr; }
  Accumulator& operator[](int ply) { return entries_[ply]; }
  const Accumulator& operator[](int ply) const { return entries_[ply]; }

 private:
  std::unique_ptr<Accumulator[]> entries_;
};

// Refresh cache of one search thread: per point of view and mirror state, the half last refreshed
// through it and the bitboards it was computed from. A new cache holds the empty board's halves.
struct alignas(64) AccumulatorCache {
  struct alignas(64) Entry {
    int16_t values[NNUE_HIDDEN];
    Bitboard pieces[6];
    Bitboard colors[2];
  };
  Entry entries[4];  // index view * 2 + mirrored

  AccumulatorCache();  // for the embedded network
  explicit AccumulatorCache(const NnueNetwork& net);
  void reset(const NnueNetwork& net);
};

// Sets half `view` of `acc` for `board` through the cache entry of that view and mirror state; costs
// one row per piece that differs from the last board refreshed through that entry.
void nnue_refresh(Accumulator& acc, Color view, const EngineBoard& board, AccumulatorCache& cache);

// Writes both halves of `child` for the position after `move`, from the parent's accumulator and the
// board before the move (the caller makes the move on its own copy). A king crossing the d/e file
// boundary refreshes the mover's half through `cache`.
void nnue_make_move(Accumulator& child, const Accumulator& parent, const EngineBoard& board, EngineMove move,
                    AccumulatorCache& cache);

// Static evaluation in centipawns from the side to move's view, within ±NNUE_EVAL_LIMIT.
int32_t nnue_evaluate(const Accumulator& acc, const EngineBoard& board);

// Both halves of `board` from scratch, through a fresh cache: the accumulator of a search's root.
Accumulator nnue_root_accumulator(const EngineBoard& board);

// The same operations on any network block (tests and tools pass their own); the cache must have
// been made for that network.
void nnue_refresh(const NnueNetwork& net, Accumulator& acc, Color view, const EngineBoard& board,
                  AccumulatorCache& cache);
void nnue_make_move(const NnueNetwork& net, Accumulator& child, const Accumulator& parent, const EngineBoard& board,
                    EngineMove move, AccumulatorCache& cache);
int32_t nnue_evaluate(const NnueNetwork& net, const Accumulator& acc, const EngineBoard& board);
Accumulator nnue_root_accumulator(const NnueNetwork& net, const EngineBoard& board);

// The plain one-lane-at-a-time arithmetic that the vector code must match exactly.
namespace nnue_scalar {
void refresh(const NnueNetwork& net, Accumulator& acc, Color view, const EngineBoard& board, AccumulatorCache& cache);
void make_move(const NnueNetwork& net, Accumulator& child, const Accumulator& parent, const EngineBoard& board,
               EngineMove move, AccumulatorCache& cache);
int32_t evaluate(const NnueNetwork& net, const Accumulator& acc, const EngineBoard& board);
}  // namespace nnue_scalar

}  // namespace korvane
