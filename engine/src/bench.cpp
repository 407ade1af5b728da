/*
 * Times the search over a fixed list of positions. For each FEN it parses the board, clears the
 * table, starts a new Searcher whose history holds only the root key, searches to the given depth
 * and adds up the nodes. The clock covers the whole loop, parsing and clearing included.
 */
#include "bench.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>
#include <memory>
#include <string_view>

#include "os.h"
#include "search.h"
#include "tt.h"

namespace korvane {

namespace {

constexpr std::string_view BENCH_POSITIONS[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10",
    "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
    "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
    "r1bq1rk1/pp2ppbp/2np1np1/8/3NP3/2N1BP2/PPPQ2PP/R3KB1R w KQ - 3 9",
    "2r2rk1/pp1bqpp1/2nppn1p/2p3B1/2P1P3/2NP1N1P/PP2QPP1/2R2RK1 w - - 0 14",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "8/8/1p1k4/p1p2p2/P1P2P2/1P1K4/8/8 w - - 0 1",
    "6k1/5pp1/7p/8/3R4/6P1/r4P1P/6K1 b - - 0 30",
};

}  // namespace

std::string run_bench(uint32_t depth) {
  TranspositionTable tt(16);
  // Const and false, so nothing here stops a search early.
  const std::atomic<bool> stop{false};
  SearchLimits limits;
  limits.depth = depth;

  const auto start = std::chrono::steady_clock::now();
  uint64_t total = 0;
  for (const std::string_view fen : BENCH_POSITIONS) {
    const auto board = EngineBoard::from_fen(fen);
    if (!board) fatal("bench FEN'i geçerli: " + board.error());
    // Clearing per position keeps each node count independent of the positions searched before it.
    tt.clear();
    auto searcher = std::make_unique<Searcher>(tt, stop, std::vector<uint64_t>{board->key});
    total += iterative_deepening(*searcher, *board, limits, false).nodes;
  }
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double rate = static_cast<double>(total) / std::max(elapsed, 1e-6);
  // !(rate > 0) also catches NaN, and rates at or above 2^64 clamp to the maximum rather than
  // overflowing the conversion; the 1e-6 floor above keeps the division defined.
  const uint64_t nps = !(rate > 0) ? 0
                       : rate >= 18446744073709551616.0 ? std::numeric_limits<uint64_t>::max()
                                                        : static_cast<uint64_t>(rate);
  return std::to_string(total) + " nodes " + std::to_string(nps) + " nps";
}

}  // namespace korvane
