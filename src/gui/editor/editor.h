#pragma once
// The position editor's model: a board to set up by hand with the side to move, castling rights
// and en-passant square, kept consistent after every edit and checked by the FEN rules when it
// is applied.
#include <array>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "chess/fen.h"
#include "chess/position.h"

namespace editor {

// Castling flags in this order.
enum CastlingFlag : uint8_t { WhiteKingSide = 0, WhiteQueenSide = 1, BlackKingSide = 2, BlackQueenSide = 3 };

struct PositionEditor {
  chess::Color side_to_move = chess::Color::White;
  std::array<bool, 4> castling{};  // K, Q, k, q
  std::optional<chess::Square> en_passant;
  std::array<chess::Piece, 64> board{};
  chess::Piece selected = chess::EMPTY_CELL;  // colour 2: the eraser
  std::optional<chess::FenError> message;     // why the last apply was refused
};

// The editor on a position: its board, side, rights and en-passant square; the eraser chosen.
PositionEditor open_editor(const chess::Position& position);

// Whether the king and that flag's rook stand on their home squares.
bool castling_possible(const PositionEditor& e, uint8_t flag);

// The squares an en-passant capture could target for the side to move, files a to h.
std::vector<chess::Square> en_passant_candidates(const PositionEditor& e);

// Drops rights and an en-passant square the board no longer allows, and the message.
void normalise(PositionEditor& e);

// A click on a square: the selected piece is put there, or taken off when it is already there.
void place_piece(PositionEditor& e, chess::Square s);
void toggle_side(PositionEditor& e);
// Only while the king and that rook stand at home; the message is cleared either way.
void toggle_castling(PositionEditor& e, uint8_t flag);
// The next candidate square, then none.
void next_en_passant(PositionEditor& e);
void clear_board(PositionEditor& e);
// The standard start position; the selected piece is kept.
void set_start_position(PositionEditor& e);

// The editor's position as FEN, with clocks "0 1".
std::string editor_fen(const PositionEditor& e);

// The position read back through the FEN rules; on a refusal the message keeps the reason.
std::expected<chess::Position, chess::FenError> apply_editor(PositionEditor& e);

}  // namespace editor
