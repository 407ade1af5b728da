// Perft of the chess library's legal_moves + make on the standard positions: nodes and speed.
// Usage: perft [depth]   (default 5; the deepest counts known here)
#include <chrono>
#include <cstdio>

#include "chess/fen.h"
#include "chess/perft.h"
#include "sys/number.h"

// Exits 1 on a bad depth or any wrong count, else 0.
int main(int argc, char** argv) {
  int depth = 5;
  if (argc > 1) {
    auto d = sys::parse_u32(argv[1]);
    // The depth indexes c.nodes[depth - 1] below, so it must stay within 1 to 5.
    if (!d || *d < 1 || *d > 5) {
      std::fprintf(stderr, "perft: depth must be 1 to 5\n");
      return 1;
    }
    depth = static_cast<int>(*d);
  }
  uint64_t total_nodes = 0;
  double total_seconds = 0;
  bool all_right = true;
  for (const auto& c : chess::PERFT_CASES) {
    const chess::Position pos = *chess::parse_fen(c.fen);
    const auto start = std::chrono::steady_clock::now();
    const uint64_t nodes = chess::perft(pos, depth);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Depth 3 is checked against c.nodes[2].
    const bool right = nodes == c.nodes[depth - 1];
    all_right &= right;
    total_nodes += nodes;
    total_seconds += seconds;
    // A mismatched count appends WRONG to its line.
    std::printf("%-11s depth %d  nodes %12llu  %7.3f s  %6.2f Mnps%s\n", c.name, depth,
                static_cast<unsigned long long>(nodes), seconds, nodes / seconds / 1e6, right ? "" : "  WRONG");
  }
  // Pooled nodes over pooled time, not a mean of the case rates: 10 M nodes in 1 s and 2 M in 0.5
  // s give 8.00 Mnps, not 7.
  std::printf("total       depth %d  nodes %12llu  %7.3f s  %6.2f Mnps\n", depth,
              static_cast<unsigned long long>(total_nodes), total_seconds, total_nodes / total_seconds / 1e6);
  return all_right ? 0 : 1;
}
