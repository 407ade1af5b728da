#include "chess/movegen.h"

#include <set>

#include "helpers.h"

namespace chess {
namespace {

using test::fen;
using test::move_texts;

TEST(LegalMoves, FollowTheGenerationOrder) {
  struct Case {
    const char* fen;
    std::vector<std::string> moves;
  } cases[] = {
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
       {"a2a3", "a2a4", "b2b3", "b2b4", "c2c3", "c2c4", "d2d3", "d2d4", "e2e3", "e2e4", "f2f3", "f2f4", "g2g3",
        "g2g4", "h2h3", "h2h4", "b1a3", "b1c3", "g1f3", "g1h3"}},
      // Push promotions before capture promotions, each Queen, Rook, Bishop, Knight.
      {"n3k3/1P6/8/8/8/8/8/7K w - - 0 1",
       {"b7b8q", "b7b8r", "b7b8b", "b7b8n", "b7a8q", "b7a8r", "b7a8b", "b7a8n", "h1g1", "h1g2", "h1h2"}},
      // A blocked single push allows no double push.
      {"4k3/8/8/8/8/4n3/4P3/K7 w - - 0 1", {"a1b1", "a1a2", "a1b2"}},
      // Black: pawns first, then pieces kind by kind, castling king side before queen side.
      {"r3k2r/p7/8/8/8/8/8/4K3 b kq - 0 1",
       {"a7a6", "a7a5", "a8b8", "a8c8", "a8d8", "h8h1", "h8h2", "h8h3", "h8h4", "h8h5", "h8h6", "h8h7", "h8f8",
        "h8g8", "e8d7", "e8e7", "e8f7", "e8d8", "e8f8", "e8g8", "e8c8"}},
  };
  for (const auto& c : cases) EXPECT_EQ(move_texts(legal_moves(fen(c.fen))), c.moves) << c.fen;
}

TEST(LegalMoves, CastlingRules) {
  struct Case {
    const char* fen;
    bool king_side, queen_side;
  } cases[] = {
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", true, true},
      {"r3k2r/8/8/8/8/8/4r3/R3K2R w KQkq - 0 1", false, false},   // in check
      {"r3k2r/8/8/8/8/8/5r2/R3K2R w KQkq - 0 1", false, true},    // f1 attacked
      {"r3k2r/8/8/8/8/8/6r1/R3K2R w KQkq - 0 1", false, true},    // g1 attacked
      {"r3k2r/8/8/8/8/8/3r4/R3K2R w KQkq - 0 1", true, false},    // d1 attacked
      {"r3k2r/8/8/8/8/8/1r6/R3K2R w KQkq - 0 1", true, true},     // b1 attacked but empty
      {"r3k2r/8/8/8/8/8/8/RN2K1NR w KQkq - 0 1", false, false},   // squares occupied
  };
  for (const auto& c : cases) {
    const auto moves = move_texts(legal_moves(fen(c.fen)));
    const auto has = [&](const char* m) { return std::find(moves.begin(), moves.end(), m) != moves.end(); };
    EXPECT_EQ(has("e1g1"), c.king_side) << c.fen;
    EXPECT_EQ(has("e1c1"), c.queen_side) << c.fen;
  }
}

TEST(LegalMoves, DiscoveredChecksArePseudoLegalOnly) {
  // The knight on e2 is pinned against its king by the rook on e8.
  const Position pos = fen("k3r3/8/8/8/8/8/4N3/4K3 w - - 0 1");
  MoveList pseudo;
  pseudo_legal_moves(pos, pseudo);
  const auto all = move_texts(pseudo);
  const auto legal = move_texts(legal_moves(pos));
  EXPECT_NE(std::find(all.begin(), all.end(), "e2c3"), all.end());
  EXPECT_EQ(std::find(legal.begin(), legal.end(), "e2c3"), legal.end());
}

TEST(LegalMoves, MateAndStalemateHaveNone) {
  for (const char* f : {"7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", "R5k1/5ppp/8/8/8/8/8/6K1 b - - 0 1"}) {
    const Position pos = fen(f);
    EXPECT_TRUE(legal_moves(pos).empty()) << f;
    EXPECT_FALSE(has_legal_move(pos)) << f;
  }
  EXPECT_TRUE(has_legal_move(start_position()));
}

TEST(LegalMoves, BoardsFarBeyondLegalPlayKeepEveryMove) {
  // Many queens: more moves than any position of real play, still all listed and distinct.
  const Position pos = fen("QQQQQQrk/Q4Qpp/Q5QQ/Q6Q/Q6Q/Q6Q/Q6Q/KQQQQQQQ w - - 0 1");
  const MoveList moves = legal_moves(pos);
  EXPECT_EQ(moves.size(), 263u);
  std::set<std::string> distinct;
  for (Move m : moves) distinct.insert(move_text(m));
  EXPECT_EQ(distinct.size(), moves.size());
  // Every pawn move promotes: a7 2 targets, c7, e7 and g7 3 each, four kinds apiece, plus 3 king moves.
  const Position pawns = fen("1n1n1n1n/PPPPPPPP/8/8/8/8/8/K6k w - - 0 1");
  EXPECT_EQ(legal_moves(pawns).size(), 11 * 4 + 3u);
}

}  // namespace
}  // namespace chess
