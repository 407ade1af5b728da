/*
 * Builds the process-wide attack tables once and generates a position's legal moves from them.
 * build_attack_tables runs init_attack_tables under a once-flag, and only then sets the ready flag
 * that attack_tables() checks. init_attack_tables lays out slider_attacks as consecutive blocks, a
 * rook block then a bishop block per square, each indexed by gathering the occupancy under that
 * square's mask. It derives the between and line tables from the same rays. generate finds
 * checkers and king moves first and returns on double check; it then limits every other piece to
 * the check target and its pin line, with castling last.
 */
#include "attacks.h"

#include <mutex>

#include "os.h"

namespace korvane {

namespace detail {
AttackTables attack_tables_storage;
// Stored with release order only after init_attack_tables has returned, so a thread whose acquire
// load in attack_tables() sees true also sees the filled storage.
std::atomic<bool> attack_tables_ready{false};

void build_attack_tables() {
  static std::once_flag once;
  std::call_once(once, [] {
    init_attack_tables(attack_tables_storage);
    attack_tables_ready.store(true, std::memory_order_release);
  });
}
}  // namespace detail

namespace {

bool on_board(int file, int rank) { return file >= 0 && file < 8 && rank >= 0 && rank < 8; }

// Along each direction every square up to and including the first blocker, or to the edge.
Bitboard ray_attacks(Square s, Bitboard blockers, const Direction (&directions)[4]) {
  Bitboard attacks = 0;
  for (const Direction& d : directions) {
    int f = file_of(s) + d.file_step, r = rank_of(s) + d.rank_step;
    for (; on_board(f, r); f += d.file_step, r += d.rank_step) {
      attacks |= square_bit(r * 8 + f);
      // The blocker's own square is added before stopping, so a blocker of either colour stays a
      // capture target: with rooks on a1 and a4, the north ray from a1 gives a2, a3, a4.
      if (blockers & square_bit(r * 8 + f)) break;
    }
  }
  return attacks;
}

}  // namespace

// For a rook on a1 this gives a2 through a7 and b1 through g1, 12 squares, so that square's rook
// block in slider_attacks has 4096 entries.
Bitboard slider_mask(Square s, const Direction (&directions)[4]) {
  Bitboard mask = 0;
  for (const Direction& d : directions) {
    int f = file_of(s) + d.file_step, r = rank_of(s) + d.rank_step;
    // Stop before the edge square: nothing lies behind it, so it never changes the attacks.
    for (; on_board(f + d.file_step, r + d.rank_step); f += d.file_step, r += d.rank_step)
      mask |= square_bit(r * 8 + f);
  }
  return mask;
}

uint64_t fill_slider_table(AttackTables& tables, size_t& used, Square s, const Direction (&directions)[4]) {
  const Bitboard mask = slider_mask(s, directions);
  const uint64_t offset = used;
  const size_t block = size_t{1} << count_squares(mask);
  if (used + block > SLIDER_TABLE_SIZE) fatal("kaydırmalı taş tablosu taştı");
  used += block;
  Bitboard subset = 0;
  do {
    tables.slider_attacks[offset + gather(subset, mask)] = ray_attacks(s, subset, directions);
    // Adds one within the masked bits only, visiting every subset after starting at 0 and wrapping
    // back to 0 after the full mask, which ends the loop. With mask bits b1 and b3 the order is 0,
    // b1, b3, b1|b3, gathered to indices 0, 1, 2, 3.
    subset = (subset - mask) & mask;
  } while (subset != 0);
  return offset;
}

void init_attack_tables(AttackTables& t) {
  size_t used = 0;
  for (Square s = 0; s < 64; ++s) {
    t.rook_masks[s] = slider_mask(s, ROOK_DIRECTIONS);
    t.rook_offsets[s] = fill_slider_table(t, used, s, ROOK_DIRECTIONS);
    t.bishop_masks[s] = slider_mask(s, BISHOP_DIRECTIONS);
    t.bishop_offsets[s] = fill_slider_table(t, used, s, BISHOP_DIRECTIONS);
  }
  if (used != SLIDER_TABLE_SIZE) fatal("kaydırmalı taş tablosu eksik dolduruldu");
  for (Square a = 0; a < 64; ++a) {
    for (Square b = 0; b < 64; ++b) {
      t.between[a * 64 + b] = 0;
      t.line[a * 64 + b] = 0;
      if (a == b) continue;
      for (const auto* dirs : {&ROOK_DIRECTIONS, &BISHOP_DIRECTIONS}) {
        // b lies on an empty-board ray from a only when both share a rank, file or diagonal; the
        // rook and bishop sets never both match, and pairs on no shared line keep 0.
        if (!(ray_attacks(a, 0, *dirs) & square_bit(b))) continue;
        // The ray from a stopped at b meets the ray from b stopped at a only strictly between
        // them. For a1 and a4 the first holds a2 to a4 plus rank 1, and the second a3 to a1, a5 to
        // a8 plus rank 4, leaving a2 and a3; adjacent squares give 0.
        t.between[a * 64 + b] = ray_attacks(a, square_bit(b), *dirs) & ray_attacks(b, square_bit(a), *dirs);
        t.line[a * 64 + b] = (ray_attacks(a, 0, *dirs) & ray_attacks(b, 0, *dirs)) | square_bit(a) | square_bit(b);
      }
    }
  }
}

namespace {

constexpr Bitboard RANK_1 = 0xFF;
constexpr Bitboard RANK_2 = RANK_1 << 8;
constexpr Bitboard RANK_7 = RANK_1 << 48;
constexpr Bitboard RANK_8 = RANK_1 << 56;

struct MoveWriter {
  EngineMoveList& list;
  void add(Square from, Square to, unsigned kind) {
    if (list.count >= 256) [[unlikely]]
      fatal("hamle listesi 256 hamleden fazlasını alamaz");
    list.moves[list.count++] = make_move_value(from, to, kind);
  }
  // Queen, rook, bishop, knight: the order the search and data generation see.
  void add_promotions(Square from, Square to, unsigned capture) {
    for (unsigned kind : {PromoteQueen, PromoteRook, PromoteBishop, PromoteKnight}) add(from, to, kind | capture);
  }
  // One move per target, in ascending square order; captures where `theirs` stands.
  void add_targets(Square from, Bitboard targets, Bitboard theirs) {
    while (targets) {
      const Square to = pop_lowest(targets);
      add(from, to, (theirs & square_bit(to)) ? Capture : Quiet);
    }
  }
};

// Is the square attacked by the pieces in `theirs`, with the given occupancy? Cheap tests first.
inline bool attacked(const AttackTables& t, const EngineBoard& b, Square s, Bitboard occupancy, Color them,
                     Bitboard theirs) {
  if (KNIGHT_ATTACKS[s] & b.pieces[Knight] & theirs) return true;
  // A pawn of `them` attacks s exactly where a pawn of the other colour standing on s would
  // attack, so the table is read from s with the colour swapped.
  if (PAWN_ATTACKS[opponent(them)][s] & b.pieces[Pawn] & theirs) return true;
  if (KING_ATTACKS[s] & b.pieces[King] & theirs) return true;
  // The empty-board rays rule out most sliders before any gather.
  const Bitboard diagonal = (b.pieces[Bishop] | b.pieces[Queen]) & theirs;
  if ((t.bishop_rays(s) & diagonal) && (t.bishop_attacks(s, occupancy) & diagonal)) return true;
  const Bitboard straight = (b.pieces[Rook] | b.pieces[Queen]) & theirs;
  return (t.rook_rays(s) & straight) && (t.rook_attacks(s, occupancy) & straight);
}

void generate(const EngineBoard& b, EngineMoveList& list) {
  const AttackTables& t = attack_tables();
  MoveWriter out{list};
  const Color us = b.us(), them = opponent(us);
  const Bitboard ours = b.colors[us], theirs = b.colors[them], occ = ours | theirs;
  const Bitboard our_king = b.pieces[King] & ours;
  if (!our_king) [[unlikely]]
    fatal("hamle sırasındaki tarafın şahı olmalı");
  const Square ksq = lowest_square(our_king);
  const Bitboard their_diagonal = (b.pieces[Bishop] | b.pieces[Queen]) & theirs;
  const Bitboard their_straight = (b.pieces[Rook] | b.pieces[Queen]) & theirs;

  // Sliders on the king's empty-board rays: the candidate checkers and pinners.
  const Bitboard snipers = (t.bishop_rays(ksq) & their_diagonal) | (t.rook_rays(ksq) & their_straight);
  Bitboard checkers = ((KNIGHT_ATTACKS[ksq] & b.pieces[Knight]) | (PAWN_ATTACKS[us][ksq] & b.pieces[Pawn])) & theirs;
  if (snipers)
    checkers |= (t.rook_attacks(ksq, occ) & their_straight) | (t.bishop_attacks(ksq, occ) & their_diagonal);

  // King moves, judged without the king on its square so that a checking slider also covers the
  // square behind it.
  {
    const Bitboard occ_without_king = occ ^ our_king;
    Bitboard targets = KING_ATTACKS[ksq] & ~ours;
    while (targets) {
      const Square to = pop_lowest(targets);
      if (!attacked(t, b, to, occ_without_king, them, theirs)) out.add(ksq, to, (theirs & square_bit(to)) ? Capture : Quiet);
    }
  }
  // Clearing the lowest bit leaves a bit set only with two or more checkers; then only the king
  // moves already added can answer, so they are the whole list.
  if (checkers & (checkers - 1)) return;

  // With one checker, other pieces may only take it or block between it and the king. For a knight
  // or adjacent checker, between is 0, leaving just its square; without check every square is
  // allowed.
  const Bitboard target = checkers ? checkers | t.between[ksq * 64 + lowest_square(checkers)] : ~Bitboard{0};

  Bitboard pinned = 0;
  {
    for (Bitboard candidates = snipers; candidates;) {
      const Bitboard blockers = t.between[ksq * 64 + pop_lowest(candidates)] & occ;
      // Exactly one occupied square between the king and a sniper pins it if it is ours; none
      // means that sniper gives check, and two or more pin nothing.
      if (blockers && !(blockers & (blockers - 1))) pinned |= blockers & ours;
    }
  }

  const Bitboard movable = target & ~ours;
  // A pinned knight never stays on its pin line, so it has no moves.
  for (Bitboard knights = b.pieces[Knight] & ours & ~pinned; knights;) {
    const Square from = pop_lowest(knights);
    out.add_targets(from, KNIGHT_ATTACKS[from] & movable, theirs);
  }
  for (Bitboard bishops = b.pieces[Bishop] & ours; bishops;) {
    const Square from = pop_lowest(bishops);
    Bitboard to = t.bishop_attacks(from, occ) & movable;
    // A pinned piece keeps only targets on the line through king and itself, which includes the
    // pinner; a bishop pinned on a file keeps none.
    if (pinned & square_bit(from)) to &= t.line[ksq * 64 + from];
    out.add_targets(from, to, theirs);
  }
  for (Bitboard rooks = b.pieces[Rook] & ours; rooks;) {
    const Square from = pop_lowest(rooks);
    Bitboard to = t.rook_attacks(from, occ) & movable;
    if (pinned & square_bit(from)) to &= t.line[ksq * 64 + from];
    out.add_targets(from, to, theirs);
  }
  for (Bitboard queens = b.pieces[Queen] & ours; queens;) {
    const Square from = pop_lowest(queens);
    Bitboard to = (t.rook_attacks(from, occ) | t.bishop_attacks(from, occ)) & movable;
    if (pinned & square_bit(from)) to &= t.line[ksq * 64 + from];
    out.add_targets(from, to, theirs);
  }

  const int forward = us == White ? 8 : -8;
  const Bitboard promotion_rank = us == White ? RANK_8 : RANK_1;
  const Bitboard start_rank = us == White ? RANK_2 : RANK_7;
  for (Bitboard pawns = b.pieces[Pawn] & ours; pawns;) {
    const Square from = pop_lowest(pawns);
    Bitboard allowed = target;
    if (pinned & square_bit(from)) allowed &= t.line[ksq * 64 + from];
    const Square one = from + forward;
    if (!(occ & square_bit(one))) {
      if (allowed & square_bit(one)) {
        if (promotion_rank & square_bit(one)) {
          out.add_promotions(from, one, 0);
        } else {
          out.add(from, one, Quiet);
        }
      }
      const Square two = one + forward;
      // The start-rank test runs first, so `two` is only used for a pawn on its start rank, where
      // it lies on the board; the single step was already found empty above.
      if ((start_rank & square_bit(from)) && !(occ & square_bit(two)) && (allowed & square_bit(two)))
        out.add(from, two, DoublePush);
    }
    for (Bitboard caps = PAWN_ATTACKS[us][from] & theirs & allowed; caps;) {
      const Square to = pop_lowest(caps);
      if (promotion_rank & square_bit(to)) {
        out.add_promotions(from, to, Capture);
      } else {
        out.add(from, to, Capture);
      }
    }
    if (b.ep_square != NO_SQUARE && (PAWN_ATTACKS[us][from] & square_bit(b.ep_square))) {
      // The full king-safety test covers evasions (taking the checker or blocking with the
      // arriving pawn) and every pin, the rank pin through both pawns included.
      const Square ep = b.ep_square, captured = ep ^ 8;
      // The mover and the taken pawn leave and the en-passant square fills; the taken pawn stands
      // on the mover's rank at ep ^ 8, so for ep e6 (44) that is e5 (36).
      const Bitboard after = (occ ^ square_bit(from) ^ square_bit(captured)) | square_bit(ep);
      // Sliders are recomputed on the new occupancy, and a knight check stays unanswered. A pawn
      // check counts only when it is not from the pawn being taken, so `allowed` is not used for
      // this move.
      const bool safe = !(t.bishop_attacks(ksq, after) & their_diagonal) &&
                        !(t.rook_attacks(ksq, after) & their_straight) &&
                        !(KNIGHT_ATTACKS[ksq] & b.pieces[Knight] & theirs) &&
                        !(PAWN_ATTACKS[us][ksq] & b.pieces[Pawn] & theirs & ~square_bit(captured));
      if (safe) out.add(from, ep, EnPassant);
    }
  }

  if (checkers) return;
  const uint8_t king_side = us == White ? WHITE_KING_SIDE : BLACK_KING_SIDE;
  const uint8_t queen_side = us == White ? WHITE_QUEEN_SIDE : BLACK_QUEEN_SIDE;
  if ((b.castling & king_side) && !(occ & (square_bit(ksq + 1) | square_bit(ksq + 2))) &&
      !attacked(t, b, ksq + 1, occ, them, theirs) && !attacked(t, b, ksq + 2, occ, them, theirs))
    out.add(ksq, ksq + 2, KingCastle);
  // Three empty squares are needed for the rook's path, but only the two the king crosses are
  // tested for attack; the rook's presence rests on the castling rights, which make_move drops
  // once king or rook leaves or is taken at home.
  if ((b.castling & queen_side) && !(occ & (square_bit(ksq - 1) | square_bit(ksq - 2) | square_bit(ksq - 3))) &&
      !attacked(t, b, ksq - 1, occ, them, theirs) && !attacked(t, b, ksq - 2, occ, them, theirs))
    out.add(ksq, ksq - 2, QueenCastle);
}

}  // namespace

EngineMoveList generate_legal_moves(const EngineBoard& b) {
  EngineMoveList list;
  generate(b, list);
  return list;
}

uint64_t perft_count(const EngineBoard& b, uint32_t depth) {
  if (depth == 0) return 1;
  const EngineMoveList list = generate_legal_moves(b);
  if (depth == 1) return list.count;
  uint64_t nodes = 0;
  for (const EngineMove m : list) {
    // make_move has no undo, so each move is made on a copy and b is left unchanged for the next
    // one.
    EngineBoard child = b;
    child.make_move(m);
    nodes += perft_count(child, depth - 1);
  }
  return nodes;
}

}  // namespace korvane
