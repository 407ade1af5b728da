/*
 * Generates moves and tests attacks with bitboards in which a square's index is file plus 8 times
 * rank. Sliding attacks come from precomputed rays cut off at the nearest blocker, and attackers
 * looks outward from the target square using each piece's pattern. pseudo_legal_moves builds the
 * full list in a fixed order. legal_moves and has_legal_move filter that list through is_legal,
 * which reuses one KingSafety per position and makes a move on a copy only when a cheaper test
 * cannot settle it. is_legal_move checks a single move by reverse lookup through
 * pseudo_legal_origins instead of building the list, except for castling.
 */
#include "chess/movegen.h"

#include <algorithm>
#include <bit>

namespace chess {

namespace {

// Directions whose rays grow towards higher squares find their first blocker with the lowest
// set bit, the others with the highest.
constexpr bool ascending(Direction d) { return d == N || d == NE || d == E || d == NW; }

// The ray from s stops at its first blocker, which stays included so that captures are found.
// Example: a rook on a1 going N with a4 and a7 occupied finds a4 as the lowest blocker; removing
// a4's own ray leaves a2, a3 and a4.
inline Bitboard ray_attacks(Square s, Bitboard occupied, Direction d) {
  Bitboard ray = RAY_MASKS[d][s];
  Bitboard blockers = ray & occupied;
  if (blockers == 0) return ray;
  int first = ascending(d) ? std::countr_zero(blockers) : 63 - std::countl_zero(blockers);
  return ray ^ RAY_MASKS[d][first];
}

// Requires b to be non-zero. Returns the lowest set square and clears that bit.
inline Square pop_lowest(Bitboard& b) {
  Square s = static_cast<Square>(std::countr_zero(b));
  b &= b - 1;
  return s;
}

// Fixes the order in which the four promotion moves of one pawn step are listed.
constexpr PieceKind PROMOTION_ORDER[4] = {PieceKind::Queen, PieceKind::Rook, PieceKind::Bishop,
                                          PieceKind::Knight};

inline void add_pawn_move(MoveList& list, Square from, Square to, int last_rank) {
  if (rank_of(to) == last_rank) {
    for (PieceKind k : PROMOTION_ORDER) list.push_back(Move{k, from, to});
  } else {
    list.push_back(Move{NO_PROMOTION, from, to});
  }
}

// Every square on a line (rank, file or diagonal) through a square.
constexpr std::array<Bitboard, 64> QUEEN_LINES = [] {
  // The square itself is never included, since each ray starts one step away.
  std::array<Bitboard, 64> t{};
  for (int s = 0; s < 64; ++s)
    for (int d = 0; d < 8; ++d) t[s] |= RAY_MASKS[d][s];
  return t;
}();

// The mover's colour is read from pos because make has already flipped the side to move in the
// copy.
bool legal_after_make(const Position& pos, Move m) {
  Position after = pos;
  make(after, m);
  Color mover = pos.side_to_move;
  return attackers(after, king_square(after, mover), opponent(mover)) == 0;
}

// What the legality test needs of a position, found once for all its moves.
struct KingSafety {
  Bitboard king_lines;
  bool in_check;
};

// Found once per position, so filtering a whole list does not recompute the king's lines and check
// status for every move.
KingSafety king_safety(const Position& pos) {
  const Square king = king_square(pos, pos.side_to_move);
  return {QUEEN_LINES[king], attackers(pos, king, opponent(pos.side_to_move)) != 0};
}

// Out of check, a move of a piece other than the king can expose the king only by leaving a
// line through it; en passant also empties the captured pawn's square, so it is made in full.
bool is_legal(const Position& pos, Move m, const KingSafety& safety) {
  const Piece mover = pos.board[m.from];
  // A king move, any move made while in check and any move from a square on a king line all take
  // the full make-and-test path.
  if (!safety.in_check && mover.kind != PieceKind::King && !(safety.king_lines & bit(m.from))) {
    const bool en_passant = mover.kind == PieceKind::Pawn && pos.en_passant && m.to == *pos.en_passant;
    if (!en_passant) return true;
  }
  return legal_after_make(pos, m);
}

}  // namespace

bool is_legal(const Position& pos, Move m) { return is_legal(pos, m, king_safety(pos)); }

Bitboard bishop_attacks(Square s, Bitboard occupied) {
  return ray_attacks(s, occupied, NE) | ray_attacks(s, occupied, SE) | ray_attacks(s, occupied, SW) |
         ray_attacks(s, occupied, NW);
}

Bitboard rook_attacks(Square s, Bitboard occupied) {
  return ray_attacks(s, occupied, N) | ray_attacks(s, occupied, E) | ray_attacks(s, occupied, S) |
         ray_attacks(s, occupied, W);
}

namespace {

// Squares a knight, bishop, rook, queen or king on `s` attacks.
Bitboard piece_attacks(PieceKind kind, Square s, Bitboard occupied) {
  switch (kind) {
    case PieceKind::Knight: return KNIGHT_ATTACK_MASKS[s];
    case PieceKind::Bishop: return bishop_attacks(s, occupied);
    case PieceKind::Rook: return rook_attacks(s, occupied);
    case PieceKind::Queen: return bishop_attacks(s, occupied) | rook_attacks(s, occupied);
    default: return KING_ATTACK_MASKS[s];
  }
}

}  // namespace

// Looks outward from s. A bishop or queen attacks s exactly when s, moving as a bishop, would
// reach it, and the same holds for the other kinds. A pawn of `by` attacks s when it stands where
// a pawn of the other colour on s would attack. Pieces of both colours are gathered, then masked
// down to `by`.
Bitboard attackers(const Position& pos, Square s, Color by) {
  Bitboard occupied = pos.occupied();
  Bitboard queens = pos.by_kind[index(PieceKind::Queen)];
  Bitboard result = (bishop_attacks(s, occupied) & (pos.by_kind[index(PieceKind::Bishop)] | queens)) |
                    (rook_attacks(s, occupied) & (pos.by_kind[index(PieceKind::Rook)] | queens)) |
                    (KNIGHT_ATTACK_MASKS[s] & pos.by_kind[index(PieceKind::Knight)]) |
                    (KING_ATTACK_MASKS[s] & pos.by_kind[index(PieceKind::King)]) |
                    (PAWN_ATTACK_MASKS[index(opponent(by))][s] & pos.by_kind[index(PieceKind::Pawn)]);
  return result & pos.by_color[index(by)];
}

void pseudo_legal_moves(const Position& pos, MoveList& list) {
  const Color us = pos.side_to_move;
  const Color them = opponent(us);
  const Bitboard own = pos.by_color[index(us)];
  const Bitboard enemy = pos.by_color[index(them)];
  const Bitboard all = own | enemy;
  // Pawn pushes rely on no pawn standing on its last rank, so from plus forward stays on the
  // board.
  const int forward = us == Color::White ? 8 : -8;
  const int last_rank = us == Color::White ? 7 : 0;
  const int start_rank = us == Color::White ? 1 : 6;

  Bitboard capture_targets = enemy;
  // The en-passant square is empty, so it is added by hand, and only for pawn captures.
  if (pos.en_passant) capture_targets |= bit(*pos.en_passant);

  for (Bitboard pawns = pos.pieces(us, PieceKind::Pawn); pawns;) {
    Square from = pop_lowest(pawns);
    Square one = static_cast<Square>(from + forward);
    // The double step is tried only when the single-step square is empty, so a pawn never jumps
    // over a piece.
    if (!(all & bit(one))) {
      add_pawn_move(list, from, one, last_rank);
      Square two = static_cast<Square>(one + forward);
      if (rank_of(from) == start_rank && !(all & bit(two))) list.push_back(Move{NO_PROMOTION, from, two});
    }
    for (Bitboard targets = PAWN_ATTACK_MASKS[index(us)][from] & capture_targets; targets;)
      add_pawn_move(list, from, pop_lowest(targets), last_rank);
  }

  // After pawns, moves are generated in this order of kinds, each kind by ascending origin square
  // and each piece's targets ascending.
  for (PieceKind kind : {PieceKind::Knight, PieceKind::Bishop, PieceKind::Rook, PieceKind::Queen, PieceKind::King}) {
    for (Bitboard pieces = pos.pieces(us, kind); pieces;) {
      Square from = pop_lowest(pieces);
      for (Bitboard targets = piece_attacks(kind, from, all) & ~own; targets;) list.push_back(Move{NO_PROMOTION, from, pop_lowest(targets)});
    }
  }

  const int back = us == Color::White ? 0 : 7;
  // Gives the back-rank square of a file for the mover. For Black, back is 7, so sq(6) is 62.
  const auto sq = [back](int file) { return static_cast<Square>(file + 8 * back); };
  const CastlingRights king_side = us == Color::White ? WHITE_KING_SIDE : BLACK_KING_SIDE;
  const CastlingRights queen_side = us == Color::White ? WHITE_QUEEN_SIDE : BLACK_QUEEN_SIDE;
  const auto attacked = [&](int file) { return attackers(pos, sq(file), them) != 0; };
  // King side needs files 5 and 6 empty and files 4 to 6 unattacked, so the king neither castles
  // out of, through nor into check. The right alone stands for the king and rook being on their
  // home squares.
  if ((pos.castling & king_side) && !(all & (bit(sq(5)) | bit(sq(6)))) && !attacked(4) && !attacked(5) &&
      !attacked(6))
    list.push_back(Move{NO_PROMOTION, sq(4), sq(6)});
  // Queen side needs files 1 to 3 empty but only files 2 to 4 unattacked, since the king never
  // crosses file 1.
  if ((pos.castling & queen_side) && !(all & (bit(sq(1)) | bit(sq(2)) | bit(sq(3)))) && !attacked(4) &&
      !attacked(3) && !attacked(2))
    list.push_back(Move{NO_PROMOTION, sq(4), sq(2)});
}

Bitboard pseudo_legal_origins(const Position& pos, PieceKind kind, Square to, PieceKind promotion) {
  const Color us = pos.side_to_move;
  const Bitboard all = pos.occupied();
  // No move can land on a piece of the mover's own colour.
  if (pos.by_color[index(us)] & bit(to)) return 0;
  if (kind != PieceKind::Pawn) {
    // Only pawns promote.
    if (promotion != NO_PROMOTION) return 0;
    // These pieces move alike both ways: what reaches `to` is what `to` would attack.
    return piece_attacks(kind, to, all) & pos.pieces(us, kind);
  }
  const int last_rank = us == Color::White ? 7 : 0;
  // A pawn move onto the last rank must name a promotion, and any other pawn move must not.
  if ((rank_of(to) == last_rank) != (promotion != NO_PROMOTION)) return 0;
  const Bitboard pawns = pos.pieces(us, PieceKind::Pawn);
  Bitboard origins = 0;
  Bitboard capture_targets = pos.by_color[index(opponent(us))];
  if (pos.en_passant) capture_targets |= bit(*pos.en_passant);
  // Capturing pawns stand where a pawn of the opponent's colour on `to` would attack, the same
  // reversal that attackers uses.
  if (capture_targets & bit(to)) origins |= PAWN_ATTACK_MASKS[index(opponent(us))][to] & pawns;
  const int back = us == Color::White ? -1 : 1;  // one rank towards the pawn's own side
  const int one_rank = rank_of(to) + back;
  // Pushes need an empty target. one_rank is the rank one step back, which falls off the board for
  // a target on the pawn's own back rank.
  if (!(all & bit(to)) && one_rank >= 0 && one_rank < 8) {
    const Square one = make_square(file_of(to), one_rank);
    if (pawns & bit(one)) {
      origins |= bit(one);
    } else if (!(all & bit(one)) && one_rank + back == (us == Color::White ? 1 : 6)) {
      const Square two = make_square(file_of(to), one_rank + back);
      origins |= pawns & bit(two);
    }
  }
  return origins;
}

bool is_legal_move(const Position& pos, Move m) {
  const Piece mover = pos.board[m.from];
  if (mover.empty() || mover.color != pos.side_to_move) return false;
  // A king moving two files is castling, which the reverse lookup does not cover, so it is matched
  // against the full pseudo-legal list.
  if (mover.kind == PieceKind::King && (file_of(m.from) - file_of(m.to) == 2 || file_of(m.to) - file_of(m.from) == 2)) {
    MoveList moves;
    pseudo_legal_moves(pos, moves);
    return std::ranges::find(moves, m) != moves.end() && is_legal(pos, m);
  }
  // The piece kind comes from the board, so a move is accepted only if its origin is among the
  // squares that piece could move from.
  return (pseudo_legal_origins(pos, mover.kind, m.to, m.promotion) & bit(m.from)) && is_legal(pos, m);
}

MoveList legal_moves(const Position& pos) {
  MoveList candidates;
  pseudo_legal_moves(pos, candidates);
  MoveList legal;
  const KingSafety safety = king_safety(pos);
  for (Move m : candidates)
    if (is_legal(pos, m, safety)) legal.push_back(m);
  return legal;
}

bool has_legal_move(const Position& pos) {
  MoveList candidates;
  pseudo_legal_moves(pos, candidates);
  const KingSafety safety = king_safety(pos);
  for (Move m : candidates)
    if (is_legal(pos, m, safety)) return true;
  return false;
}

}  // namespace chess
