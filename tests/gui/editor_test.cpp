// The position editor's model: placing and erasing, castling guarded by the home squares, the
// en-passant candidates and their cycling, the side to move, and applying through the FEN rules.
#include <gtest/gtest.h>

#include "gui/editor/editor.h"

namespace {

using chess::Color;
using chess::Piece;
using chess::PieceKind;
using chess::Square;
using editor::PositionEditor;

// Takes the file from the letter and the rank from the digit, so "c3" gives file 2, rank 2.
Square sq(const char* name) { return chess::make_square(name[0] - 'a', name[1] - '1'); }

// A bad FEN is reported as a test failure but is still dereferenced.
PositionEditor from_fen(const char* fen) {
  auto pos = chess::parse_fen(fen);
  EXPECT_TRUE(pos) << fen;
  return editor::open_editor(*pos);
}

// Selects the piece first, because place_piece puts down whatever is selected.
void put(PositionEditor& e, const char* square, Piece p) {
  e.selected = p;
  editor::place_piece(e, sq(square));
}

constexpr Piece WHITE_ROOK{Color::White, PieceKind::Rook};
constexpr Piece WHITE_KNIGHT{Color::White, PieceKind::Knight};
constexpr Piece WHITE_KING{Color::White, PieceKind::King};
constexpr Piece BLACK_KING{Color::Black, PieceKind::King};
constexpr Piece BLACK_PAWN{Color::Black, PieceKind::Pawn};
constexpr Piece WHITE_PAWN{Color::White, PieceKind::Pawn};

TEST(Editor, OpensOnThePositionWithTheEraserChosen) {
  // The editor opens with every castling right set, the eraser selected and no message.
  PositionEditor e = editor::open_editor(chess::start_position());
  EXPECT_EQ(e.castling, (std::array<bool, 4>{true, true, true, true}));
  EXPECT_TRUE(e.selected.empty());
  EXPECT_FALSE(e.message);
  EXPECT_EQ(editor::editor_fen(e), chess::START_FEN);
  // The clocks are not kept: the editor's text always ends "0 1".
  EXPECT_EQ(editor::editor_fen(from_fen("4k3/8/8/8/8/8/8/4K3 b - - 12 40")), "4k3/8/8/8/8/8/8/4K3 b - - 0 1");
}

// Placing the selected piece on a square that already holds it empties the square. A different
// piece replaces whatever stands there, even a king.
TEST(Editor, PlacingTogglesTheSelectedPieceAndTheEraserEmpties) {
  PositionEditor e = from_fen("4k3/8/8/8/8/8/8/4K3 w - - 0 1");
  put(e, "c3", WHITE_KNIGHT);
  EXPECT_EQ(e.board[sq("c3")], WHITE_KNIGHT);
  editor::place_piece(e, sq("c3"));
  EXPECT_TRUE(e.board[sq("c3")].empty());
  editor::place_piece(e, sq("c3"));
  EXPECT_EQ(e.board[sq("c3")], WHITE_KNIGHT);
  put(e, "e1", WHITE_KNIGHT);  // replaces the king
  EXPECT_EQ(e.board[sq("e1")], WHITE_KNIGHT);
  put(e, "c3", chess::EMPTY_CELL);
  EXPECT_TRUE(e.board[sq("c3")].empty());
  put(e, "c3", chess::EMPTY_CELL);  // the eraser on an empty square leaves it empty
  EXPECT_TRUE(e.board[sq("c3")].empty());
}

TEST(Editor, CastlingNeedsKingAndRookAtHome) {
  PositionEditor e = editor::open_editor(chess::start_position());
  // Taking the rook from h1 clears White's king-side right at once, and queen-side is unaffected.
  put(e, "h1", chess::EMPTY_CELL);
  EXPECT_FALSE(e.castling[editor::WhiteKingSide]);
  EXPECT_TRUE(e.castling[editor::WhiteQueenSide]);
  put(e, "h1", WHITE_ROOK);
  EXPECT_FALSE(e.castling[editor::WhiteKingSide]) << "a rook put back does not bring the right back";
  // With king and rook at home again, the right can be switched back on by hand.
  editor::toggle_castling(e, editor::WhiteKingSide);
  EXPECT_TRUE(e.castling[editor::WhiteKingSide]);

  put(e, "e8", chess::EMPTY_CELL);
  EXPECT_FALSE(e.castling[editor::BlackKingSide]);
  EXPECT_FALSE(e.castling[editor::BlackQueenSide]);
  // A message set by hand shows that the toggle clears it.
  e.message = chess::FenError::Kings;
  editor::toggle_castling(e, editor::BlackKingSide);
  EXPECT_FALSE(e.castling[editor::BlackKingSide]) << "no king on e8: nothing changes";
  EXPECT_FALSE(e.message) << "the message is cleared either way";
  // 7 lies beyond the four rights, and White's queen-side right is still set afterwards.
  editor::toggle_castling(e, 7);
  EXPECT_TRUE(e.castling[editor::WhiteQueenSide]);
}

// A candidate is the square behind an enemy pawn on the double-step rank, and it must be empty
// along with the square the pawn left. Cycling runs through the candidates in order, then to none,
// then starts over.
TEST(Editor, EnPassantCandidatesAndCycling) {
  // White to move, Black pawns on d5 and f5 with empty squares behind them; no White pawn beside.
  PositionEditor e = from_fen("4k3/8/8/3p1p2/8/8/8/4K3 w - - 0 1");
  EXPECT_EQ(editor::en_passant_candidates(e), (std::vector<Square>{sq("d6"), sq("f6")}));
  const std::optional<Square> expected[] = {sq("d6"), sq("f6"), std::nullopt, sq("d6")};
  for (const auto& want : expected) {
    editor::next_en_passant(e);
    EXPECT_EQ(e.en_passant, want);
  }
  // Removing the d5 pawn drops the chosen d6 at once.
  put(e, "d5", chess::EMPTY_CELL);
  EXPECT_FALSE(e.en_passant);
  // A blocked square is no candidate; for Black the candidates lie on rank 3.
  put(e, "f7", BLACK_PAWN);
  EXPECT_TRUE(editor::en_passant_candidates(e).empty());
  editor::next_en_passant(e);
  EXPECT_FALSE(e.en_passant);
  PositionEditor b = from_fen("4k3/8/8/8/2P5/8/8/4K3 b - - 0 1");
  EXPECT_EQ(editor::en_passant_candidates(b), (std::vector<Square>{sq("c3")}));
  editor::next_en_passant(b);
  EXPECT_EQ(b.en_passant, sq("c3"));
  editor::toggle_side(b);  // White to move: c3 is no candidate any more
  EXPECT_FALSE(b.en_passant);
  EXPECT_EQ(b.side_to_move, Color::White);
}

// Each row edits from the start position, then applies. A refused position keeps the board as it
// was and shows the FEN error; an accepted one reads back to the same text as the editor shows.
TEST(Editor, ApplyReadsThePositionOrKeepsTheRefusal) {
  struct Row {
    const char* name;
    void (*edit)(PositionEditor&);
    std::optional<chess::FenError> refusal;
  };
  const Row rows[] = {
      {"cleared board", [](PositionEditor& e) { editor::clear_board(e); }, chess::FenError::Kings},
      {"pawn on h8",
       [](PositionEditor& e) {
         editor::clear_board(e);
         put(e, "e1", WHITE_KING);
         put(e, "e8", BLACK_KING);
         put(e, "h8", WHITE_PAWN);
       },
       chess::FenError::PawnOnBackRank},
      {"White king attacked, Black to move",
       [](PositionEditor& e) {
         editor::clear_board(e);
         put(e, "e1", WHITE_KING);
         put(e, "a8", BLACK_KING);
         put(e, "e8", chess::Piece{Color::Black, PieceKind::Rook});
         editor::toggle_side(e);
       },
       chess::FenError::OpponentInCheck},
      {"two kings",
       [](PositionEditor& e) {
         editor::clear_board(e);
         put(e, "e1", WHITE_KING);
         put(e, "e8", BLACK_KING);
       },
       std::nullopt},
  };
  for (const Row& r : rows) {
    PositionEditor e = editor::open_editor(chess::start_position());
    r.edit(e);
    // Copied so the check can show that a refusal leaves the board untouched.
    const PositionEditor before = e;
    auto applied = editor::apply_editor(e);
    EXPECT_EQ(applied.has_value(), !r.refusal) << r.name;
    if (r.refusal) {
      EXPECT_EQ(e.message, r.refusal) << r.name;
      EXPECT_EQ(e.board, before.board) << r.name;
      // The next edit clears the message.
      editor::toggle_side(e);
      EXPECT_FALSE(e.message) << r.name;
    } else {
      EXPECT_EQ(chess::fen_text(*applied), editor::editor_fen(e)) << r.name;
    }
  }
}

// Resetting the board keeps the selected piece for the next placement and clears any message.
TEST(Editor, StartPositionKeepsTheSelectedPiece) {
  PositionEditor e = from_fen("4k3/8/8/8/8/8/8/4K3 b - - 0 1");
  e.selected = WHITE_KNIGHT;
  e.message = chess::FenError::Kings;
  editor::set_start_position(e);
  EXPECT_EQ(editor::editor_fen(e), chess::START_FEN);
  EXPECT_EQ(e.selected, WHITE_KNIGHT);
  EXPECT_FALSE(e.message);
}

}  // namespace
