#pragma once
// Reading and writing FEN.
#include <expected>
#include <string>
#include <string_view>

#include "chess/position.h"

namespace chess {

enum class FenError : uint8_t {
  FieldCount,
  Board,
  SideToMove,
  Castling,
  EnPassant,
  Counter,
  Kings,
  PawnOnBackRank,
  OpponentInCheck,
};

std::string_view fen_error_text(FenError e);
// The variant's own name, for diagnostics.
std::string_view fen_error_name(FenError e);

inline constexpr std::string_view START_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

std::expected<Position, FenError> parse_fen(std::string_view text);

// The standard start position; a failure to read START_FEN is a broken invariant.
Position start_position();

std::string fen_text(const Position& pos);

// Whether the side to move can legally capture en passant onto the square.
bool en_passant_capturable(const Position& pos, Square s);

// Sets one castling right, only when that king and rook stand on their starting squares.
void add_castling_right(Position& pos, Color c, bool queen_side);

}  // namespace chess
