/*
 * Decides whether a move wins at least `threshold` in the exchange on its target square. It
 * replays captures there, each side using its least valuable attacker, and keeps a running balance
 * seen from the side about to capture.
 */
#include "see.h"

#include "attacks.h"
#include "os.h"

namespace korvane {

bool see_ge(const EngineBoard& b, EngineMove m, int32_t threshold) {
  const unsigned kind = move_kind(m);
  if (kind == KingCastle || kind == QueenCastle) return true;
  const Square from = move_from(m), to = move_to(m);
  if (b.mailbox[from] == NO_PIECE) [[unlikely]]
    fatal("çıkış karesinde taş olmalı");
  int next = b.mailbox[from];

  // The en passant target square is empty, so the captured value is fixed at 100.
  const int32_t gain = kind == EnPassant ? 100 : b.mailbox[to] == NO_PIECE ? 0 : PIECE_VALUES[b.mailbox[to]];
  int32_t balance = gain - threshold;
  if (is_promotion(m)) {
    next = promotion_type(m);
    balance += PIECE_VALUES[next] - 100;
  }
  if (balance < 0) return false;
  // If the balance stays non-negative even after losing the moved piece, no recapture can hurt.
  balance -= PIECE_VALUES[next];
  if (balance >= 0) return true;

  const AttackTables& t = attack_tables();
  Bitboard occ = (b.occupancy() ^ square_bit(from)) | square_bit(to);
  // The captured en passant pawn stands on the square behind the target.
  if (kind == EnPassant) occ ^= square_bit(to ^ 8);
  Bitboard attackers = attackers_to(b, to, occ) & occ;
  const Bitboard diagonal = b.pieces[Bishop] | b.pieces[Queen];
  const Bitboard straight = b.pieces[Rook] | b.pieces[Queen];
  const Color side = b.us();
  Color color = opponent(side);

  for (;;) {
    const Bitboard mine = attackers & b.colors[color];
    if (!mine) break;
    next = Pawn;
    while (next <= King && !(mine & b.pieces[next])) ++next;
    if (next > King) [[unlikely]]
      fatal("saldıran taşın türü olmalı");
    occ ^= square_bit(lowest_square(mine & b.pieces[next]));
    // Moving the attacker off the line may uncover a slider behind it.
    if (next == Pawn || next == Bishop || next == Queen) attackers |= t.bishop_attacks(to, occ) & diagonal;
    if (next == Rook || next == Queen) attackers |= t.rook_attacks(to, occ) & straight;
    attackers &= occ;
    color = opponent(color);
    // The sign flips to the new side's view; the extra −1 makes an even trade count against it.
    balance = -balance - 1 - PIECE_VALUES[next];
    if (balance >= 0) {
      // A king cannot capture onto a square the other side still attacks.
      if (next == King && (attackers & b.colors[color])) color = opponent(color);
      break;
    }
  }
  // `color` is the side left unable to continue profitably.
  return color != side;
}

}  // namespace korvane
