// Perft counts and the consistency of key, FEN, SAN and coordinate text over whole move trees.
#include "chess/perft.h"

#include "helpers.h"

namespace chess {
namespace {

TEST(Perft, StandardPositionsToDepthFour) {
  for (const auto& c : PERFT_CASES) {
    const Position pos = test::fen(c.fen);
    for (int depth = 1; depth <= 4; ++depth) {
      if (c.nodes[depth - 1] > 5'000'000) break;
      EXPECT_EQ(perft(pos, depth), c.nodes[depth - 1]) << c.name << " depth " << depth;
    }
  }
}

// Walks the tree and checks, at every node, what must hold for every position and move.
void check_tree(const Position& pos, int depth) {
  ASSERT_EQ(pos.key, zobrist_key(pos)) << fen_text(pos);
  auto again = parse_fen(fen_text(pos));
  ASSERT_TRUE(again) << fen_text(pos);
  ASSERT_EQ(fen_text(*again), fen_text(pos));
  ASSERT_EQ(again->key, pos.key) << fen_text(pos);
  if (depth == 0) return;
  for (Move m : legal_moves(pos)) {
    const auto by_text = parse_uci_move(pos, move_text(m));
    ASSERT_TRUE(by_text && *by_text == m) << fen_text(pos) << " " << move_text(m);
    const std::string written = san(pos, m);
    const auto by_san = parse_san(pos, written);
    ASSERT_TRUE(by_san && *by_san == m) << fen_text(pos) << " " << written;
    Position after = pos;
    make(after, m);
    check_tree(after, depth - 1);
  }
}

TEST(Perft, KeysFenSanAndCoordinatesAgreeOverTheTrees) {
  for (const auto& c : PERFT_CASES) check_tree(test::fen(c.fen), c.nodes[2] > 50'000 ? 2 : 3);
}

}  // namespace
}  // namespace chess
