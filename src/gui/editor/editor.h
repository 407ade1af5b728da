#pragma once
// The position editor's model.
#include <array>
#include <optional>

#include "chess/fen.h"
#include "chess/position.h"

namespace editor {

struct PositionEditor {
  chess::Color side_to_move = chess::Color::White;
  std::array<bool, 4> castling{};  // K, Q, k, q
  std::optional<chess::Square> en_passant;
  std::array<chess::Piece, 64> board{};
  chess::Piece selected = chess::EMPTY_CELL;  // colour 2: the eraser
  std::optional<chess::FenError> message;     // why the last apply was refused
};

}  // namespace editor
