#pragma once
// The engine's position record: a plain value copied per searched node, its Zobrist key, FEN in
// and out, and making a generated move in place.
#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <type_traits>

#include "types.h"

namespace korvane {

// Castling rights: K, Q, k, q.
inline constexpr uint8_t WHITE_KING_SIDE = 1;
inline constexpr uint8_t WHITE_QUEEN_SIDE = 2;
inline constexpr uint8_t BLACK_KING_SIDE = 4;
inline constexpr uint8_t BLACK_QUEEN_SIDE = 8;

// The ep_square value when there is no en-passant square.
inline constexpr uint8_t NO_SQUARE = 64;

inline constexpr std::string_view START_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

namespace detail {
// SplitMix64 from a fixed seed: the same keys in every build and run.
constexpr std::array<uint64_t, 793> make_zobrist_keys() {
  std::array<uint64_t, 793> keys{};
  uint64_t state = 0x00C0FFEED15EA5E5;
  for (auto& k : keys) {
    state += 0x9E3779B97F4A7C15;
    uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EB;
    k = z ^ (z >> 31);
  }
  return keys;
}
}  // namespace detail

// 768 piece-square keys (colour * 384 + type * 64 + square), 16 castling keys (768 + rights),
// 8 en-passant keys (784 + file), then the side key.
inline constexpr std::array<uint64_t, 793> ZOBRIST_KEYS = detail::make_zobrist_keys();
inline constexpr uint64_t SIDE_KEY = ZOBRIST_KEYS[792];
static_assert(SIDE_KEY == 0x028840F047CFAE07);

constexpr uint64_t piece_key(int color, int type, Square s) { return ZOBRIST_KEYS[color * 384 + type * 64 + s]; }
constexpr uint64_t castling_key(unsigned rights) { return ZOBRIST_KEYS[768 + rights]; }
constexpr uint64_t en_passant_key(int file) { return ZOBRIST_KEYS[784 + file]; }

// The castling rights that survive a move touching each square.
inline constexpr std::array<uint8_t, 64> ENGINE_CASTLING_MASKS = [] {
  std::array<uint8_t, 64> masks{};
  masks.fill(15);
  masks[0] = 13;   // a1
  masks[4] = 12;   // e1
  masks[7] = 14;   // h1
  masks[56] = 7;   // a8
  masks[60] = 3;   // e8
  masks[63] = 11;  // h8
  return masks;
}();

struct EngineBoard {
  uint8_t mailbox[64];     // piece type per square, NO_PIECE when empty
  Bitboard pieces[6];      // per piece type, both colours
  Bitboard colors[2];      // occupancy of White, then Black
  uint64_t key;            // Zobrist key, kept incrementally by make_move
  uint16_t halfmove_clock;
  uint16_t fullmove_number;
  uint8_t castling;        // WHITE_KING_SIDE | ... | BLACK_QUEEN_SIDE
  uint8_t ep_square;       // only set when a pawn of the side to move attacks it
  uint8_t side_to_move;    // 0 White, 1 Black

  // The position, or the Turkish text of the first fault found.
  static std::expected<EngineBoard, std::string> from_fen(std::string_view text);
  static EngineBoard startpos();
  std::string to_fen() const;
  uint64_t compute_key() const;
  // Applies a move generated for this very position; no legality check.
  void make_move(EngineMove m);

  Color us() const { return static_cast<Color>(side_to_move); }
  Bitboard occupancy() const { return colors[White] | colors[Black]; }
  Bitboard pieces_of(Color c, PieceType t) const { return colors[c] & pieces[t]; }
  Square king_square(Color c) const { return lowest_square(pieces_of(c, King)); }
};
// Copied per searched node: no heap parts, no hidden state.
static_assert(std::is_trivially_copyable_v<EngineBoard> && sizeof(EngineBoard) <= 144);

}  // namespace korvane
