/*
 * Tests FEN parsing. Each refused string must report the first check that fails: a board with two
 * white kings and a pawn on the back rank reports Kings, not the pawn. Each accepted string comes
 * back normalised, with a stored key equal to zobrist_key recomputed from the position. Castling
 * rights can be added only where king and rook both stand at home.
 */
#include "chess/fen.h"

#include "helpers.h"

namespace chess {
namespace {

TEST(Fen, RefusesWithTheFirstFailingCheck) {
  // Field count is checked first. An empty string and a board with one field both fail there
  // before any square is read, and "0 1 extra" makes seven fields.
  struct Case {
    const char* fen;
    FenError error;
  } cases[] = {
      {"", FenError::FieldCount},
      {"8/8/8/8/8/8/8/8 w", FenError::FieldCount},
      {"4k3/8/8/8/8/8/8/4K3 w - - 0 1 extra", FenError::FieldCount},
      {"4k3/8/8/8/8/8/8/4K3/ w - - 0 1", FenError::Board},
      {"4k3/8/8/8/8/8/8 w - - 0 1", FenError::Board},
      {"4k3/9/8/8/8/8/8/4K3 w - - 0 1", FenError::Board},
      {"4k3/08/8/8/8/8/8/4K3 w - - 0 1", FenError::Board},
      {"4k3/7/8/8/8/8/8/4K3 w - - 0 1", FenError::Board},
      {"4k3/8p/8/8/8/8/8/4K3 w - - 0 1", FenError::Board},
      {"4k3/ppppppppp/8/8/8/8/8/4K3 w - - 0 1", FenError::Board},
      {"4k3/x7/8/8/8/8/8/4K3 w - - 0 1", FenError::Board},
      {"4k3/\xC3\xA7" "7/8/8/8/8/8/4K3 w - - 0 1", FenError::Board},
      {"4k3/8/8/8/8/8/8/4K3 W - - 0 1", FenError::SideToMove},
      {"4k3/8/8/8/8/8/8/4K3 white - - 0 1", FenError::SideToMove},
      {"8/8/8/8/8/8/8/8 w - - 0 1", FenError::Kings},
      {"P3k3/8/8/8/8/8/8/K3K3 w - - 0 1", FenError::Kings},
      {"P3k3/8/8/8/8/8/8/4K3 w - - 0 1", FenError::PawnOnBackRank},
      {"4k3/8/8/8/8/8/8/p3K3 b - - 0 1", FenError::PawnOnBackRank},
      {"4k3/4R3/8/8/8/8/8/4K3 w - - 0 1", FenError::OpponentInCheck},
      {"4k3/8/8/8/8/8/8/4K3 w -K - 0 1", FenError::Castling},
      {"4k3/8/8/8/8/8/8/4K3 w K- - 0 1", FenError::Castling},
      {"4k3/8/8/8/8/8/8/4K3 w KX - 0 1", FenError::Castling},
      {"4k3/8/8/8/8/8/8/4K3 w - e9 0 1", FenError::EnPassant},
      {"4k3/8/8/8/8/8/8/4K3 w - e 0 1", FenError::EnPassant},
      {"4k3/8/8/8/8/8/8/4K3 w - E3 0 1", FenError::EnPassant},
      {"4k3/8/8/8/8/8/8/4K3 w - e3x 0 1", FenError::EnPassant},
      {"4k3/8/8/8/8/8/8/4K3 w - - -1 1", FenError::Counter},
      {"4k3/8/8/8/8/8/8/4K3 w - - 4294967296 1", FenError::Counter},
      {"4k3/8/8/8/8/8/8/4K3 w - - 0 x", FenError::Counter},
      {"4k3/8/8/8/8/8/8/4K3 w - - 1.5", FenError::Counter},
  };
  // Errors compare through fen_error_name so that a failing case prints readable names instead of
  // enum numbers.
  for (const auto& c : cases) {
    auto pos = parse_fen(c.fen);
    ASSERT_FALSE(pos) << c.fen;
    EXPECT_EQ(fen_error_name(pos.error()), fen_error_name(c.error)) << c.fen;
  }
  EXPECT_EQ(fen_error_text(FenError::OpponentInCheck), "the side not to move is in check");
  EXPECT_EQ(fen_error_text(FenError::FieldCount), "expected 4 to 6 fields");
}

TEST(Fen, NormalisesWhatItAccepts) {
  // Normalising drops an en passant square no pawn can use and castling rights whose rook is gone.
  // It merges repeated castling letters and sorts them to KQkq, strips a '+' sign, and fills
  // missing clocks with 0 1. A full-move number of 0 becomes 1, and other white space separates
  // fields.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {START_FEN.data(), START_FEN.data()},
      // No black pawn can take on e3: the square is dropped.
      {"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1",
       "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1"},
      {"rnbqkbnr/ppp1pppp/8/8/3pP3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 3",
       "rnbqkbnr/ppp1pppp/8/8/3pP3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 3"},
      {"4k3/8/8/8/8/8/8/4K3 w - -", "4k3/8/8/8/8/8/8/4K3 w - - 0 1"},
      {"4k3/8/8/8/8/8/8/4K3 w - - +7 0", "4k3/8/8/8/8/8/8/4K3 w - - 7 1"},
      {"  4k3/8/8/8/8/8/8/4K3 \t w  -\xC2\xA0- 3 9\n", "4k3/8/8/8/8/8/8/4K3 w - - 3 9"},
      // The h1 rook is missing: that right is dropped; repeats are allowed.
      {"r3k2r/8/8/8/8/8/8/R3K3 w KQkq - 0 1", "r3k2r/8/8/8/8/8/8/R3K3 w Qkq - 0 1"},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KKq - 0 1", "r3k2r/8/8/8/8/8/8/R3K2R w Kq - 0 1"},
      {"r3k2r/8/8/8/8/8/8/R3K2R w qkQK - 0 1", "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1"},
      // e6 named, but no black pawn on e5.
      {"4k3/8/8/8/8/8/8/4K3 w - e6 0 1", "4k3/8/8/8/8/8/8/4K3 w - - 0 1"},
      // The side to move may be in check.
      {"4k3/8/8/8/8/8/4r3/4K3 w - - 0 1", "4k3/8/8/8/8/8/4r3/4K3 w - - 0 1"},
      {"4k3/8/8/8/8/8/8/4K3 w - - 4294967295 4294967295", "4k3/8/8/8/8/8/8/4K3 w - - 4294967295 4294967295"},
  };
  for (const auto& c : cases) {
    auto pos = parse_fen(c.in);
    ASSERT_TRUE(pos) << c.in << ": " << fen_error_text(pos.error());
    EXPECT_EQ(fen_text(*pos), c.out) << c.in;
    // The key stored by parse_fen must match one computed from scratch for every accepted
    // position.
    EXPECT_EQ(pos->key, zobrist_key(*pos));
  }
}

TEST(Fen, AddCastlingRightNeedsKingAndRookAtHome) {
  // Only white's h1 rook and black's a8 rook stand beside a king at home, so two of the four calls
  // must add nothing.
  Position pos = test::fen("r3k3/8/8/8/8/8/8/4K2R w - - 0 1");
  add_castling_right(pos, Color::White, false);
  add_castling_right(pos, Color::White, true);
  add_castling_right(pos, Color::Black, true);
  add_castling_right(pos, Color::Black, false);
  EXPECT_EQ(pos.castling, WHITE_KING_SIDE | BLACK_QUEEN_SIDE);
}

}  // namespace
}  // namespace chess
