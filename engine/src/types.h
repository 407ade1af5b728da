#pragma once
// The engine's value types: squares, colours, piece types, bitboards and the 16-bit move.
#include <bit>
#include <cstdint>
#include <string>

namespace korvane {

using Bitboard = uint64_t;

// 0..63, file + 8 * rank (a1 = 0, h8 = 63).
using Square = int;
inline constexpr int SQUARE_COUNT = 64;

enum Color : uint8_t { White = 0, Black = 1 };
constexpr Color opponent(Color c) { return static_cast<Color>(c ^ 1); }

enum PieceType : uint8_t { Pawn = 0, Knight, Bishop, Rook, Queen, King };
// The mailbox value of an empty square.
inline constexpr uint8_t NO_PIECE = 6;

constexpr int file_of(Square s) { return s & 7; }
constexpr int rank_of(Square s) { return s >> 3; }
constexpr Bitboard square_bit(Square s) { return Bitboard{1} << s; }
constexpr Square lowest_square(Bitboard b) { return std::countr_zero(b); }
constexpr int count_squares(Bitboard b) { return std::popcount(b); }
// Removes and returns the lowest square of a non-empty set.
constexpr Square pop_lowest(Bitboard& b) {
  const Square s = std::countr_zero(b);
  b &= b - 1;
  return s;
}

// EngineMove: bits 0-5 from, 6-11 to, 12-15 kind; 0 is "no move".
using EngineMove = uint16_t;
inline constexpr EngineMove NO_MOVE = 0;

enum MoveKind : uint16_t {
  Quiet = 0,
  DoublePush = 1,
  KingCastle = 2,
  QueenCastle = 3,
  Capture = 4,
  EnPassant = 5,
  PromoteKnight = 8,
  PromoteBishop = 9,
  PromoteRook = 10,
  PromoteQueen = 11,
  CapturePromoteKnight = 12,
  CapturePromoteBishop = 13,
  CapturePromoteRook = 14,
  CapturePromoteQueen = 15,
};
inline constexpr EngineMove CAPTURE_FLAG = 0x4000;
inline constexpr EngineMove PROMOTION_FLAG = 0x8000;

constexpr EngineMove make_move_value(Square from, Square to, unsigned kind) {
  return static_cast<EngineMove>(from | (to << 6) | (kind << 12));
}
constexpr Square move_from(EngineMove m) { return m & 63; }
constexpr Square move_to(EngineMove m) { return (m >> 6) & 63; }
constexpr unsigned move_kind(EngineMove m) { return m >> 12; }
constexpr bool is_capture(EngineMove m) { return (m & CAPTURE_FLAG) != 0; }
constexpr bool is_promotion(EngineMove m) { return (m & PROMOTION_FLAG) != 0; }
// The promoted piece type of a promotion.
constexpr PieceType promotion_type(EngineMove m) { return static_cast<PieceType>((move_kind(m) & 3) + 1); }

// Coordinate text: "e2e4", "e7f8q"; castling as the king's move ("e1g1"). 0 reads "a1a1":
// callers without a move print "0000" themselves.
std::string move_to_uci(EngineMove m);

// "e4" for square 28.
std::string square_name(Square s);

}  // namespace korvane
