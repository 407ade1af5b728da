/*
 * Reads and writes FEN, computes Zobrist keys and applies moves to an EngineBoard. from_fen splits
 * the text into fields, fills an empty board rank by rank from rank 8 down, and validates the
 * kings, the pawn ranks and that the side not to move is not in check. It then keeps only the
 * castling rights and en-passant square that can apply, reads the counters and caps the piece
 * counts before computing the key. make_move changes mailbox, bitboards and key together, xoring
 * out each old key term and xoring in its replacement.
 */
#include "board.h"

#include <vector>

#include "attacks.h"
#include "os.h"
#include "text.h"

namespace korvane {

namespace {

// The whole UTF-8 character starting at text[i] for an error message, U+FFFD for a broken one;
// `length` is set to the bytes it covers.
std::string character_at(std::string_view text, size_t i, size_t& length) {
  const auto u = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = u(i);
  // Lead bytes below 0x80 stand alone, and 0xC2 to 0xF4 start two- to four-byte sequences.
  // Continuation bytes and other leads get 0 and are reported as broken; for C3 A9, n is 2 and
  // both bytes are returned.
  size_t n = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                             : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
  bool whole = n != 0 && i + n <= text.size();
  for (size_t k = 1; whole && k < n; ++k) whole = (u(i + k) & 0xC0) == 0x80;
  if (!whole) {
    length = 1;
    return "\xEF\xBF\xBD";
  }
  length = n;
  return std::string(text.substr(i, n));
}

int piece_type_of_letter(char c) {
  // OR with 0x20 folds ASCII capitals to lower case, so a letter names its type for either colour;
  // the caller takes the colour from the case.
  switch (c | 0x20) {
    case 'p': return Pawn;
    case 'n': return Knight;
    case 'b': return Bishop;
    case 'r': return Rook;
    case 'q': return Queen;
    case 'k': return King;
    default: return -1;
  }
}

// Without pieces a board value holds garbage; every field starts defined here.
EngineBoard empty_board() {
  // The zeros from b{} are replaced by the empty markers; for ep_square, 0 would mean a1.
  EngineBoard b{};
  for (auto& cell : b.mailbox) cell = NO_PIECE;
  b.ep_square = NO_SQUARE;
  return b;
}

void put_piece(EngineBoard& b, Color c, int type, Square s) {
  b.mailbox[s] = static_cast<uint8_t>(type);
  b.pieces[type] |= square_bit(s);
  b.colors[c] |= square_bit(s);
}

}  // namespace

std::expected<EngineBoard, std::string> EngineBoard::from_fen(std::string_view text) {
  using Error = std::unexpected<std::string>;
  const std::vector<std::string_view> fields = split_words(text);
  if (fields.empty()) return Error("FEN boş");
  if (fields.size() < 2) return Error("FEN'de hamle sırası eksik");
  // Only placement and side to move are required; missing fields read as no castling, no en
  // passant, clock 0, move 1.
  const std::string_view castling_field = fields.size() > 2 ? fields[2] : "-";
  const std::string_view ep_field = fields.size() > 3 ? fields[3] : "-";
  const std::string_view halfmove_field = fields.size() > 4 ? fields[4] : "0";
  const std::string_view fullmove_field = fields.size() > 5 ? fields[5] : "1";

  std::vector<std::string_view> ranks;
  for (size_t start = 0;;) {
    const size_t slash = fields[0].find('/', start);
    // Every slash starts a new segment, empty ones included, so "8/8" gives 2 ranks and a trailing
    // slash gives 9.
    ranks.push_back(fields[0].substr(start, slash == std::string_view::npos ? slash : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  if (ranks.size() != 8) return Error("FEN'de 8 yatay bekleniyordu, " + std::to_string(ranks.size()) + " bulundu");

  EngineBoard b = empty_board();
  for (int r = 0; r < 8; ++r) {
    const std::string_view rank_text = ranks[r];
    const int rank = 7 - r;
    int file = 0;
    for (size_t i = 0; i < rank_text.size();) {
      const char c = rank_text[i];
      if (c >= '1' && c <= '8') {
        file += c - '0';
        ++i;
        continue;
      }
      const int type = piece_type_of_letter(c);
      if (type < 0 || (c & 0x80)) {
        size_t length = 1;
        return Error("FEN'de geçersiz karakter: " + character_at(rank_text, i, length));
      }
      // Checked before placing so that no piece spills onto the next rank: in "7pp" the first p
      // lands on file 7 and the second finds file 8. Digits can still overshoot, which the count
      // after the rank catches.
      if (file >= 8) return Error("FEN yatayı çok uzun: " + std::string(rank_text));
      put_piece(b, (c >= 'a') ? Black : White, type, rank * 8 + file);
      ++file;
      ++i;
    }
    if (file != 8) return Error("FEN yatayı 8 kare değil: " + std::string(rank_text));
  }

  if (fields[1] == "w") {
    b.side_to_move = White;
  } else if (fields[1] == "b") {
    b.side_to_move = Black;
  } else {
    return Error("geçersiz hamle sırası: " + std::string(fields[1]));
  }

  if (count_squares(b.pieces_of(White, King)) != 1 || count_squares(b.pieces_of(Black, King)) != 1)
    return Error("her tarafın tam olarak bir şahı olmalı");
  if (b.pieces[Pawn] & 0xFF000000000000FF) return Error("piyonlar ilk ya da son yatayda olamaz");
  const Color us = b.us(), them = opponent(us);
  // The side that just moved cannot have left its king attacked; attackers_to returns both
  // colours, so the result is masked with ours.
  if (attackers_to(b, b.king_square(them), b.occupancy()) & b.colors[us])
    return Error("hamle sırası olmayan tarafın şahı tehdit altında");

  if (castling_field != "-") {
    for (size_t i = 0; i < castling_field.size(); ++i) {
      // The right needs the king and the rook on their home squares; otherwise the letter is
      // accepted and the right not granted.
      struct Right {
        uint8_t bit;
        Color color;
        Square king, rook;
      };
      Right right;
      switch (castling_field[i]) {
        case 'K': right = {WHITE_KING_SIDE, White, 4, 7}; break;
        case 'Q': right = {WHITE_QUEEN_SIDE, White, 4, 0}; break;
        case 'k': right = {BLACK_KING_SIDE, Black, 60, 63}; break;
        case 'q': right = {BLACK_QUEEN_SIDE, Black, 60, 56}; break;
        default: {
          size_t length = 1;
          return Error("geçersiz rok hakkı: " + character_at(castling_field, i, length));
        }
      }
      if ((b.pieces_of(right.color, King) & square_bit(right.king)) &&
          (b.pieces_of(right.color, Rook) & square_bit(right.rook)))
        b.castling |= right.bit;
    }
  }

  if (ep_field != "-") {
    if (ep_field.size() != 2 || ep_field[0] < 'a' || ep_field[0] > 'h' || ep_field[1] < '1' || ep_field[1] > '8')
      return Error("geçersiz geçerken alma karesi: " + std::string(ep_field));
    const Square ep = (ep_field[1] - '1') * 8 + (ep_field[0] - 'a');
    // With White to move the square must be on the sixth rank, empty, with a black pawn on ep ^ 8
    // and a white pawn attacking it; for e6 that means a pawn on e5 and one on d5 or f5. An
    // unusable square is dropped without error, matching the test make_move applies to a double
    // push.
    const int wanted_rank = us == White ? 5 : 2;
    // Kept only when a capture there is possible at all; a pinned capturer still counts.
    if (rank_of(ep) == wanted_rank && !(b.occupancy() & square_bit(ep)) &&
        (b.pieces_of(them, Pawn) & square_bit(ep ^ 8)) && (PAWN_ATTACKS[them][ep] & b.pieces_of(us, Pawn)))
      b.ep_square = static_cast<uint8_t>(ep);
  }

  const auto halfmove = read_unsigned(halfmove_field, UINT16_MAX);
  if (!halfmove) return Error("geçersiz yarım hamle sayacı: " + std::string(halfmove_field));
  const auto fullmove = read_unsigned(fullmove_field, UINT16_MAX);
  if (!fullmove) return Error("geçersiz hamle numarası: " + std::string(fullmove_field));
  b.halfmove_clock = static_cast<uint16_t>(*halfmove);
  b.fullmove_number = static_cast<uint16_t>(*fullmove);

  // More pieces than a side can ever have would let a position overflow the fixed move list.
  if (count_squares(b.colors[White]) > 16 || count_squares(b.colors[Black]) > 16)
    return Error("her tarafın en çok 16 taşı olabilir");

  b.key = b.compute_key();
  return b;
}

EngineBoard EngineBoard::startpos() {
  auto b = from_fen(START_FEN);
  if (!b) fatal("başlangıç FEN'i geçerli");
  return *b;
}

std::string EngineBoard::to_fen() const {
  std::string fen;
  for (int rank = 7; rank >= 0; --rank) {
    int empty = 0;
    for (int file = 0; file < 8; ++file) {
      const Square s = rank * 8 + file;
      if (mailbox[s] == NO_PIECE) {
        ++empty;
        continue;
      }
      if (empty) fen += static_cast<char>('0' + empty);
      empty = 0;
      const char letter = "pnbrqk"[mailbox[s]];
      fen += (colors[White] & square_bit(s)) ? static_cast<char>(letter - 'a' + 'A') : letter;
    }
    if (empty) fen += static_cast<char>('0' + empty);
    if (rank) fen += '/';
  }
  fen += side_to_move == White ? " w " : " b ";
  // Rights print in KQkq order, or "-" when none. Rights dropped while parsing do not return, so
  // "KQkq" without a rook on h1 writes back "Qkq".
  if (castling == 0) fen += '-';
  if (castling & WHITE_KING_SIDE) fen += 'K';
  if (castling & WHITE_QUEEN_SIDE) fen += 'Q';
  if (castling & BLACK_KING_SIDE) fen += 'k';
  if (castling & BLACK_QUEEN_SIDE) fen += 'q';
  fen += ' ';
  fen += ep_square == NO_SQUARE ? std::string("-") : square_name(ep_square);
  fen += ' ' + std::to_string(halfmove_clock) + ' ' + std::to_string(fullmove_number);
  return fen;
}

uint64_t EngineBoard::compute_key() const {
  uint64_t k = 0;
  for (int c = 0; c < 2; ++c)
    for (int t = 0; t < 6; ++t)
      for (Bitboard b = colors[c] & pieces[t]; b;) k ^= piece_key(c, t, pop_lowest(b));
  // One key per whole rights value, indexed by the 4-bit mask, rather than one key per right.
  k ^= castling_key(castling);
  if (ep_square != NO_SQUARE) k ^= en_passant_key(file_of(ep_square));
  if (side_to_move == Black) k ^= SIDE_KEY;
  return k;
}

void EngineBoard::make_move(EngineMove m) {
  const Color us = this->us(), them = opponent(us);
  const Square from = move_from(m), to = move_to(m);
  const unsigned kind = move_kind(m);
  const unsigned moving = mailbox[from];
  if (moving == NO_PIECE) [[unlikely]]
    fatal("çıkış karesinde taş olmalı");

  // Counted up first, then reset below by a capture or a pawn move.
  ++halfmove_clock;
  // Any previous en-passant square expires with this move, and its key term leaves before a double
  // push can add a new one.
  if (ep_square != NO_SQUARE) {
    key ^= en_passant_key(file_of(ep_square));
    ep_square = NO_SQUARE;
  }

  if (kind == EnPassant) {
    const Square victim = to ^ 8;
    pieces[Pawn] ^= square_bit(victim);
    colors[them] ^= square_bit(victim);
    mailbox[victim] = NO_PIECE;
    key ^= piece_key(them, Pawn, victim);
    halfmove_clock = 0;
  } else if (m & CAPTURE_FLAG) {
    const unsigned victim = mailbox[to];
    if (victim == NO_PIECE) [[unlikely]]
      fatal("alış hamlesinin varış karesinde taş olmalı");
    pieces[victim] ^= square_bit(to);
    colors[them] ^= square_bit(to);
    key ^= piece_key(them, victim, to);
    halfmove_clock = 0;
  } else if (moving == Pawn) {
    halfmove_clock = 0;
  }

  // A promotion places the type given by the low two bits of kind plus one, so 1 to 4; any other
  // move keeps the mover's type.
  const unsigned placed = (m & PROMOTION_FLAG) ? (kind & 3) + 1 : moving;
  pieces[moving] ^= square_bit(from);
  colors[us] ^= square_bit(from) | square_bit(to);
  pieces[placed] ^= square_bit(to);
  mailbox[from] = NO_PIECE;
  mailbox[to] = static_cast<uint8_t>(placed);
  key ^= piece_key(us, moving, from) ^ piece_key(us, placed, to);

  if (kind == KingCastle || kind == QueenCastle) {
    // Rook squares follow from the king's destination. White king side takes the king to g1 (6)
    // and the rook from h1 (7) to f1 (5); queen side takes it to c1 (2) and the rook from a1 (0)
    // to d1 (3).
    const Square rook_from = kind == KingCastle ? to + 1 : to - 2;
    const Square rook_to = kind == KingCastle ? to - 1 : to + 1;
    const Bitboard both = square_bit(rook_from) | square_bit(rook_to);
    pieces[Rook] ^= both;
    colors[us] ^= both;
    mailbox[rook_from] = NO_PIECE;
    mailbox[rook_to] = Rook;
    key ^= piece_key(us, Rook, rook_from) ^ piece_key(us, Rook, rook_to);
  } else if (kind == DoublePush) {
    const Square passed = to ^ 8;
    // Recorded only when an enemy pawn can take on the passed square, as from_fen requires; the
    // key uses the file of `to`, which is also the file of `passed`.
    if (PAWN_ATTACKS[us][passed] & pieces[Pawn] & colors[them]) {
      ep_square = static_cast<uint8_t>(passed);
      key ^= en_passant_key(file_of(to));
    }
  }

  // A move from or to a king or rook home square drops the rights tied to it, so a rook taken at
  // home loses its right too; a king leaving e1 keeps only 12, Black's two rights.
  const uint8_t rights = castling & ENGINE_CASTLING_MASKS[from] & ENGINE_CASTLING_MASKS[to];
  // Removes the old rights term and adds the new one; the two cancel when nothing changed.
  key ^= castling_key(castling) ^ castling_key(rights);
  castling = rights;

  key ^= SIDE_KEY;
  side_to_move ^= 1;
  // The full-move number counts up only after Black's move.
  if (us == Black) ++fullmove_number;
}

}  // namespace korvane
