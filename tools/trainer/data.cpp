/*
 * Turns self-play text lines into 32-byte packed positions, stores those positions in a binary
 * cache, and turns packed positions into the network's sparse inputs and training targets.
 * read_data_text passes each non-empty line to parse_data_line, which splits the line on " | ",
 * checks the FEN, score and result in that order and packs the board with pack_position.
 * write_cache and read_cache move whole vectors to and from disk, and read_cache checks every
 * position again with valid_position. Every reader of a packed position shares one layout: nibble
 * i holds the piece on the i-th occupied square, counted from the lowest, as colour * 6 + type.
 */
#include "data.h"

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <fmt/format.h>

#include "io.h"
#include "nnue.h"

namespace trainer {

namespace {

using korvane::Black;
using korvane::Color;
using korvane::EngineBoard;
using korvane::PieceType;
using korvane::White;

// The first eight bytes of every cache; read_cache refuses a file whose opening differs.
constexpr char CACHE_MAGIC[8] = {'V', 'L', 'M', 'D', 'A', 'T', 'A', '1'};
// Separates the three fields of a data line; parse_data_line requires exactly two of them.
constexpr std::string_view SEPARATOR = " | ";

// Even indices use the low nibble and odd ones the high nibble: piece 3 is byte 1 shifted right by
// 4.
uint8_t piece_code(const PackedPosition& p, int i) { return (p.pieces[i / 2] >> (4 * (i % 2))) & 15; }

// The six blank-separated FEN fields, none empty, counters plain digits: what the engine writes.
bool has_six_fen_fields(std::string_view fen) {
  int fields = 0;
  for (size_t start = 0;;) {
    const size_t blank = fen.find(' ', start);
    // When no blank is left, npos as the length takes the rest of the text as the last field.
    const std::string_view field = fen.substr(start, blank == std::string_view::npos ? blank : blank - start);
    // A doubled, leading or trailing blank gives an empty field, which refuses the FEN.
    if (field.empty()) return false;
    // Fields from the fifth on, the two counters, must be plain digits; a sign or letter there
    // refuses the FEN.
    if (++fields >= 5 && field.find_first_not_of("0123456789") != std::string_view::npos) return false;
    if (blank == std::string_view::npos) break;
    start = blank + 1;
  }
  // Exactly six fields: "8/8/8/8/8/8/8/8 w - - 0 1" passes, and the same FEN without its counters
  // has four fields and fails.
  return fields == 6;
}

// Accepts only the engine's own decimal form: "-0", "+5", "007" and "31872" are refused, while
// "-31871" is accepted.
bool parse_score(std::string_view text, int16_t& score) {
  const bool negative = !text.empty() && text[0] == '-';
  const std::string_view digits = negative ? text.substr(1) : text;
  // At most five digits keeps the value well inside int32_t before the MAX_SCORE test.
  if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string_view::npos)
    return false;
  if (digits.size() > 1 && digits[0] == '0') return false;  // no leading zeros
  if (negative && digits == "0") return false;               // the engine never writes "-0"
  int32_t value = 0;
  for (char c : digits) value = value * 10 + (c - '0');
  // The bound is checked before the cast, so the value always fits int16_t, and both signs share
  // the same bound.
  if (value > MAX_SCORE) return false;
  score = static_cast<int16_t>(negative ? -value : value);
  return true;
}

// Checks a position read from a cache: 2 to 32 pieces, side to move and result in range, score
// within ±MAX_SCORE, every used nibble a code below 12, every unused nibble zero, and one king of
// each colour.
bool valid_position(const PackedPosition& p) {
  const int count = std::popcount(p.occupancy);
  if (count < 2 || count > 32 || p.side_to_move > 1 || p.result > 2) return false;
  if (p.score < -MAX_SCORE || p.score > MAX_SCORE) return false;
  int kings[2] = {0, 0};
  for (int i = 0; i < 32; ++i) {
    const uint8_t code = piece_code(p, i);
    // Nibbles past the piece count must be zero, as pack_position leaves them.
    if (i >= count) {
      if (code != 0) return false;
      continue;
    }
    if (code >= 12) return false;
    // code / 6 is the colour and code % 6 the type.
    if (code % 6 == korvane::King) ++kings[code / 6];
  }
  return kings[0] == 1 && kings[1] == 1;
}

}  // namespace

