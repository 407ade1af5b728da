#pragma once
// The value types of the chess library: colours, piece kinds, squares, moves, castling rights.
#include <cstdint>
#include <string>

#include "sys/fatal.h"

namespace chess {

using Bitboard = uint64_t;

enum class Color : uint8_t { White = 0, Black = 1 };

constexpr Color opponent(Color c) { return c == Color::White ? Color::Black : Color::White; }
constexpr int index(Color c) { return static_cast<int>(c); }

enum class PieceKind : uint8_t { Pawn = 0, Knight, Bishop, Rook, Queen, King };

constexpr int index(PieceKind k) { return static_cast<int>(k); }

// A move's promotion byte when it promotes nothing.
inline constexpr PieceKind NO_PROMOTION = static_cast<PieceKind>(255);

inline constexpr char BLACK_PIECE_LETTERS[] = "pnbrqk";
inline constexpr char WHITE_PIECE_LETTERS[] = "PNBRQK";

// The colour byte of an empty board cell.
inline constexpr Color NO_COLOR = static_cast<Color>(2);

// A board cell: a piece, or empty when the colour byte is 2 (the position editor writes
// cells directly, so the byte layout is part of the interface).
struct Piece {
  Color color;
  PieceKind kind;
  constexpr bool empty() const { return color == NO_COLOR; }
  friend constexpr bool operator==(Piece, Piece) = default;
};
inline constexpr Piece EMPTY_CELL{NO_COLOR, PieceKind::Pawn};

constexpr char piece_letter(Piece p) {
  return (p.color == Color::White ? WHITE_PIECE_LETTERS : BLACK_PIECE_LETTERS)[index(p.kind)];
}

// 0..63, file + 8 * rank (a1 = 0, h8 = 63).
using Square = uint8_t;

constexpr int file_of(Square s) { return s & 7; }
constexpr int rank_of(Square s) { return s >> 3; }
constexpr Bitboard bit(Square s) { return Bitboard{1} << s; }

inline Square make_square(int file, int rank) {
  if (file < 0 || file >= 8 || rank < 0 || rank >= 8) sys::fatal("assertion failed: file < 8 && rank < 8");
  return static_cast<Square>(file + 8 * rank);
}

std::string square_text(Square s);

struct Move {
  PieceKind promotion = NO_PROMOTION;
  Square from = 0;
  Square to = 0;
  constexpr bool is_promotion() const { return promotion != NO_PROMOTION; }
  friend constexpr bool operator==(Move, Move) = default;
};

// Coordinate notation with a lower-case promotion letter: "e2e4", "e7e8q".
std::string move_text(Move m);

// Four bits: 1 White king side, 2 White queen side, 4 Black king side, 8 Black queen side.
using CastlingRights = uint8_t;
inline constexpr CastlingRights WHITE_KING_SIDE = 1;
inline constexpr CastlingRights WHITE_QUEEN_SIDE = 2;
inline constexpr CastlingRights BLACK_KING_SIDE = 4;
inline constexpr CastlingRights BLACK_QUEEN_SIDE = 8;

}  // namespace chess
