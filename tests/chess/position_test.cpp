/*
 * Tests the position layer. It checks the fixed Zobrist values, then how make updates the board,
 * side to move, clocks, castling rights, en passant square and key for plain moves, double pushes,
 * castling, captures, en passant and promotions. Most cases compare the key after make with a full
 * zobrist_key recomputation, so the incremental update must match it. Death tests fix the abort
 * texts of broken invariants.
 */
#include "chess/position.h"

#include "helpers.h"

namespace chess {
namespace {

using test::fen;
using test::uci;

TEST(Zobrist, TableMatchesTheFixedGenerator) {
  // Pinning a few table entries and keys catches any change in the generator that fills the table.
  EXPECT_EQ(ZOBRIST_TABLE[0], 0xB70EBFD51608F995ull);
  EXPECT_EQ(ZOBRIST_TABLE[768], 0xBEF32BB086B37EE7ull);
  EXPECT_EQ(ZOBRIST_TABLE[784], 0xD3013E41A819903Eull);
  EXPECT_EQ(BLACK_TO_MOVE_KEY, 0xBCBBB96A96FD6CA0ull);
  EXPECT_EQ(start_position().key, 0x314A031D31F1D8DAull);
}

TEST(Make, DoublePushWithoutCapturerLeavesNoEnPassant) {
  Position pos = start_position();
  // No black pawn stands beside e4, so no en passant square is kept. The pawn move resets the
  // halfmove clock to 0, and the fullmove number stays 1 until Black has moved.
  make(pos, uci(pos, "e2e4"));
  EXPECT_FALSE(pos.en_passant);
  EXPECT_EQ(pos.side_to_move, Color::Black);
  EXPECT_EQ(pos.halfmove_clock, 0u);
  EXPECT_EQ(pos.fullmove_number, 1u);
  EXPECT_EQ(pos.key, 0x88DC7AB2D4ABF8F3ull);
  make(pos, uci(pos, "g8f6"));
  // Black's knight move raises the fullmove number to 2, and since it is neither a pawn move nor a
  // capture, it raises the clock to 1.
  EXPECT_EQ(pos.fullmove_number, 2u);
  EXPECT_EQ(pos.halfmove_clock, 1u);
}

TEST(Make, EnPassantSquareOnlyWhenACaptureIsLegal) {
  struct Case {
    const char* fen;
    const char* move;
    bool en_passant;
  } cases[] = {
      {"4k3/8/8/8/3p4/8/4P3/4K3 w - - 0 1", "e2e4", true},
      // The capturer is pinned along the rank (king a4, rook h4 behind both pawns).
      {"8/8/8/8/k2p3R/8/4P3/4K3 w - - 0 1", "e2e4", false},
      // The capturer is pinned along the diagonal (king g7, bishop a1).
      {"8/6k1/8/8/3p4/8/4P3/B3K3 w - - 0 1", "e2e4", false},
  };
  for (const auto& c : cases) {
    Position pos = fen(c.fen);
    make(pos, uci(pos, c.move));
    // Only in the first case is the black pawn on d4 free to take on e3. In the others that
    // capture would expose the black king, so no square is set.
    EXPECT_EQ(pos.en_passant.has_value(), c.en_passant) << c.fen;
    // The key must agree with a full recomputation whether or not the square was kept.
    EXPECT_EQ(pos.key, zobrist_key(pos)) << c.fen;
  }
}

TEST(Make, CastlingMovesTheRookAndDropsRights) {
  Position pos = fen("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1");
  make(pos, uci(pos, "e1g1"));
  // Squares count rank by rank from a1 as 0, so index 5 is f1 and index 7 is h1.
  EXPECT_EQ(pos.board[5], (Piece{Color::White, PieceKind::Rook}));
  EXPECT_TRUE(pos.board[7].empty());
  // Castling drops both white rights and leaves Black's.
  EXPECT_EQ(pos.castling, BLACK_KING_SIDE | BLACK_QUEEN_SIDE);
  make(pos, uci(pos, "e8c8"));
  // Index 59 is d8 and index 56 is a8, the squares the queen-side castle moves the rook to and
  // from.
  EXPECT_EQ(pos.board[59], (Piece{Color::Black, PieceKind::Rook}));
  EXPECT_TRUE(pos.board[56].empty());
  EXPECT_EQ(pos.castling, 0);
  EXPECT_EQ(pos.key, zobrist_key(pos));
}

TEST(Make, CapturingARookOnItsSquareDropsThatRight) {
  Position pos = fen("r3k2r/8/8/8/8/8/8/4K2R w Kkq - 0 1");
  // The rook leaving h1 drops White's king-side right and the capture on h8 drops Black's, leaving
  // only the black queen-side right.
  make(pos, uci(pos, "h1h8"));
  EXPECT_EQ(pos.castling, BLACK_QUEEN_SIDE);
}

TEST(Make, EnPassantRemovesThePawnBesideAndResetsTheClock) {
  Position pos = fen("4k3/8/8/3pP3/8/8/8/4K3 w - d6 5 1");
  ASSERT_TRUE(pos.en_passant);
  make(pos, uci(pos, "e5d6"));
  EXPECT_TRUE(pos.board[35].empty());  // d5
  // The capturing pawn lands on d6, index 43, and the clock drops from 5 to 0 because the move is
  // a pawn capture.
  EXPECT_EQ(pos.board[43], (Piece{Color::White, PieceKind::Pawn}));
  EXPECT_EQ(pos.halfmove_clock, 0u);
  EXPECT_EQ(pos.key, zobrist_key(pos));
}

TEST(Make, PromotionCapturePlacesThePromotedKind) {
  Position pos = fen("rn2k3/1P6/8/8/8/8/8/4K3 w - - 0 1");
  Move m = uci(pos, "b7a8n");
  EXPECT_EQ(move_text(m), "b7a8n");
  make(pos, m);
  // Index 56 is a8, where the knight replaces the captured rook.
  EXPECT_EQ(pos.board[56], (Piece{Color::White, PieceKind::Knight}));
  EXPECT_EQ(pos.key, zobrist_key(pos));
  EXPECT_EQ(square_text(63), "h8");
  EXPECT_EQ(square_text(0), "a1");
}

TEST(PositionDeath, BrokenInvariantsEndWithTheirTexts) {
  Position pos = start_position();
  // Square 20 is e3, which is empty in the start position.
  EXPECT_DEATH(make(pos, Move{NO_PROMOTION, 20, 28}), "make: başlangıç karesi boş");
  Position no_king = empty_position();
  // With no white king on the board, the lookup trips an index bound check.
  EXPECT_DEATH(king_square(no_king, Color::White), "assertion failed: index < 64");
  EXPECT_DEATH(make_square(8, 0), "assertion failed: file < 8 && rank < 8");
  Position bad = start_position();
  // Clearing a1 directly in the board, without going through make, makes zobrist_key abort with
  // its own text.
  bad.board[0] = EMPTY_CELL;
  EXPECT_DEATH(zobrist_key(bad), "dolu karede taş yok");
}

}  // namespace
}  // namespace chess
