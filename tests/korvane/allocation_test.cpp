// The move generator, make_move, perft, the exchange evaluation and the network's updates and
// evaluation run per searched node: none of them may touch the heap.
#include <atomic>
#include <cstdlib>
#include <new>

#include "helpers.h"
#include "nnue.h"
#include "see.h"

namespace {
std::atomic<uint64_t> allocations{0};
}  // namespace

// This is the replacement allocator itself: its delete frees what its new took from malloc.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace korvane {
namespace {

TEST(Allocation, NoneInTheNodeOperations) {
  const EngineBoard kiwipete = test::board(test::PERFT_CASES[1].fen);
  attack_tables();
  const uint64_t before = allocations.load();
  uint64_t nodes = perft_count(kiwipete, 3);
  bool any = false;
  for (EngineMove m : generate_legal_moves(kiwipete)) any |= see_ge(kiwipete, m, 0);
  const uint64_t after = allocations.load();
  EXPECT_EQ(nodes, 97862u);
  EXPECT_TRUE(any);
  EXPECT_EQ(after - before, 0u);
}

TEST(Allocation, NoneInTheNetworkOperations) {
  const EngineBoard kiwipete = test::board(test::PERFT_CASES[1].fen);
  const EngineMoveList moves = generate_legal_moves(kiwipete);
  AccumulatorCache cache;
  const Accumulator root = nnue_root_accumulator(kiwipete);
  const uint64_t before = allocations.load();
  int32_t sum = 0;
  for (EngineMove m : moves) {  // king moves across the centre and castling refresh through the cache
    Accumulator child;
    nnue_make_move(child, root, kiwipete, m, cache);
    EngineBoard next = kiwipete;
    next.make_move(m);
    sum += nnue_evaluate(child, next);
  }
  const uint64_t after = allocations.load();
  EXPECT_NE(sum, 0);
  EXPECT_EQ(after - before, 0u);
}

}  // namespace
}  // namespace korvane

#include "search.h"

namespace korvane {
namespace {

// The search allocates its tables once per search; the nodes themselves never touch the heap.
TEST(Allocation, NoneInTheNodeSearch) {
  const EngineBoard kiwipete = test::board(test::PERFT_CASES[1].fen);
  TranspositionTable tt(1);
  const std::atomic<bool> stop{false};
  SearchLimits limits;
  for (uint32_t depth : {2u, 7u}) {
    limits.depth = depth;
    Searcher searcher(tt, stop, {kiwipete.key});
    const uint64_t before = allocations.load();
    const SearchResult result = iterative_deepening(searcher, kiwipete, limits, false);
    const uint64_t after = allocations.load();
    EXPECT_EQ(result.depth, depth);
    EXPECT_LE(after - before, 1u) << "depth " << depth << ", " << result.nodes << " nodes";  // the accumulator stack
    if (depth == 7) {
      EXPECT_GT(result.nodes, 5000u);  // real work, whatever the network's move ordering
    }
  }
}

}  // namespace
}  // namespace korvane
