// Speed of the evaluation's loops in this build: refresh, the incremental update of a move, the
// evaluation, and an update followed by an evaluation as at a search node, in nanoseconds per call
// (best of 40 short runs). Built once per engine build; compare them with bench/nnue_ratio.sh.
// Usage: nnue_bench-<build> [calls]   (default 2,000,000 per loop)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "attacks.h"
#include "board.h"
#include "nnue.h"

namespace {

using namespace korvane;

EngineMove find(const EngineBoard& b, const char* text) {
  for (EngineMove m : generate_legal_moves(b))
    if (move_to_uci(m) == text) return m;
  std::fprintf(stderr, "nnue_bench: no move %s\n", text);
  std::exit(1);
}

// The calls are timed in 40 short runs and the best run counts: on a busy machine the short runs
// that no other process disturbed show the loops' own speed.
double time_per_call(long iterations, const std::function<void(long)>& run) {
  constexpr int RUNS = 40;
  iterations = std::max(1L, iterations / RUNS);
  double best = 1e300;
  for (int round = 0; round < RUNS; ++round) {
    const auto start = std::chrono::steady_clock::now();
    run(iterations);
    const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    best = std::min(best, ns / static_cast<double>(iterations));
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  long iterations = 2'000'000;
  if (argc > 1) {
    char* end = nullptr;
    iterations = std::strtol(argv[1], &end, 10);
    if (*end != '\0' || iterations <= 0) {
      std::fprintf(stderr, "nnue_bench: iterations must be a positive number\n");
      return 1;
    }
  }
  const EngineBoard board =
      *EngineBoard::from_fen("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1");
  const EngineBoard full = EngineBoard::startpos();
  auto cache = std::make_unique<AccumulatorCache>();
  // Parent and child where the search keeps them: neighbouring entries of its accumulator stack.
  AccumulatorStack stack;
  stack.fill(nnue_root_accumulator(board));
  const Accumulator& parent = stack[0];
  Accumulator& child = stack[1];
  volatile int32_t sink = 0;

  // A full refresh of the 32 pieces of the start position, through an entry that holds nothing.
  const double refresh_full = time_per_call(iterations / 8, [&](long n) {
    for (long i = 0; i < n; ++i) {
      AccumulatorCache::Entry& entry = cache->entries[White * 2 + 1];
      std::fill(std::begin(entry.pieces), std::end(entry.pieces), 0);
      std::fill(std::begin(entry.colors), std::end(entry.colors), 0);
      nnue_refresh(child, White, full, *cache);
    }
  });
  // What the search does after a king crossing: a few pieces differ from the entry's last board.
  EngineBoard a = board, b = board;
  b.make_move(find(b, "e1d1"));
  b.make_move(find(b, "b4c3"));
  b.make_move(find(b, "d1c1"));
  const double refresh_cached = time_per_call(iterations, [&](long n) {
    for (long i = 0; i < n; ++i) nnue_refresh(child, White, (i & 1) ? a : b, *cache);
  });
  const auto update = [&](const char* text) {
    const EngineMove m = find(board, text);
    return time_per_call(iterations, [&](long n) {
      for (long i = 0; i < n; ++i) nnue_make_move(child, parent, board, m, *cache);
    });
  };
  const double quiet = update("a2a3"), capture = update("e5f7"), castle = update("e1g1");
  const double evaluate = time_per_call(iterations, [&](long n) {
    int32_t sum = 0;
    for (long i = 0; i < n; ++i) sum += nnue_evaluate(parent, board);
    sink = sum;
  });
  // What the search pays at most nodes: a quiet move's update, then the child's evaluation.
  const EngineMove quiet_move = find(board, "a2a3");
  EngineBoard after = board;
  after.make_move(quiet_move);
  const double node = time_per_call(iterations, [&](long n) {
    int32_t sum = 0;
    for (long i = 0; i < n; ++i) {
      nnue_make_move(child, parent, board, quiet_move, *cache);
      sum += nnue_evaluate(child, after);
    }
    sink = sum;
  });

#if defined(__AVX2__)
  const char* build = "avx2";
#else
  const char* build = "base";
#endif
  std::printf("build %s\n", build);
  std::printf("refresh-full %.1f ns\n", refresh_full);
  std::printf("refresh-cached %.1f ns\n", refresh_cached);
  std::printf("update-quiet %.1f ns\n", quiet);
  std::printf("update-capture %.1f ns\n", capture);
  std::printf("update-castle %.1f ns\n", castle);
  std::printf("evaluate %.1f ns\n", evaluate);
  std::printf("update+evaluate %.1f ns\n", node);
  return sink == 0x7fffffff ? 2 : 0;
}
