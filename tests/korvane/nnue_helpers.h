#pragma once
// Networks and games for the evaluation's tests and the builds' comparison: random networks (tame
// ones whose hidden values wander across the clipping range, and extreme ones that wrap and
// saturate everywhere) and random legal games that cross every kind of move.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "attacks.h"
#include "board.h"
#include "nnue.h"

namespace korvane::test {

// SplitMix64: the same numbers in every build.
struct Random {
  uint64_t state;
  uint64_t next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
  }
  int in(int low, int high) { return low + static_cast<int>(next() % static_cast<uint64_t>(high - low + 1)); }
};

// Weights in the shipped ranges: hidden values spread over and beyond 0..255.
inline std::unique_ptr<NnueNetwork> tame_network(uint64_t seed) {
  auto net = std::make_unique<NnueNetwork>();
  Random rng{seed};
  for (auto& row : net->feature_weights)
    for (int16_t& w : row) w = static_cast<int16_t>(rng.in(-40, 40));
  for (int16_t& b : net->feature_biases) b = static_cast<int16_t>(rng.in(-20, 170));
  for (auto& bucket : net->output_weights)
    for (int16_t& w : bucket) w = static_cast<int16_t>(rng.in(-127, 127));
  for (int16_t& b : net->output_biases) b = static_cast<int16_t>(rng.in(-600, 600));
  return net;
}

// Feature weights and biases over the whole 16-bit range, mostly at its ends, so the sums wrap;
// output weights at -128 and 128 (the widest the 16-bit product holds) and anything between.
inline std::unique_ptr<NnueNetwork> extreme_network(uint64_t seed) {
  auto net = std::make_unique<NnueNetwork>();
  Random rng{seed};
  const auto extreme = [&] {
    switch (rng.in(0, 3)) {
      case 0: return int16_t{-32768};
      case 1: return int16_t{32767};
      default: return static_cast<int16_t>(rng.in(-32768, 32767));
    }
  };
  for (auto& row : net->feature_weights)
    for (int16_t& w : row) w = extreme();
  for (int16_t& b : net->feature_biases) b = extreme();
  for (auto& bucket : net->output_weights)
    for (int16_t& w : bucket) w = static_cast<int16_t>(rng.in(0, 2) == 0 ? rng.in(-128, 128) : rng.in(0, 1) ? 128 : -128);
  for (int16_t& b : net->output_biases) b = extreme();
  return net;
}

// Starting points rich in castling, en passant, promotions and king walks.
inline const std::vector<std::string>& game_starts() {
  static const std::vector<std::string> fens = {
      std::string(START_FEN),
      "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
      "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
      "r3k2r/1pp3pp/8/3pPp2/2Pp4/8/PP4PP/R3K2R w KQkq f6 0 1",
      "4k3/1P4P1/8/8/8/8/1p4p1/4K3 w - - 0 1",
      "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
  };
  return fens;
}

// A random legal game from `fen` of at most `plies` plies: the boards, and the move made from each
// board but the last.
struct Game {
  std::vector<EngineBoard> boards;
  std::vector<EngineMove> moves;
};
inline Game random_game(const std::string& fen, int plies, Random& rng) {
  Game g;
  g.boards.push_back(*EngineBoard::from_fen(fen));
  for (int ply = 0; ply < plies; ++ply) {
    const EngineMoveList list = generate_legal_moves(g.boards.back());
    if (list.count == 0) break;
    const EngineMove m = list.moves[rng.next() % list.count];
    EngineBoard next = g.boards.back();
    next.make_move(m);
    g.moves.push_back(m);
    g.boards.push_back(next);
  }
  return g;
}

}  // namespace korvane::test
