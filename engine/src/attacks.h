#pragma once
// Attack knowledge and the one legal move generator: leaper tables, slider tables indexed by a bit
// gather of the relevant occupancy, between and line tables, attackers of a square, perft.
#include <array>
#include <atomic>
#include <cstdint>
#if defined(__BMI2__)
#include <immintrin.h>
#endif

#include "board.h"
#include "types.h"

namespace korvane {

namespace detail {
constexpr Bitboard step_targets(Square s, const int (*steps)[2], int count) {
  Bitboard b = 0;
  for (int i = 0; i < count; ++i) {
    const int f = file_of(s) + steps[i][0], r = rank_of(s) + steps[i][1];
    if (f >= 0 && f < 8 && r >= 0 && r < 8) b |= square_bit(r * 8 + f);
  }
  return b;
}
inline constexpr int KING_STEPS[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}};
inline constexpr int KNIGHT_STEPS[8][2] = {{-1, -2}, {1, -2}, {-2, -1}, {2, -1}, {-2, 1}, {2, 1}, {-1, 2}, {1, 2}};
inline constexpr int PAWN_STEPS[2][2][2] = {{{-1, 1}, {1, 1}}, {{-1, -1}, {1, -1}}};
}  // namespace detail

inline constexpr std::array<Bitboard, 64> KING_ATTACKS = [] {
  std::array<Bitboard, 64> t{};
  for (Square s = 0; s < 64; ++s) t[s] = detail::step_targets(s, detail::KING_STEPS, 8);
  return t;
}();
inline constexpr std::array<Bitboard, 64> KNIGHT_ATTACKS = [] {
  std::array<Bitboard, 64> t{};
  for (Square s = 0; s < 64; ++s) t[s] = detail::step_targets(s, detail::KNIGHT_STEPS, 8);
  return t;
}();
// [colour][square]: the squares a pawn of that colour attacks; empty on its last rank.
inline constexpr std::array<std::array<Bitboard, 64>, 2> PAWN_ATTACKS = [] {
  std::array<std::array<Bitboard, 64>, 2> t{};
  for (int c = 0; c < 2; ++c)
    for (Square s = 0; s < 64; ++s) t[c][s] = detail::step_targets(s, detail::PAWN_STEPS[c], 2);
  return t;
}();

// A slider direction as (file step, rank step).
struct Direction {
  int file_step, rank_step;
};
inline constexpr Direction ROOK_DIRECTIONS[4] = {{0, 1}, {1, 0}, {0, -1}, {-1, 0}};
inline constexpr Direction BISHOP_DIRECTIONS[4] = {{1, 1}, {1, -1}, {-1, -1}, {-1, 1}};

// Packs the bits of x under the set bits of mask into the low bits, lowest mask bit first, by
// walking the mask: what a processor without PEXT runs.
constexpr uint64_t gather_software(Bitboard x, Bitboard mask) {
  uint64_t result = 0;
  for (uint64_t k = 0; mask != 0; ++k, mask &= mask - 1)
    result |= static_cast<uint64_t>((x & mask & (0 - mask)) != 0) << k;
  return result;
}

inline uint64_t gather(Bitboard x, Bitboard mask) {
#if defined(__BMI2__)
  return _pext_u64(x, mask);
#else
  return gather_software(x, mask);
#endif
}

inline constexpr size_t SLIDER_TABLE_SIZE = 107'648;

struct AttackTables {
  Bitboard slider_attacks[SLIDER_TABLE_SIZE];
  Bitboard between[64 * 64];  // squares strictly between a and b on a shared line
  Bitboard line[64 * 64];     // the whole shared line through a and b, edge to edge
  Bitboard rook_masks[64];
  uint64_t rook_offsets[64];
  Bitboard bishop_masks[64];
  uint64_t bishop_offsets[64];

  Bitboard rook_attacks(Square s, Bitboard occupancy) const {
    return slider_attacks[rook_offsets[s] + gather(occupancy, rook_masks[s])];
  }
  Bitboard bishop_attacks(Square s, Bitboard occupancy) const {
    return slider_attacks[bishop_offsets[s] + gather(occupancy, bishop_masks[s])];
  }
  // On an empty board the gathered index is 0: no gather needed.
  Bitboard rook_rays(Square s) const { return slider_attacks[rook_offsets[s]]; }
  Bitboard bishop_rays(Square s) const { return slider_attacks[bishop_offsets[s]]; }
};

// The relevant-occupancy mask: each ray of the square without its last square on the edge.
Bitboard slider_mask(Square s, const Direction (&directions)[4]);
// Appends the square's block to slider_attacks at `used` and returns its offset; `used` grows by
// the block's size.
uint64_t fill_slider_table(AttackTables& tables, size_t& used, Square s, const Direction (&directions)[4]);
void init_attack_tables(AttackTables& tables);

namespace detail {
extern AttackTables attack_tables_storage;
extern std::atomic<bool> attack_tables_ready;
void build_attack_tables();
}  // namespace detail

// The process-wide tables, built on first use; afterwards every lookup reads them without locking.
inline const AttackTables& attack_tables() {
  if (!detail::attack_tables_ready.load(std::memory_order_acquire)) [[unlikely]]
    detail::build_attack_tables();
  return detail::attack_tables_storage;
}

inline Bitboard rook_attacks(Square s, Bitboard occupancy) { return attack_tables().rook_attacks(s, occupancy); }
inline Bitboard bishop_attacks(Square s, Bitboard occupancy) { return attack_tables().bishop_attacks(s, occupancy); }
inline Bitboard between(Square a, Square b) { return attack_tables().between[a * 64 + b]; }
inline Bitboard line(Square a, Square b) { return attack_tables().line[a * 64 + b]; }

// Every piece of either colour attacking the square when the board's occupancy is taken to be the
// given one. The piece sets are not masked with it: callers that remove pieces mask the result.
inline Bitboard attackers_to(const EngineBoard& b, Square s, Bitboard occupancy) {
  const AttackTables& t = attack_tables();
  return ((b.pieces[Rook] | b.pieces[Queen]) & t.rook_attacks(s, occupancy)) |
         ((b.pieces[Bishop] | b.pieces[Queen]) & t.bishop_attacks(s, occupancy)) |
         (b.pieces[King] & KING_ATTACKS[s]) | (b.pieces[Knight] & KNIGHT_ATTACKS[s]) |
         (b.pieces_of(White, Pawn) & PAWN_ATTACKS[Black][s]) | (b.pieces_of(Black, Pawn) & PAWN_ATTACKS[White][s]);
}

// The legal moves of a position in generation order; a value, no allocation.
struct EngineMoveList {
  EngineMove moves[256];
  uint64_t count = 0;

  const EngineMove* begin() const { return moves; }
  const EngineMove* end() const { return moves + count; }
  uint64_t size() const { return count; }
};

// All legal moves of the side to move: king moves, knights, bishops, rooks, queens, pawns (per
// pawn: push or its promotions, double push, captures, en passant), king-side then queen-side
// castling; within a kind by ascending from square, then ascending target. Callers rely on this order.
EngineMoveList generate_legal_moves(const EngineBoard& b);

// Leaf count of the legal move tree; depth 0 counts 1.
uint64_t perft_count(const EngineBoard& b, uint32_t depth);

}  // namespace korvane
