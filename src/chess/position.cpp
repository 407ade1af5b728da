/*
 * Changes a Position while keeping its board cells, colour and kind bitboards and Zobrist key in
 * agreement. put_piece and remove_piece each update all three for one square, and make builds
 * every move out of them. make also XORs the castling, en-passant and side keys out and back in
 * around each change. zobrist_key recomputes the same key from scratch, so it must equal what the
 * incremental updates produce.
 */
#include "chess/position.h"

#include <bit>

#include "chess/movegen.h"

namespace chess {

std::string square_text(Square s) {
  // File letter, then rank digit: square 12 is file 4, rank 1, giving e2.
  return {static_cast<char>('a' + file_of(s)), static_cast<char>('1' + rank_of(s))};
}

std::string move_text(Move m) {
  std::string text = square_text(m.from) + square_text(m.to);
  // A promotion adds the letter of the new kind after the two squares.
  if (m.is_promotion()) text.push_back(BLACK_PIECE_LETTERS[index(m.promotion)]);
  return text;
}

Position empty_position() {
  Position pos{};
  pos.board.fill(EMPTY_CELL);
  pos.fullmove_number = 1;
  pos.side_to_move = Color::White;
  // The key still includes the castling key for no rights, which make XORs out on the first move.
  pos.key = zobrist_key(pos);
  return pos;
}

void put_piece(Position& pos, Square s, Piece p) {
  pos.board[s] = p;
  pos.by_color[index(p.color)] |= bit(s);
  pos.by_kind[index(p.kind)] |= bit(s);
  // The XOR adds the piece's key; remove_piece's XOR with the same value takes it away again.
  pos.key ^= zobrist::piece_key(p, s);
}

void remove_piece(Position& pos, Square s) {
  Piece p = pos.board[s];
  if (p.empty()) sys::fatal("remove: kare boş");
  pos.board[s] = EMPTY_CELL;
  pos.by_color[index(p.color)] &= ~bit(s);
  pos.by_kind[index(p.kind)] &= ~bit(s);
  pos.key ^= zobrist::piece_key(p, s);
}

Square king_square(const Position& pos, Color c) {
  int s = std::countr_zero(pos.pieces(c, PieceKind::King));
  // With no king the bitboard is zero, and countr_zero then returns 64.
  if (s >= 64) sys::fatal("assertion failed: index < 64");
  return static_cast<Square>(s);
}

void make(Position& pos, Move m) {
  const Piece mover = pos.board[m.from];
  if (mover.empty()) sys::fatal("make: başlangıç karesi boş");
  const Color us = pos.side_to_move;

  // The old castling and en-passant keys come out before either field changes. The new castling
  // key goes back in once the masks have been applied.
  pos.key ^= zobrist::castling_key(pos.castling);
  if (pos.en_passant) {
    pos.key ^= zobrist::en_passant_key(*pos.en_passant);
    pos.en_passant.reset();
  }

  bool capture = false;
  if (!pos.board[m.to].empty()) {
    remove_piece(pos, m.to);
    capture = true;
  } else if (mover.kind == PieceKind::Pawn && file_of(m.from) != file_of(m.to)) {
    // A pawn moving diagonally onto an empty square is capturing en passant. The captured pawn
    // stands on the target's file and the mover's rank, so e5 to d6 removes square 3 + 8*4 = 35,
    // which is d5.
    remove_piece(pos, static_cast<Square>(file_of(m.to) + 8 * rank_of(m.from)));
    capture = true;
  }

  remove_piece(pos, m.from);
  put_piece(pos, m.to, Piece{mover.color, m.is_promotion() ? m.promotion : mover.kind});

  // The rook moves from the corner on the king's side to the square the king crossed.
  if (mover.kind == PieceKind::King && (file_of(m.from) - file_of(m.to) == 2 || file_of(m.to) - file_of(m.from) == 2)) {
    const int rank = rank_of(m.from);
    const bool king_side = file_of(m.to) == 6;
    const Square rook_from = static_cast<Square>((king_side ? 7 : 0) + 8 * rank);
    const Square rook_to = static_cast<Square>((king_side ? 5 : 3) + 8 * rank);
    const Piece rook = pos.board[rook_from];
    remove_piece(pos, rook_from);
    put_piece(pos, rook_to, rook);
  }

  // Any move from or onto a king or rook home square drops the rights that square governs. This
  // also covers a rook captured in its corner.
  pos.castling &= CASTLING_MASKS[m.from] & CASTLING_MASKS[m.to];
  pos.key ^= zobrist::castling_key(pos.castling);

  pos.halfmove_clock = (mover.kind == PieceKind::Pawn || capture) ? 0 : pos.halfmove_clock + 1;
  if (us == Color::Black) ++pos.fullmove_number;

  pos.side_to_move = opponent(us);
  pos.key ^= BLACK_TO_MOVE_KEY;

  const int rank_step = rank_of(m.to) - rank_of(m.from);
  // After a double step, the en-passant square is set only if some enemy pawn can capture onto it
  // without leaving its own king attacked. This keeps the field's rule that it marks a legal
  // capture.
  if (mover.kind == PieceKind::Pawn && (rank_step == 2 || rank_step == -2)) {
    const Square middle = static_cast<Square>((m.from + m.to) / 2);
    const Color them = pos.side_to_move;
    // PAWN_ATTACK_MASKS of the mover's colour from the middle square gives the squares from which
    // enemy pawns attack it. Example: e2 to e4 gives middle 20, e3, and checks d4 and f4.
    for (Bitboard candidates = PAWN_ATTACK_MASKS[index(us)][middle] & pos.pieces(them, PieceKind::Pawn);
         candidates; candidates &= candidates - 1) {
      const Square from = static_cast<Square>(std::countr_zero(candidates));
      Position after = pos;
      // The capture is tried on a copy. That make takes the en-passant branch and cannot itself
      // set a new en-passant square.
      make(after, Move{NO_PROMOTION, from, middle});
      if (attackers(after, king_square(after, them), us) == 0) {
        pos.en_passant = middle;
        pos.key ^= zobrist::en_passant_key(middle);
        break;
      }
    }
  }
}

uint64_t zobrist_key(const Position& pos) {
  uint64_t key = zobrist::castling_key(pos.castling);
  for (Bitboard occupied = pos.occupied(); occupied; occupied &= occupied - 1) {
    const Square s = static_cast<Square>(std::countr_zero(occupied));
    // Every occupied bit must have a filled cell; otherwise the bitboards and the board disagree.
    if (pos.board[s].empty()) sys::fatal("dolu karede taş yok");
    key ^= zobrist::piece_key(pos.board[s], s);
  }
  if (pos.en_passant) key ^= zobrist::en_passant_key(*pos.en_passant);
  if (pos.side_to_move == Color::Black) key ^= BLACK_TO_MOVE_KEY;
  return key;
}

}  // namespace chess
