/*
 * Converts between moves and their text in a given position: san writes Standard Algebraic
 * Notation, parse_san reads it back to a legal move or an error, and parse_uci_move reads
 * coordinate text. Both readers first narrow the candidates by what the text names (piece,
 * destination, promotion, origin hints), and only then test those candidates with legality checks,
 * so every move they return is legal in the given position. san plays the move on a copy of the
 * position to choose the check or mate suffix.
 */
#include "chess/san.h"

#include <bit>

#include "chess/movegen.h"
#include "sys/text.h"

namespace chess {

// Maps each error to its message; the trailing "?" covers a value outside the three enumerators.
std::string_view san_error_text(SanError e) {
  switch (e) {
    case SanError::NotAMove: return "not a move";
    case SanError::Illegal: return "illegal move";
    case SanError::Ambiguous: return "ambiguous move";
  }
  return "?";
}

namespace {

// Any king move of two files in one step is taken as castling; the rook's square is not examined.
bool is_castling(const Position& pos, Move m) {
  return pos.board[m.from].kind == PieceKind::King && !pos.board[m.from].empty() &&
         (file_of(m.from) - file_of(m.to) == 2 || file_of(m.to) - file_of(m.from) == 2);
}

char file_letter(Square s) { return static_cast<char>('a' + file_of(s)); }
char rank_digit(Square s) { return static_cast<char>('1' + rank_of(s)); }

std::optional<PieceKind> promotion_of_letter(char c) {
  switch (c) {
    case 'N': case 'n': return PieceKind::Knight;
    case 'B': case 'b': return PieceKind::Bishop;
    case 'R': case 'r': return PieceKind::Rook;
    case 'Q': case 'q': return PieceKind::Queen;
    default: return std::nullopt;
  }
}

// Both characters must be a lower-case file and a digit, so "E2" or "i1" give none instead of
// reaching make_square, which stops the program on an out-of-range file or rank.
std::optional<Square> read_square(char file, char rank) {
  if (file < 'a' || file > 'h' || rank < '1' || rank > '8') return std::nullopt;
  return make_square(file - 'a', rank - '1');
}

// Masks of the a-file and the first rank; shifting by a file index, or by 8 times a rank index,
// gives that file or rank, e.g. RANK_1_SQUARES << 24 is the fourth rank.
constexpr Bitboard FILE_A_SQUARES = 0x0101010101010101;
constexpr Bitboard RANK_1_SQUARES = 0xFF;

}  // namespace

std::string san(const Position& pos, Move m) {
  std::string text;
  if (is_castling(pos, m)) {
    // The king lands on the g-file (6) when castling king side, otherwise on the c-file.
    text = file_of(m.to) == 6 ? "O-O" : "O-O-O";
  } else {
    const Piece mover = pos.board[m.from];
    if (mover.empty()) sys::fatal("san: başlangıç karesi boş");
    // An en passant capture lands on an empty square, so for pawns the en passant square also
    // counts as a capture.
    const bool capture = !pos.board[m.to].empty() ||
                         (mover.kind == PieceKind::Pawn && pos.en_passant && *pos.en_passant == m.to);
    if (mover.kind == PieceKind::Pawn) {
      if (capture) {
        // Pawn captures carry the origin file, as in "exd5"; quiet pawn moves carry nothing before
        // the square.
        text.push_back(file_letter(m.from));
        text.push_back('x');
      }
    } else {
      text.push_back(WHITE_PIECE_LETTERS[index(mover.kind)]);
      // rivals marks any other legal move of this kind to the same square; same_file and same_rank
      // record whether some rival shares the mover's file or rank.
      bool rivals = false, same_file = false, same_rank = false;
      // Only pieces of the same kind that reach the square can make the move ambiguous.
      Bitboard others = pseudo_legal_origins(pos, mover.kind, m.to, NO_PROMOTION) & ~bit(m.from);
      // Clearing the lowest set bit each pass visits each candidate origin once.
      for (; others; others &= others - 1) {
        const Move other{NO_PROMOTION, static_cast<Square>(std::countr_zero(others)), m.to};
        if (!is_legal(pos, other)) continue;
        rivals = true;
        same_file |= file_of(other.from) == file_of(m.from);
        same_rank |= rank_of(other.from) == rank_of(m.from);
      }
      // The file is preferred, then the rank, then both: rooks on a1 and h1 going to d1 give
      // "Rad1", rooks on a1 and a5 going to a3 give "R1a3", and rivals sharing both the file and
      // the rank force the full square.
      if (rivals) {
        if (!same_file) {
          text.push_back(file_letter(m.from));
        } else if (!same_rank) {
          text.push_back(rank_digit(m.from));
        } else {
          text.push_back(file_letter(m.from));
          text.push_back(rank_digit(m.from));
        }
      }
      if (capture) text.push_back('x');
    }
    text += square_text(m.to);
    if (m.is_promotion()) {
      text.push_back('=');
      text.push_back(WHITE_PIECE_LETTERS[index(m.promotion)]);
    }
  }
  // After make, side_to_move is the opponent, so an attack on its king means check; with no legal
  // reply it is mate.
  Position after = pos;
  make(after, m);
  if (attackers(after, king_square(after, after.side_to_move), opponent(after.side_to_move)) != 0)
    text.push_back(has_legal_move(after) ? '+' : '#');
  return text;
}

std::expected<Move, SanError> parse_san(const Position& pos, std::string_view text) {
  // Tokens from PGN have no white space; skip the Unicode trim when the ends are plain ASCII.
  const auto plain = [](char c) { return static_cast<unsigned char>(c) > ' ' && static_cast<unsigned char>(c) < 0x80; };
  if (text.empty() || !plain(text.front()) || !plain(text.back())) text = sys::trim(text);
  // Check and annotation marks are dropped, so "Nf3+!?" reads as "Nf3".
  while (!text.empty() && (text.back() == '+' || text.back() == '#' || text.back() == '!' || text.back() == '?'))
    text.remove_suffix(1);
  if (text.empty()) return std::unexpected(SanError::NotAMove);

  // Legality is checked only for the moves the text fits: far cheaper than the full legal list,
  // and the same answer.
  const bool king_side = text == "O-O" || text == "0-0" || text == "o-o";
  const bool queen_side = text == "O-O-O" || text == "0-0-0" || text == "o-o-o";
  // Castling is matched among king moves of two files that land on the target file (g for O-O, c
  // for O-O-O); when no such legal move exists the text is Illegal.
  if (king_side || queen_side) {
    const int target_file = king_side ? 6 : 2;
    MoveList moves;
    pseudo_legal_moves(pos, moves);
    for (Move m : moves)
      if (pos.board[m.from].kind == PieceKind::King && !pos.board[m.from].empty() &&
          file_of(m.to) == target_file && is_castling(pos, m) && is_legal(pos, m))
        return m;
    return std::unexpected(SanError::Illegal);
  }

  // The separators ':', '=', 'x' and '-' are dropped, so "exd8=Q" and "ed8Q" both leave the
  // characters "ed8Q".
  std::string chars;
  for (char c : text)
    if (c != ':' && c != '=' && c != 'x' && c != '-') chars.push_back(c);
  if (chars.empty()) return std::unexpected(SanError::NotAMove);

  PieceKind promotion = NO_PROMOTION;
  const char last = chars.back();
  // Any trailing letter must name a promotion piece; for example "e8=K" is NotAMove.
  if ((last >= 'A' && last <= 'Z') || (last >= 'a' && last <= 'z')) {
    auto kind = promotion_of_letter(last);
    if (!kind) return std::unexpected(SanError::NotAMove);
    promotion = *kind;
    chars.pop_back();
  }

  if (chars.size() < 2) return std::unexpected(SanError::NotAMove);
  // The last two characters are the destination; anything before them is the piece letter and the
  // origin hints.
  const auto destination = read_square(chars[chars.size() - 2], chars[chars.size() - 1]);
  if (!destination) return std::unexpected(SanError::NotAMove);
  std::string_view prefix = std::string_view(chars).substr(0, chars.size() - 2);

  std::optional<PieceKind> named;
  // Only an upper-case first character names a piece, so a lower-case 'b' stays a file hint rather
  // than a bishop; the letter's index in "PNBRQK" is its PieceKind.
  if (!prefix.empty() && prefix[0] >= 'A' && prefix[0] <= 'Z') {
    const char letter = prefix[0];
    const auto at = std::string_view(WHITE_PIECE_LETTERS).find(letter);
    if (at == std::string_view::npos) return std::unexpected(SanError::NotAMove);
    named = static_cast<PieceKind>(at);
    prefix.remove_prefix(1);
  }

  std::optional<int> hint_file, hint_rank;
  size_t i = 0;
  // At most a file and then a rank may remain, in that order: "N1bd2" leaves 'b' unread after the
  // rank and is NotAMove.
  if (i < prefix.size() && prefix[i] >= 'a' && prefix[i] <= 'h') hint_file = prefix[i++] - 'a';
  if (i < prefix.size() && prefix[i] >= '1' && prefix[i] <= '8') hint_rank = prefix[i++] - '1';
  if (i != prefix.size()) return std::unexpected(SanError::NotAMove);

  // A full origin without a piece letter, as "e2e4" with prefix "e2", is coordinate notation; it
  // may move any piece, so the piece filter below is skipped.
  const bool full_origin = !named && hint_file && hint_rank;
  const PieceKind kind = named.value_or(PieceKind::Pawn);

  std::optional<Move> found;
  // A king next to the square cannot be castling there.
  const bool castling_possible =
      kind == PieceKind::King && !(KING_ATTACK_MASKS[*destination] & pos.pieces(pos.side_to_move, PieceKind::King));
  // When a king move could be castling, or the origin is given in full, the whole pseudo-legal
  // list below is searched; otherwise only the origins of this kind that reach the destination are
  // tried.
  if (!full_origin && !castling_possible) {
    Bitboard origins = pseudo_legal_origins(pos, kind, *destination, promotion);
    // e.g. a file hint of 1 keeps only b-file origins, so "Nbd7" tests only a knight on the
    // b-file.
    if (hint_file) origins &= FILE_A_SQUARES << *hint_file;
    if (hint_rank) origins &= RANK_1_SQUARES << (8 * *hint_rank);
    for (; origins; origins &= origins - 1) {
      const Move m{promotion, static_cast<Square>(std::countr_zero(origins)), *destination};
      if (!is_legal(pos, m)) continue;
      // A second legal match makes the text ambiguous, as "Nd7" with knights on b8 and f6 that can
      // both go there.
      if (found) return std::unexpected(SanError::Ambiguous);
      found = m;
    }
    if (!found) return std::unexpected(SanError::Illegal);
    return *found;
  }

  // King moves (castling written as a king move among them) and full coordinates.
  MoveList moves;
  pseudo_legal_moves(pos, moves);
  // Each move must agree with the destination, the promotion and any hints; for full coordinates
  // the piece kind is not compared.
  for (Move m : moves) {
    if (m.to != *destination || m.promotion != promotion) continue;
    if (hint_file && file_of(m.from) != *hint_file) continue;
    if (hint_rank && rank_of(m.from) != *hint_rank) continue;
    if (!full_origin && pos.board[m.from].kind != kind) continue;
    if (!is_legal(pos, m)) continue;
    if (found) return std::unexpected(SanError::Ambiguous);
    found = m;
  }
  if (!found) return std::unexpected(SanError::Illegal);
  return *found;
}

std::optional<Move> parse_uci_move(const Position& pos, std::string_view text) {
  // Only four or five bytes are accepted, and any byte of 0x80 or above rejects the text.
  if (text.size() != 4 && text.size() != 5) return std::nullopt;
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
  const auto from = read_square(text[0], text[1]);
  const auto to = read_square(text[2], text[3]);
  if (!from || !to) return std::nullopt;
  PieceKind promotion = NO_PROMOTION;
  if (text.size() == 5) {
    // The fifth character is read without case, so "e7e8Q" and "e7e8q" both promote to a queen.
    auto kind = promotion_of_letter(text[4]);
    if (!kind) return std::nullopt;
    promotion = *kind;
  }
  const Move wanted{promotion, *from, *to};
  if (!is_legal_move(pos, wanted)) return std::nullopt;
  return wanted;
}

}  // namespace chess
