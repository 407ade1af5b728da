/*
 * Turns a PgnGame into PGN text: the seven roster tags in fixed order, the game's other tags,
 * SetUp and FEN when the game does not begin from the standard position, a blank line, then the
 * movetext. The movetext is made by replaying the moves from game.start, which yields the SAN and
 * the move numbers, and MovetextLines wraps its tokens. Replay stops at the first move that is not
 * legal where it stands, and the counts of moves written and left out come back in PgnWritten. The
 * sink overload builds the whole text first and hands it over in one call.
 */
#include "pgn/writer.h"

#include <algorithm>

#include <fmt/format.h>

#include "chess/fen.h"
#include "chess/movegen.h"
#include "chess/san.h"
#include "sys/number.h"
#include "sys/text.h"

namespace pgn {

namespace {

constexpr size_t LINE_LIMIT = 80;

constexpr std::string_view ROSTER[] = {"Event", "Site", "Date", "Round", "White", "Black", "Result"};

// FEN and SetUp in the tag list are skipped because write_pgn writes them itself from game.start.
bool is_roster_or_position(std::string_view name) {
  return std::ranges::find(ROSTER, name) != std::end(ROSTER) || name == "FEN" || name == "SetUp";
}

void write_tag(std::string& out, std::string_view name, std::string_view value, bool escape) {
  out += '[';
  out += name;
  out += " \"";
  if (!escape) {
    out += value;
  } else {
    // A control character would break the file for its readers.
    for (char c : sys::replace_control_characters(value)) {
      // A backslash or quote gets a backslash before it, so a value a"b is written as a\"b.
      if (c == '\\' || c == '"') out += '\\';
      out += c;
    }
  }
  out += "\"]\n";
}

size_t scalar_count(std::string_view text) {
  size_t n = 0;
  // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), so a two-byte character
  // such as é adds 1.
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

// Lays tokens out on lines of at most 80 scalar values; a longer token stands alone.
class MovetextLines {
 public:
  explicit MovetextLines(std::string& out) : out_(out) {}

  void add(std::string_view token) {
    const size_t len = scalar_count(token);
    if (line_len_ > 0) {
      // A token is preceded by a space, or by a line break when the space and token would pass 80;
      // e.g. at 78 a 2-scalar token would need 81 and starts a new line. A token on an empty line
      // is never broken, so one longer than 80 stands alone.
      if (line_len_ + 1 + len > LINE_LIMIT) {
        out_ += '\n';
        line_len_ = 0;
      } else {
        out_ += ' ';
        ++line_len_;
      }
    }
    out_ += token;
    line_len_ += len;
  }

  void add_comment(std::string_view comment) {
    std::string token;
    token.reserve(comment.size() + 2);
    token += '{';
    // A '}' inside would end the comment early, so it becomes ')'.
    for (char c : sys::replace_control_characters(comment)) token += c == '}' ? ')' : c;
    token += '}';
    add(token);
  }

  void finish() { out_ += '\n'; }

 private:
  std::string& out_;
  size_t line_len_ = 0;
};

}  // namespace

PgnWritten write_pgn(const PgnGame& game, std::string& out) {
  for (std::string_view name : ROSTER) {
    if (name == "Result") {
      write_tag(out, name, chess::result_text(game.result), true);
    } else {
      const std::string* value = find_tag(game.tags, name);
      write_tag(out, name, value ? std::string_view(*value) : "?", true);
    }
  }
  for (const PgnTag& tag : game.tags)
    if (!is_roster_or_position(tag.name)) write_tag(out, tag.name, tag.value, true);
  const std::string start_fen = chess::fen_text(game.start);
  if (start_fen != chess::START_FEN) {
    write_tag(out, "SetUp", "1", false);
    write_tag(out, "FEN", start_fen, false);
  }
  out += '\n';

  MovetextLines lines(out);
  if (game.comment) lines.add_comment(*game.comment);
  PgnWritten written;
  chess::Position current = game.start;
  // True before the first move and after any move that carries a comment, so a Black move then
  // gets its own number such as 12...; otherwise Black's move follows White's number.
  bool number_black_move = true;
  std::string token;
  for (const PgnMove& pm : game.moves) {
    if (!chess::is_legal_move(current, pm.move)) break;
    const bool white = current.side_to_move == chess::Color::White;
    if (white || number_black_move) {
      token.clear();
      sys::append_decimal(token, current.fullmove_number);
      token += white ? "." : "...";
      lines.add(token);
    }
    lines.add(chess::san(current, pm.move));
    for (uint8_t nag : pm.nags) {
      token.assign(1, '$');
      sys::append_decimal(token, nag);
      lines.add(token);
    }
    if (pm.comment) lines.add_comment(*pm.comment);
    number_black_move = pm.comment.has_value();
    chess::make(current, pm.move);
    ++written.moves_written;
  }
  // Moves from the first illegal one on are counted here; the result token below is written even
  // then.
  written.moves_left_out = static_cast<uint32_t>(game.moves.size() - written.moves_written);
  lines.add(chess::result_text(game.result));
  lines.finish();
  return written;
}

std::expected<PgnWritten, std::string> write_pgn(const PgnGame& game, const PgnSink& sink) {
  std::string text;
  const PgnWritten written = write_pgn(game, text);
  if (auto ok = sink(text); !ok) return std::unexpected(ok.error());
  return written;
}

}  // namespace pgn
