#pragma once
// Attack tables, attackers of a square, and the legal move list in its fixed generation order.
#include <array>
#include <cstddef>

#include "chess/position.h"

namespace chess {

// No position that parse_fen accepts can exceed this: a target square is reached from at most
// the first piece on each of its 8 rays and from 8 knight squares (16 origins), of which at most
// 3 pawn moves carry 4 promotions each, over at most 63 targets, plus two castling moves.
inline constexpr size_t MAX_MOVES = 63 * (16 + 3 * 3) + 2;

class MoveList {
 public:
  void push_back(Move m) {
    if (count_ == MAX_MOVES) sys::fatal("assertion failed: move list capacity");
    moves_[count_++] = m;
  }
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  void clear() { count_ = 0; }
  const Move& operator[](size_t i) const { return moves_[i]; }
  const Move* begin() const { return moves_.data(); }
  const Move* end() const { return moves_.data() + count_; }

 private:
  std::array<Move, MAX_MOVES> moves_;
  size_t count_ = 0;
};

enum Direction { N, NE, E, SE, S, SW, W, NW };

namespace detail {

constexpr Bitboard step_mask(int square, std::initializer_list<std::pair<int, int>> steps) {
  Bitboard mask = 0;
  int f = square & 7, r = square >> 3;
  for (auto [df, dr] : steps) {
    int nf = f + df, nr = r + dr;
    if (nf >= 0 && nf < 8 && nr >= 0 && nr < 8) mask |= Bitboard{1} << (nf + 8 * nr);
  }
  return mask;
}

inline constexpr std::pair<int, int> DIRECTION_STEPS[8] = {{0, 1},  {1, 1},   {1, 0},  {1, -1},
                                                             {0, -1}, {-1, -1}, {-1, 0}, {-1, 1}};

}  // namespace detail

inline constexpr std::array<Bitboard, 64> KING_ATTACK_MASKS = [] {
  std::array<Bitboard, 64> t{};
  for (int s = 0; s < 64; ++s)
    t[s] = detail::step_mask(s, {{0, 1}, {1, 1}, {1, 0}, {1, -1}, {0, -1}, {-1, -1}, {-1, 0}, {-1, 1}});
  return t;
}();

inline constexpr std::array<Bitboard, 64> KNIGHT_ATTACK_MASKS = [] {
  std::array<Bitboard, 64> t{};
  for (int s = 0; s < 64; ++s)
    t[s] = detail::step_mask(s, {{1, 2}, {2, 1}, {2, -1}, {1, -2}, {-1, -2}, {-2, -1}, {-2, 1}, {-1, 2}});
  return t;
}();

// White first; the squares a pawn of that colour on the square attacks.
inline constexpr std::array<std::array<Bitboard, 64>, 2> PAWN_ATTACK_MASKS = [] {
  std::array<std::array<Bitboard, 64>, 2> t{};
  for (int s = 0; s < 64; ++s) {
    t[0][s] = detail::step_mask(s, {{-1, 1}, {1, 1}});
    t[1][s] = detail::step_mask(s, {{-1, -1}, {1, -1}});
  }
  return t;
}();

inline constexpr std::array<std::array<Bitboard, 64>, 8> RAY_MASKS = [] {
  std::array<std::array<Bitboard, 64>, 8> t{};
  for (int d = 0; d < 8; ++d)
    for (int s = 0; s < 64; ++s) {
      auto [df, dr] = detail::DIRECTION_STEPS[d];
      int f = (s & 7) + df, r = (s >> 3) + dr;
      for (; f >= 0 && f < 8 && r >= 0 && r < 8; f += df, r += dr) t[d][s] |= Bitboard{1} << (f + 8 * r);
    }
  return t;
}();

Bitboard bishop_attacks(Square s, Bitboard occupied);
Bitboard rook_attacks(Square s, Bitboard occupied);

// The pieces of `by` that attack `s` (the square's own content does not matter).
Bitboard attackers(const Position& pos, Square s, Color by);

// Appends the side to move's pseudo-legal moves in generation order.
void pseudo_legal_moves(const Position& pos, MoveList& list);

// Whether a pseudo-legal move of the side to move leaves its own king unattacked.
bool is_legal(const Position& pos, Move m);

MoveList legal_moves(const Position& pos);

// The squares from which the side to move has a pseudo-legal move of a piece of `kind` onto `to`
// with this promotion: the moves the full generator would list, found directly. Castling is not
// among them.
Bitboard pseudo_legal_origins(const Position& pos, PieceKind kind, Square to, PieceKind promotion);

// Whether the move is in legal_moves(pos), found without building the list.
bool is_legal_move(const Position& pos, Move m);

bool has_legal_move(const Position& pos);

}  // namespace chess
