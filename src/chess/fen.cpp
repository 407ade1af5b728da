/*
 * Reads and writes FEN. parse_fen checks fields in a fixed order: count, placement, side to move,
 * kings, pawns on back ranks, whether the side not to move is in check, castling, en passant and
 * counters, so the first failing check names the error. A castling letter records a right only
 * when king and rook stand on their home squares, and an en passant square is kept only when some
 * capture onto it leaves the capturer's king safe; the Zobrist key is computed last, from the
 * state as adjusted. fen_text writes a position back, always with all six fields.
 */
#include "chess/fen.h"

#include <bit>

#include "chess/movegen.h"
#include "sys/number.h"
#include "sys/text.h"

namespace chess {

std::string_view fen_error_text(FenError e) {
  switch (e) {
    case FenError::FieldCount: return "expected 4 to 6 fields";
    case FenError::Board: return "invalid piece placement";
    case FenError::SideToMove: return "side to move must be 'w' or 'b'";
    case FenError::Castling: return "invalid castling rights";
    case FenError::EnPassant: return "invalid en passant square";
    case FenError::Counter: return "invalid move counter";
    case FenError::Kings: return "each side must have exactly one king";
    case FenError::PawnOnBackRank: return "pawn on the first or last rank";
    case FenError::OpponentInCheck: return "the side not to move is in check";
  }
  // Reached only for a value outside the enumerators.
  return "?";
}

std::string_view fen_error_name(FenError e) {
  switch (e) {
    case FenError::FieldCount: return "FieldCount";
    case FenError::Board: return "Board";
    case FenError::SideToMove: return "SideToMove";
    case FenError::Castling: return "Castling";
    case FenError::EnPassant: return "EnPassant";
    case FenError::Counter: return "Counter";
    case FenError::Kings: return "Kings";
    case FenError::PawnOnBackRank: return "PawnOnBackRank";
    case FenError::OpponentInCheck: return "OpponentInCheck";
  }
  return "?";
}

namespace {

// Case is ignored here; read_board takes the colour from the letter's case.
int kind_of_letter(char c) {
  switch (c) {
    case 'p': case 'P': return index(PieceKind::Pawn);
    case 'n': case 'N': return index(PieceKind::Knight);
    case 'b': case 'B': return index(PieceKind::Bishop);
    case 'r': case 'R': return index(PieceKind::Rook);
    case 'q': case 'Q': return index(PieceKind::Queen);
    case 'k': case 'K': return index(PieceKind::King);
    default: return -1;
  }
}

// Rows run from the top rank (index 7) down. Digits 1 to 8 add empty squares, and each row must
// total exactly 8: "3p4" puts a pawn on file index 3, "44" is accepted, and '9' or '0' is rejected
// as an unknown character. Pieces placed before a failure stay in `pos`, which the caller then
// throws away.
bool read_board(std::string_view placement, Position& pos) {
  int rank = 7;
  size_t part_start = 0;
  for (int part = 0; part < 8; ++part, --rank) {
    size_t slash = placement.find('/', part_start);
    bool last = part == 7;
    // The first seven parts must each find a slash and the last must not: "8/8" fails at the
    // second part, and a ninth part makes the eighth find a slash.
    if (last != (slash == std::string_view::npos)) return false;  // not exactly 8 parts
    std::string_view row = placement.substr(part_start, last ? std::string_view::npos : slash - part_start);
    // On the last part slash is npos and this wraps to 0, but it is not used again.
    part_start = slash + 1;
    int file = 0;
    for (char c : row) {
      if (c >= '1' && c <= '8') {
        file += c - '0';
        if (file > 8) return false;
      } else if (int kind = kind_of_letter(c); kind >= 0) {
        // A piece letter after the row already holds 8 squares.
        if (file >= 8) return false;
        Color color = (c >= 'A' && c <= 'Z') ? Color::White : Color::Black;
        put_piece(pos, static_cast<Square>(file + 8 * rank), Piece{color, static_cast<PieceKind>(kind)});
        ++file;
      } else {
        return false;
      }
    }
    if (file != 8) return false;
  }
  return true;
}

}  // namespace

std::expected<Position, FenError> parse_fen(std::string_view text) {
  const auto fields = sys::split_white_space(text);
  if (fields.size() < 4 || fields.size() > 6) return std::unexpected(FenError::FieldCount);

  Position pos = empty_position();
  if (!read_board(fields[0], pos)) return std::unexpected(FenError::Board);

  if (fields[1] == "w")
    pos.side_to_move = Color::White;
  else if (fields[1] == "b")
    pos.side_to_move = Color::Black;
  else
    return std::unexpected(FenError::SideToMove);

  // Runs before the check test, which looks up each side's king square.
  if (std::popcount(pos.pieces(Color::White, PieceKind::King)) != 1 ||
      std::popcount(pos.pieces(Color::Black, PieceKind::King)) != 1)
    return std::unexpected(FenError::Kings);

  constexpr Bitboard BACK_RANKS = 0xFF000000000000FFull;
  if (pos.by_kind[index(PieceKind::Pawn)] & BACK_RANKS) return std::unexpected(FenError::PawnOnBackRank);

  // The side not to move being in check means the last move left its own king attacked.
  const Color waiting = opponent(pos.side_to_move);
  if (attackers(pos, king_square(pos, waiting), pos.side_to_move) != 0)
    return std::unexpected(FenError::OpponentInCheck);

  // Every letter is checked before any right is added. Order is not enforced and repeats just set
  // the same bit again: "qK" and "KK" are accepted.
  if (fields[2] != "-") {
    for (char c : fields[2])
      if (c != 'K' && c != 'Q' && c != 'k' && c != 'q') return std::unexpected(FenError::Castling);
    for (char c : fields[2])
      add_castling_right(pos, c == 'K' || c == 'Q' ? Color::White : Color::Black, c == 'Q' || c == 'q');
  }

  const std::string_view ep = fields[3];
  if (ep != "-") {
    if (ep.size() != 2 || ep[0] < 'a' || ep[0] > 'h' || ep[1] < '1' || ep[1] > '8')
      return std::unexpected(FenError::EnPassant);
    const Square s = make_square(ep[0] - 'a', ep[1] - '1');
    // A well-formed square with no possible capture is dropped, not rejected.
    if (en_passant_capturable(pos, s)) pos.en_passant = s;
  }

  if (fields.size() >= 5) {
    auto clock = sys::parse_u32(fields[4]);
    if (!clock) return std::unexpected(FenError::Counter);
    pos.halfmove_clock = *clock;
  }
  if (fields.size() >= 6) {
    auto number = sys::parse_u32(fields[5]);
    if (!number) return std::unexpected(FenError::Counter);
    // A fullmove number of 0 is stored as 1; without these fields, the values from empty_position
    // stay.
    pos.fullmove_number = *number == 0 ? 1 : *number;
  }

  // Computed last so it covers side to move, castling and en passant as adjusted above.
  pos.key = zobrist_key(pos);
  return pos;
}

Position start_position() {
  auto pos = parse_fen(START_FEN);
  // The built-in start FEN must parse, so a failure here is fatal.
  if (!pos) sys::fatal("başlangıç FEN'i geçerli");
  return *pos;
}

// Example with White to move and "e6": s must be on rank index 5, a black pawn must stand on e5,
// and e6 and e7 must be empty. Each white pawn that attacks e6 then plays onto it on a copy, and
// the test passes once one move leaves the white king unattacked.
bool en_passant_capturable(const Position& pos, Square s) {
  const Color us = pos.side_to_move;
  const Color them = opponent(us);
  const int rank = rank_of(s);
  if (rank != (us == Color::White ? 5 : 2)) return false;
  const int toward_us = us == Color::White ? -8 : 8;
  const Square pushed = static_cast<Square>(s + toward_us);
  const Square origin = static_cast<Square>(s - toward_us);
  if (pos.board[pushed] != Piece{them, PieceKind::Pawn}) return false;
  if (!pos.board[s].empty() || !pos.board[origin].empty()) return false;
  // A `them` pawn's attack mask from s holds the squares from which one of our pawns attacks s;
  // clearing the lowest bit each round tries every such pawn once.
  for (Bitboard capturers = PAWN_ATTACK_MASKS[index(them)][s] & pos.pieces(us, PieceKind::Pawn); capturers;
       capturers &= capturers - 1) {
    Position after = pos;
    make(after, Move{NO_PROMOTION, static_cast<Square>(std::countr_zero(capturers)), s});
    if (attackers(after, king_square(after, us), them) == 0) return true;
  }
  return false;
}

void add_castling_right(Position& pos, Color c, bool queen_side) {
  const int rank = c == Color::White ? 0 : 7;
  const Square king = static_cast<Square>(4 + 8 * rank);
  const Square rook = static_cast<Square>((queen_side ? 0 : 7) + 8 * rank);
  // A right whose king or rook is not on its home square is dropped without error, so "KQkq" with
  // no rooks at home sets nothing.
  if (pos.board[king] != Piece{c, PieceKind::King} || pos.board[rook] != Piece{c, PieceKind::Rook}) return;
  pos.castling |= c == Color::White ? (queen_side ? WHITE_QUEEN_SIDE : WHITE_KING_SIDE)
                                    : (queen_side ? BLACK_QUEEN_SIDE : BLACK_KING_SIDE);
}

std::string fen_text(const Position& pos) {
  std::string text;
  for (int rank = 7; rank >= 0; --rank) {
    int empty = 0;
    for (int file = 0; file < 8; ++file) {
      const Piece p = pos.board[file + 8 * rank];
      if (p.empty()) {
        ++empty;
        continue;
      }
      // Runs of empty squares are written as a single digit, flushed before each piece and at the
      // end of the rank.
      if (empty) text.push_back(static_cast<char>('0' + empty));
      empty = 0;
      text.push_back(piece_letter(p));
    }
    if (empty) text.push_back(static_cast<char>('0' + empty));
    if (rank) text.push_back('/');
  }
  text += pos.side_to_move == Color::White ? " w " : " b ";
  if (pos.castling == 0) text.push_back('-');
  // Letters come out in KQkq order whatever order the input had.
  if (pos.castling & WHITE_KING_SIDE) text.push_back('K');
  if (pos.castling & WHITE_QUEEN_SIDE) text.push_back('Q');
  if (pos.castling & BLACK_KING_SIDE) text.push_back('k');
  if (pos.castling & BLACK_QUEEN_SIDE) text.push_back('q');
  text.push_back(' ');
  // Only a square that parse_fen kept, because a capture onto it was possible, is written.
  text += pos.en_passant ? square_text(*pos.en_passant) : "-";
  text += ' ' + std::to_string(pos.halfmove_clock) + ' ' + std::to_string(pos.fullmove_number);
  return text;
}

}  // namespace chess
