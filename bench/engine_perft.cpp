// Perft of the engine's move generator (generate_legal_moves + make_move on board copies): nodes,
// time and speed. Built once per engine build, so the two can be compared on one machine.
// Usage: engine_perft-<build> [depth] [fen]   (default: depth 6 from the start position)
#include <chrono>
#include <cstdio>
#include <string>

#include "attacks.h"
#include "board.h"

int main(int argc, char** argv) {
  unsigned depth = 6;
  if (argc > 1) {
    const std::string word = argv[1];
    if (word.empty() || word.size() > 2 || word.find_first_not_of("0123456789") != std::string::npos) {
      std::fprintf(stderr, "engine_perft: depth must be a number from 0 to 99\n");
      return 1;
    }
    depth = static_cast<unsigned>(std::stoul(word));
  }
  std::string fen(korvane::START_FEN);
  if (argc > 2) {
    fen.clear();
    for (int i = 2; i < argc; ++i) fen += std::string(i > 2 ? " " : "") + argv[i];
  }
  const auto board = korvane::EngineBoard::from_fen(fen);
  if (!board) {
    std::fprintf(stderr, "engine_perft: %s\n", board.error().c_str());
    return 1;
  }
  korvane::attack_tables();  // built before the clock starts
  const auto start = std::chrono::steady_clock::now();
  const uint64_t nodes = korvane::perft_count(*board, depth);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("depth %u  nodes %llu  time %.3f s  %.1f Mnps\n", depth, static_cast<unsigned long long>(nodes),
              seconds, nodes / seconds / 1e6);
  return 0;
}