// Expects at most 32 pieces, which parse_data_line checks before calling; the zeroed struct lets
// nibbles be ORed in and leaves the padding zero.
PackedPosition pack_position(const EngineBoard& board, int16_t score, uint8_t result) {
  PackedPosition p{};
  p.occupancy = board.occupancy();
  int i = 0;
  // i counts occupied squares in rising order, the same order in which piece_code reads them back.
  for (korvane::Bitboard b = p.occupancy; b; ++i) {
    const korvane::Square s = korvane::pop_lowest(b);
    // Colour is 1 when the square is in Black's set and 0 otherwise.
    const int color = (board.colors[Black] >> s) & 1;
    const uint8_t code = static_cast<uint8_t>(color * 6 + board.mailbox[s]);
    p.pieces[i / 2] |= static_cast<uint8_t>(code << (4 * (i % 2)));
  }
  p.score = score;
  p.result = result;
  p.side_to_move = board.side_to_move;
  return p;
}

std::string position_fen(const PackedPosition& p) {
  char board[64];
  // A zero entry marks an empty square.
  std::memset(board, 0, sizeof board);
  korvane::Bitboard b = p.occupancy;
  for (int i = 0; b; ++i) {
    const uint8_t code = piece_code(p, i);
    // code % 12 keeps the table index in range even for a nibble above 11.
    board[korvane::pop_lowest(b)] = "PNBRQKpnbrqk"[code % 12];
  }
  std::string fen;
  for (int rank = 7; rank >= 0; --rank) {
    int empty = 0;
    for (int file = 0; file < 8; ++file) {
      const char piece = board[rank * 8 + file];
      if (!piece) {
        ++empty;
        continue;
      }
      // A rank holds at most eight squares, so each run of empty squares is a single digit.
      if (empty) fen += static_cast<char>('0' + empty);
      empty = 0;
      fen += piece;
    }
    if (empty) fen += static_cast<char>('0' + empty);
    if (rank) fen += '/';
  }
  fen += p.side_to_move ? " b - - 0 1" : " w - - 0 1";
  return fen;
}

std::string_view fault_text(LineFault fault) {
  switch (fault) {
    case LineFault::Fields: return "not three fields separated by \" | \"";
    case LineFault::Fen: return "bad FEN";
    case LineFault::Score: return "bad score";
    case LineFault::Result: return "bad result";
  }
  // Reached only for a value outside the four named faults.
  return "?";
}

std::expected<PackedPosition, LineError> parse_data_line(std::string_view line) {
  using Error = std::unexpected<LineError>;
  const size_t first = line.find(SEPARATOR);
  // The second search runs only when the first one found a separator, so npos in either result
  // means too few fields.
  const size_t second = first == std::string_view::npos ? first : line.find(SEPARATOR, first + SEPARATOR.size());
  // A third separator is also a field error; the detail is cut to the first 120 characters for the
  // report.
  if (second == std::string_view::npos || line.find(SEPARATOR, second + SEPARATOR.size()) != std::string_view::npos)
    return Error(LineError{LineFault::Fields, std::string(line.substr(0, 120))});
  const std::string_view fen = line.substr(0, first);
  const std::string_view score_text = line.substr(first + SEPARATOR.size(), second - first - SEPARATOR.size());
  const std::string_view result_text = line.substr(second + SEPARATOR.size());

  // Checks run in a fixed order, and the first failure decides the reported fault: field split,
  // FEN shape, board reader, piece count, score, result.
  if (!has_six_fen_fields(fen)) return Error(LineError{LineFault::Fen, std::string(fen.substr(0, 120))});
  auto board = EngineBoard::from_fen(fen);
  if (!board) return Error(LineError{LineFault::Fen, std::move(board.error())});
  if (korvane::count_squares(board->occupancy()) > 32)  // the packed form holds 32 pieces
    return Error(LineError{LineFault::Fen, "more than 32 pieces"});

  int16_t score = 0;
  if (!parse_score(score_text, score)) return Error(LineError{LineFault::Score, std::string(score_text.substr(0, 40))});

  uint8_t result;
  // Maps the result text to half points: "1.0" is 2, "0.5" is 1 and "0.0" is 0; anything else is
  // refused.
  if (result_text == "1.0") {
    result = 2;
  } else if (result_text == "0.5") {
    result = 1;
  } else if (result_text == "0.0") {
    result = 0;
  } else {
    return Error(LineError{LineFault::Result, std::string(result_text.substr(0, 40))});
  }
  return pack_position(*board, score, result);
}

