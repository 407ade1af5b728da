/*
 * Implements the position editor's edits on a PositionEditor value. Opening one copies a
 * position's board, side, castling bits and en-passant square. Each board or side edit then runs
 * normalise, which keeps castling flags only while king and rook stand at home, keeps the
 * en-passant square only while it is still a candidate, and clears the message. editor_fen writes
 * the state as FEN, and apply_editor reads that text back through chess::parse_fen, keeping the
 * error in the message on refusal.
 */
#include "gui/editor/editor.h"

#include <algorithm>

namespace editor {

namespace {

using chess::Color;
using chess::Piece;
using chess::PieceKind;
using chess::Square;

// Squares count a1 as 0 and h8 as 63, file plus eight times rank, so e1 is 4 and e8 is 60.
constexpr Square E1 = 4, E8 = 60;
// The rook's corner per flag: h1, a1, h8, a8.
constexpr std::array<Square, 4> ROOK_HOMES = {7, 0, 63, 56};
// Indexed by flag, mapping each editor flag to its bit in the position's castling mask.
constexpr std::array<chess::CastlingRights, 4> RIGHT_BITS = {chess::WHITE_KING_SIDE, chess::WHITE_QUEEN_SIDE,
                                                             chess::BLACK_KING_SIDE, chess::BLACK_QUEEN_SIDE};

// Flags 0 and 1 are White's, 2 and 3 Black's.
Color flag_color(uint8_t flag) { return flag < 2 ? Color::White : Color::Black; }

}  // namespace

PositionEditor open_editor(const chess::Position& position) {
  PositionEditor e;
  e.board = position.board;
  e.side_to_move = position.side_to_move;
  for (size_t i = 0; i < 4; ++i) e.castling[i] = (position.castling & RIGHT_BITS[i]) != 0;
  e.en_passant = position.en_passant;
  return e;
}

bool castling_possible(const PositionEditor& e, uint8_t flag) {
  // A flag of 4 or more is never possible.
  if (flag >= 4) return false;
  const Color c = flag_color(flag);
  return e.board[c == Color::White ? E1 : E8] == Piece{c, PieceKind::King} &&
         e.board[ROOK_HOMES[flag]] == Piece{c, PieceKind::Rook};
}

std::vector<Square> en_passant_candidates(const PositionEditor& e) {
  // White to move captures onto rank 6 past a Black pawn on rank 5; Black onto rank 3.
  const bool white = e.side_to_move == Color::White;
  // Ranks count from 0, so White's target rank 5 is the sixth rank. With White to move and a Black
  // pawn on d5, d6 is a candidate only while both d6 and d7 are empty, d7 being the square the
  // pawn jumped from.
  const int target_rank = white ? 5 : 2, pawn_rank = white ? 4 : 3, origin_rank = white ? 6 : 1;
  const Piece pawn{white ? Color::Black : Color::White, PieceKind::Pawn};
  std::vector<Square> out;
  for (int file = 0; file < 8; ++file) {
    const Square target = chess::make_square(file, target_rank);
    if (e.board[chess::make_square(file, pawn_rank)] == pawn && e.board[target].empty() &&
        e.board[chess::make_square(file, origin_rank)].empty())
      out.push_back(target);
  }
  return out;
}

void normalise(PositionEditor& e) {
  // Only clears flags: a right that the board allows again is not restored.
  for (uint8_t flag = 0; flag < 4; ++flag) e.castling[flag] = e.castling[flag] && castling_possible(e, flag);
  if (e.en_passant) {
    const auto candidates = en_passant_candidates(e);
    if (std::ranges::find(candidates, *e.en_passant) == candidates.end()) e.en_passant.reset();
  }
  e.message.reset();
}

void place_piece(PositionEditor& e, Square s) {
  if (s >= 64) return;
  // Clicking a square that already holds the selected piece empties it. With the eraser selected,
  // the square is emptied in both cases.
  e.board[s] = e.board[s] == e.selected ? chess::EMPTY_CELL : e.selected;
  normalise(e);
}

void toggle_side(PositionEditor& e) {
  e.side_to_move = chess::opponent(e.side_to_move);
  normalise(e);
}

void toggle_castling(PositionEditor& e, uint8_t flag) {
  // No normalise here: the board is unchanged, and a right can only be switched on while
  // castling_possible holds.
  if (flag < 4 && castling_possible(e, flag)) e.castling[flag] = !e.castling[flag];
  e.message.reset();
}

void next_en_passant(PositionEditor& e) {
  // With candidates c6 and e6, none becomes c6, then e6, then none. A square no longer among the
  // candidates restarts at the first.
  const auto candidates = en_passant_candidates(e);
  if (!e.en_passant) {
    e.en_passant = candidates.empty() ? std::nullopt : std::optional<Square>(candidates.front());
  } else if (auto at = std::ranges::find(candidates, *e.en_passant); at == candidates.end()) {
    e.en_passant = candidates.empty() ? std::nullopt : std::optional<Square>(candidates.front());
  } else if (++at == candidates.end()) {
    e.en_passant.reset();
  } else {
    e.en_passant = *at;
  }
  e.message.reset();
}

void clear_board(PositionEditor& e) {
  e.board.fill(chess::EMPTY_CELL);
  normalise(e);
}

void set_start_position(PositionEditor& e) {
  const Piece selected = e.selected;
  // Starting from a fresh editor also clears the message.
  e = open_editor(chess::start_position());
  e.selected = selected;
}

std::string editor_fen(const PositionEditor& e) {
  std::string fen;
  // Ranks run from the eighth down to the first, and a run of empty cells becomes one digit, so an
  // empty rank is written as 8.
  for (int rank = 7; rank >= 0; --rank) {
    int empty = 0;
    for (int file = 0; file < 8; ++file) {
      const Piece p = e.board[chess::make_square(file, rank)];
      // A cell with a colour byte other than 0 or 1 counts as empty.
      if (p.color != Color::White && p.color != Color::Black) {
        ++empty;
        continue;
      }
      if (empty) fen += static_cast<char>('0' + empty);
      empty = 0;
      fen += chess::piece_letter(p);
    }
    if (empty) fen += static_cast<char>('0' + empty);
    if (rank) fen += '/';
  }
  fen += e.side_to_move == Color::White ? " w " : " b ";
  const std::string_view letters = "KQkq";
  const size_t before = fen.size();
  for (size_t i = 0; i < 4; ++i)
    if (e.castling[i]) fen += letters[i];
  // No right at all is written as "-".
  if (fen.size() == before) fen += '-';
  fen += ' ';
  fen += e.en_passant ? chess::square_text(*e.en_passant) : "-";
  fen += " 0 1";
  return fen;
}

std::expected<chess::Position, chess::FenError> apply_editor(PositionEditor& e) {
  auto position = chess::parse_fen(editor_fen(e));
  // On success the message is left as it was; the edits above are what clear it.
  if (!position) e.message = position.error();
  return position;
}

}  // namespace editor
