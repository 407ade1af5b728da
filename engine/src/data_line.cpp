/*
 * Writes and strictly reads the "FEN | score | result" training lines. read_data_line splits the
 * line at its two separators, then calls fen_ply first, so a FEN that lacks its side or move
 * number reports that reason before the six-field check runs. read_score accepts only the
 * canonical decimal spelling within MAX_DATA_SCORE.
 */
#include "data_line.h"

#include <charconv>

#include "text.h"

namespace korvane {

void append_data_line(std::string& out, std::string_view fen, int32_t score, std::string_view result) {
  char digits[16];
  // Sixteen bytes hold any int32_t in decimal (at most 11 characters with the sign), so to_chars
  // cannot run out of room here.
  const auto end = std::to_chars(digits, digits + sizeof digits, score).ptr;
  out.append(fen).append(" | ").append(digits, end).append(" | ").append(result).push_back('\n');
}

namespace {

// The n-th (0-based) field of text split at every single blank; consecutive blanks give empty
// fields. False when there are not that many.
bool blank_field(std::string_view text, int n, std::string_view& field) {
  // Each pass drops one field and the blank after it; for n = 5 on "k w - - 0 12" the loop stops
  // with "12" left.
  for (int i = 0; i < n; ++i) {
    const size_t blank = text.find(' ');
    if (blank == std::string_view::npos) return false;
    text.remove_prefix(blank + 1);
  }
  // For the last field find gives npos, so substr takes the rest of the text.
  field = text.substr(0, text.find(' '));
  return true;
}

bool read_score(std::string_view text, int32_t& score) {
  const bool negative = !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  // Canonical form only: no "+", no leading zero, no "-0".
  if (text.empty() || text.size() > 5 || (text.front() == '0' && (text.size() > 1 || negative))) return false;
  // Once the sign is removed, at most five digits remain, so value stays at or below 99999 and
  // cannot overflow before the bound test.
  int32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  // "-31872" passes every form check but fails here; "-31871" gives -31871.
  if (value > MAX_DATA_SCORE) return false;
  score = negative ? -value : value;
  return true;
}

}  // namespace

std::expected<uint32_t, std::string> fen_ply(std::string_view fen) {
  std::string_view side, move_number;
  if (!blank_field(fen, 1, side)) return std::unexpected("FEN eksik");
  // A missing sixth field and an unreadable one give the same reason; read_unsigned is given
  // UINT32_MAX as its bound.
  const auto number = blank_field(fen, 5, move_number) ? read_unsigned(move_number, UINT32_MAX) : std::nullopt;
  if (!number) return std::unexpected("FEN'de hamle numarası yok");
  const uint32_t black = side == "b" ? 1 : 0;
  const auto moves = static_cast<uint32_t>(*number);
  // Move 1 with White to move is ply 0, and "b … 10" gives 1 + 2 × 9 = 19. A move number of 0
  // counts like 1.
  return black + 2 * (moves > 0 ? moves - 1 : 0);  // wraps like the 32-bit count it is
}

std::expected<DataLineFields, std::string> read_data_line(std::string_view line) {
  constexpr std::string_view SEPARATOR = " | ";
  const size_t first = line.find(SEPARATOR);
  // The second search starts past the first separator's three characters. Any third separator
  // makes the line malformed, so a result containing " | " is refused.
  const size_t second = first == std::string_view::npos ? first : line.find(SEPARATOR, first + 3);
  if (second == std::string_view::npos || line.find(SEPARATOR, second + 3) != std::string_view::npos)
    return std::unexpected("satır 'FEN | puan | sonuç' biçiminde değil");
  DataLineFields fields{line.substr(0, first), 0, line.substr(second + 3)};

  if (const auto ply = fen_ply(fields.fen); !ply) return std::unexpected(ply.error());
  std::string_view rest = fields.fen;
  for (int i = 0; i < 6; ++i) {
    const size_t blank = rest.find(' ');
    // Fields 0 to 4 must each be followed by a blank and field 5 must not. A doubled or trailing
    // blank therefore fails: "a b c d e f " leaves "f " at i = 5 with a blank found.
    if (rest.substr(0, blank).empty() || (i < 5) == (blank == std::string_view::npos))
      return std::unexpected("FEN altı alandan oluşmuyor");
    rest = blank == std::string_view::npos ? std::string_view{} : rest.substr(blank + 1);
  }

  // The score lies between the separators; first + 3 skips " | ".
  const std::string_view score = line.substr(first + 3, second - first - 3);
  if (!read_score(score, fields.score)) return std::unexpected("geçersiz puan: " + std::string(score));
  if (fields.result != "1.0" && fields.result != "0.5" && fields.result != "0.0")
    return std::unexpected("geçersiz sonuç: " + std::string(fields.result));
  return fields;
}

}  // namespace korvane