// The sum of the per-fault counts, that is, the lines that were read but not accepted.
uint64_t ConvertStats::rejected_total() const {
  uint64_t total = 0;
  for (uint64_t n : rejected) total += n;
  return total;
}

std::expected<void, std::string> read_data_text(const std::string& path, std::vector<PackedPosition>& out,
                                                ConvertStats& stats, int report_limit) {
  std::vector<char> buffer(1 << 20);  // declared first: it outlives the stream that uses it
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return std::unexpected(fmt::format("{}: cannot open: {}", path, system_error(errno)));
  // Declared after buffer, so it is destroyed, closing the file, before the buffer is freed.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(file, std::fclose);
  std::setvbuf(file, buffer.data(), _IOFBF, buffer.size());

  // Holds getline's allocation, which getline grows as needed; the destructor frees it on every
  // return path.
  struct LineBuffer {
    char* data = nullptr;
    size_t capacity = 0;
    ~LineBuffer() { std::free(data); }
  } line;
  // Positions added by this call start at this index; a read error shrinks out back to this size.
  const size_t first_new = out.size();
  uint64_t line_number = 0;
  int reported = 0;
  for (;;) {
    // Cleared before each read, so that after a failed getline errno belongs to that failure.
    errno = 0;
    const ssize_t length = ::getline(&line.data, &line.capacity, file);
    if (length < 0) break;
    // Empty lines are counted here as well, so reported numbers match the file's line numbers;
    // stats.lines counts only non-empty lines.
    ++line_number;
    std::string_view text(line.data, static_cast<size_t>(length));
    // A '\r' is removed only when it comes directly before the '\n'.
    if (!text.empty() && text.back() == '\n') {
      text.remove_suffix(1);
      if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    }
    if (text.empty()) continue;
    ++stats.lines;
    auto position = parse_data_line(text);
    if (position) {
      out.push_back(*position);
      ++stats.accepted;
      continue;
    }
    // Counted by fault kind even after the report limit has been reached.
    ++stats.rejected[static_cast<int>(position.error().fault)];
    if (reported < report_limit) {
      ++reported;
      fmt::print(stderr, "{}:{}: {}: {}\n", path, line_number, fault_text(position.error().fault),
                 position.error().detail);
    }
  }
  // getline returns -1 both at end of file and on error; ferror tells the two apart.
  if (std::ferror(file)) {
    const int error = errno;
    out.resize(first_new);
    return std::unexpected(fmt::format("{}: read error: {}", path, system_error(error)));
  }
  return {};
}

std::expected<void, std::string> write_cache(const std::string& path, const std::vector<PackedPosition>& positions) {
  const uint64_t count = positions.size();
  // The count is written in the machine's own byte order; the layout is 8 bytes of magic, 8 bytes
  // of count, then 32 bytes per position, so 3 positions give a 112-byte file.
  return write_file(path, {bytes_of(CACHE_MAGIC, sizeof CACHE_MAGIC), bytes_of(&count, 1),
                           bytes_of(positions.data(), positions.size())});
}

