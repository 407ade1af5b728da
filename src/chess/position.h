#pragma once
// The Position record, the one operation that changes it (make) and its Zobrist key.
#include <array>
#include <optional>

#include "chess/types.h"

namespace chess {

struct Position {
  std::array<Piece, 64> board;
  std::array<Bitboard, 2> by_color;
  std::array<Bitboard, 6> by_kind;
  uint64_t key;
  uint32_t halfmove_clock;
  uint32_t fullmove_number;
  CastlingRights castling;
  // Present only while the side to move has a legal en-passant capture onto it.
  std::optional<Square> en_passant;
  Color side_to_move;

  Bitboard occupied() const { return by_color[0] | by_color[1]; }
  Bitboard pieces(Color c, PieceKind k) const { return by_color[index(c)] & by_kind[index(k)]; }
};

// An empty board with White to move, no rights, clocks 0 and 1, key of that position.
Position empty_position();

// Puts a piece on an empty square, or removes one, keeping cells, bitboards and key together.
void put_piece(Position& pos, Square s, Piece p);
void remove_piece(Position& pos, Square s);

// The square of a colour's king ("assertion failed: index < 64" when it has none).
Square king_square(const Position& pos, Color c);

// Changes the position to the one after a legal move.
void make(Position& pos, Move m);

uint64_t zobrist_key(const Position& pos);

namespace zobrist {

inline constexpr uint64_t SEED = 0x0C4E55C11E550001;

constexpr uint64_t splitmix64(uint64_t& state) {
  state += 0x9E3779B97F4A7C15;
  uint64_t z = state;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EB;
  return z ^ (z >> 31);
}

// The first 793 outputs of SplitMix64 from SEED: 768 piece-square keys, 16 castling keys,
// 8 en-passant file keys, then the Black-to-move key.
inline constexpr std::array<uint64_t, 793> OUTPUTS = [] {
  std::array<uint64_t, 793> keys{};
  uint64_t state = SEED;
  for (auto& k : keys) k = splitmix64(state);
  return keys;
}();

}  // namespace zobrist

inline constexpr std::array<uint64_t, 792> ZOBRIST_TABLE = [] {
  std::array<uint64_t, 792> table{};
  for (size_t i = 0; i < table.size(); ++i) table[i] = zobrist::OUTPUTS[i];
  return table;
}();
inline constexpr uint64_t BLACK_TO_MOVE_KEY = zobrist::OUTPUTS[792];

namespace zobrist {

constexpr uint64_t piece_key(Piece p, Square s) {
  return ZOBRIST_TABLE[index(p.color) * 384 + index(p.kind) * 64 + s];
}
constexpr uint64_t castling_key(CastlingRights c) { return ZOBRIST_TABLE[768 + c]; }
constexpr uint64_t en_passant_key(Square s) { return ZOBRIST_TABLE[784 + file_of(s)]; }

}  // namespace zobrist

// Rights kept when a move starts or ends on a square.
inline constexpr std::array<CastlingRights, 64> CASTLING_MASKS = [] {
  std::array<CastlingRights, 64> masks{};
  masks.fill(15);
  masks[0] = 13;   // a1
  masks[4] = 12;   // e1
  masks[7] = 14;   // h1
  masks[56] = 7;   // a8
  masks[60] = 3;   // e8
  masks[63] = 11;  // h8
  return masks;
}();

}  // namespace chess