std::expected<void, std::string> read_cache(const std::string& path, std::vector<PackedPosition>& out) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return std::unexpected(fmt::format("{}: cannot open: {}", path, system_error(errno)));
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(file, std::fclose);
  char magic[8];
  uint64_t count = 0;
  if (std::fread(magic, sizeof magic, 1, file) != 1 || std::memcmp(magic, CACHE_MAGIC, sizeof magic) != 0 ||
      std::fread(&count, sizeof count, 1, file) != 1)
    return std::unexpected(fmt::format("{}: not a training-data cache", path));
  // The file size is found by seeking to the end.
  if (std::fseek(file, 0, SEEK_END) != 0)
    return std::unexpected(fmt::format("{}: read error: {}", path, system_error(errno)));
  const long size = std::ftell(file);
  // The division test runs first, so count * sizeof cannot overflow in the exact-size test; size
  // is at least 16 because the header was read. Example: a count of 3 requires a size of exactly
  // 112.
  if (size < 0 || count > (static_cast<uint64_t>(size) - 16) / sizeof(PackedPosition) ||
      static_cast<uint64_t>(size) != 16 + count * sizeof(PackedPosition))
    return std::unexpected(fmt::format("{}: the cache is truncated or too long for its {} positions", path, count));
  // Returns to the first position, just after the 16-byte header.
  std::fseek(file, 16, SEEK_SET);
  const size_t first_new = out.size();
  // out is grown before reading and shrunk back to first_new on any later failure, so nothing of a
  // refused file is kept.
  out.resize(first_new + count);
  // A count of 0 skips the read entirely.
  if (count != 0 && std::fread(out.data() + first_new, sizeof(PackedPosition), count, file) != count) {
    out.resize(first_new);
    return std::unexpected(fmt::format("{}: read error", path));
  }
  for (uint64_t i = 0; i < count; ++i) {
    if (!valid_position(out[first_new + i])) {
      out.resize(first_new);
      // Positions are numbered from 1 in the message.
      return std::unexpected(fmt::format("{}: position {} is not a valid position", path, i + 1));
    }
  }
  return {};
}

// Relies on at most 32 pieces and one king of each colour; only the first count entries of own and
// other are filled.
SparseRow sparse_row(const PackedPosition& p) {
  SparseRow row;
  row.count = std::popcount(p.occupancy);
  row.bucket = korvane::nnue_bucket(row.count);
  int squares[32];
  uint8_t codes[32];
  // Both kings start at square 0 and are overwritten by the king found for each colour.
  korvane::Square kings[2] = {0, 0};
  korvane::Bitboard b = p.occupancy;
  // Squares come out lowest first, matching nibble order, so codes[i] belongs to squares[i].
  for (int i = 0; i < row.count; ++i) {
    squares[i] = korvane::pop_lowest(b);
    codes[i] = piece_code(p, i);
    if (codes[i] % 6 == korvane::King) kings[codes[i] / 6] = squares[i];
  }
  // own is the side to move; each point of view passes its own king square to the feature index.
  const Color own = static_cast<Color>(p.side_to_move), other = korvane::opponent(own);
  for (int i = 0; i < row.count; ++i) {
    const Color color = static_cast<Color>(codes[i] / 6);
    const PieceType type = static_cast<PieceType>(codes[i] % 6);
    row.own[i] = static_cast<uint16_t>(korvane::nnue_feature_index(own, kings[own], color, type, squares[i]));
    row.other[i] = static_cast<uint16_t>(korvane::nnue_feature_index(other, kings[other], color, type, squares[i]));
  }
  return row;
}

// Example: White to move, score 400, result 2, weight 0.5 gives expected = 1/(1+e^-1) ≈ 0.731 and
// target 0.5·1 + 0.5·0.731 ≈ 0.866; with Black to move, the same record gives score -400, result 0
// and a target of about 0.134.
float target_of(const PackedPosition& p, float result_weight) {
  const bool white = p.side_to_move == White;
  // Score and result are stored from White's view, so both are flipped when Black is to move.
  const float score = white ? p.score : -p.score;
  const float result = white ? p.result * 0.5f : 1.0f - p.result * 0.5f;
  const float expected = 1.0f / (1.0f + std::exp(-score / 400.0f));
  return result_weight * result + (1.0f - result_weight) * expected;
}

}  // namespace trainer
