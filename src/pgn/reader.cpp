#include "pgn/reader.h"

#include <array>

#include "chess/fen.h"
#include "chess/san.h"
#include "sys/text.h"

namespace pgn {

namespace {

using chess::Position;

constexpr bool is_pgn_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// Bytes that end a movetext token.
constexpr std::array<bool, 256> TOKEN_END = [] {
  std::array<bool, 256> t{};
  for (unsigned char c : std::string_view("\t\n\f\r $();{}")) t[c] = true;
  return t;
}();

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

constexpr bool is_tag_name_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

void skip_white(PgnReader& r) {
  const size_t n = r.text.size();
  while (r.pos < n && is_pgn_space(r.text[r.pos])) {
    if (r.text[r.pos] == '\n') ++r.line;
    ++r.pos;
  }
}

void skip_blanks(PgnReader& r) {
  while (r.pos < r.text.size() && (r.text[r.pos] == ' ' || r.text[r.pos] == '\t')) ++r.pos;
}

// Leaves the reader on the line feed that ends the current line (or at the end of the text).
void skip_to_line_end(PgnReader& r) {
  const size_t nl = r.text.find('\n', r.pos);
  r.pos = nl == std::string_view::npos ? r.text.size() : nl;
}

bool at_line_start(const PgnReader& r) { return r.pos == 0 || r.text[r.pos - 1] == '\n'; }

// Moves to the start of the next game: right after a line feed that is followed by '['. With
// `past_tag_lines`, the rest of a broken tag section is passed first, so a '[' line counts only
// after a line that does not begin with '['.
void recover(PgnReader& r, bool past_tag_lines) {
  bool seen_other = true;
  if (past_tag_lines) {
    const size_t line_start = r.pos == 0 ? 0 : r.text.rfind('\n', r.pos - 1) + 1;  // npos + 1 == 0
    seen_other = line_start >= r.text.size() || r.text[line_start] != '[';
  }
  for (;;) {
    const size_t nl = r.text.find('\n', r.pos);
    if (nl == std::string_view::npos) {
      r.pos = r.text.size();
      return;
    }
    r.pos = nl + 1;
    ++r.line;
    if (r.pos < r.text.size() && r.text[r.pos] == '[') {
      if (seen_other) return;
    } else {
      seen_other = true;
    }
  }
}

std::unexpected<PgnError> fail(uint32_t line, decltype(PgnError::kind) kind) {
  return std::unexpected(PgnError{line, std::move(kind)});
}

std::expected<void, PgnError> read_tag(PgnReader& r, PgnGame& game) {
  const std::string_view t = r.text;
  const size_t n = t.size();
  const uint32_t tag_line = r.line;
  ++r.pos;  // '['
  const size_t name_start = r.pos;
  while (r.pos < n && is_tag_name_char(t[r.pos])) ++r.pos;
  if (r.pos == name_start) return fail(tag_line, MalformedTag{});
  PgnTag tag{std::string(t.substr(name_start, r.pos - name_start)), {}};
  skip_blanks(r);
  if (r.pos >= n || t[r.pos] != '"') return fail(tag_line, MalformedTag{});
  ++r.pos;
  for (;;) {
    if (r.pos >= n) return fail(tag_line, MalformedTag{});
    const char c = t[r.pos];
    if (c == '"') break;
    if (c == '\n') return fail(tag_line, MalformedTag{});
    if (c == '\\' && r.pos + 1 < n && (t[r.pos + 1] == '\\' || t[r.pos + 1] == '"')) {
      tag.value.push_back(t[r.pos + 1]);
      r.pos += 2;
      continue;
    }
    tag.value.push_back(c);
    ++r.pos;
  }
  ++r.pos;  // closing quote
  skip_blanks(r);
  if (r.pos >= n || t[r.pos] != ']') return fail(tag_line, MalformedTag{});
  ++r.pos;
  game.tags.push_back(std::move(tag));
  skip_white(r);
  return {};
}

void attach_comment(PgnGame& game, std::string text) {
  std::optional<std::string>& slot = game.moves.empty() ? game.comment : game.moves.back().comment;
  if (!slot) {
    slot = std::move(text);
  } else if (!text.empty()) {
    *slot += ' ';
    *slot += text;
  }
}

// The reader stands on '$': reads the glyph's digits and keeps a value of 0..255 on the last move.
void read_nag(PgnReader& r, PgnGame& game) {
  ++r.pos;
  unsigned value = 0;
  bool any = false, too_big = false;
  while (r.pos < r.text.size() && is_digit(r.text[r.pos])) {
    any = true;
    value = value * 10 + static_cast<unsigned>(r.text[r.pos] - '0');
    if (value > 255) {
      too_big = true;
      value = 256;  // keeps the sum bounded however many digits follow
    }
    ++r.pos;
  }
  if (any && !too_big && !game.moves.empty()) game.moves.back().nags.push_back(static_cast<uint8_t>(value));
}

// The reader stands on '('; passes the whole variation, nested ones and comments included.
std::expected<void, PgnError> skip_variation(PgnReader& r) {
  const size_t open_pos = r.pos;
  const uint32_t open_line = r.line;
  int depth = 0;
  while (r.pos < r.text.size()) {
    const char c = r.text[r.pos];
    if (c == '{') {
      auto comment = read_comment(r);
      if (!comment) return std::unexpected(comment.error());
      continue;
    }
    ++r.pos;
    if (c == '(') {
      ++depth;
    } else if (c == ')') {
      if (--depth == 0) return {};
    } else if (c == '\n') {
      ++r.line;
    }
  }
  // Recovery starts from the '(' so that the games after it are not lost.
  r.pos = open_pos;
  r.line = open_line;
  return fail(open_line, Unterminated{});
}

bool ignored_token(std::string_view token) {
  if (token.empty() || token == "e.p.") return true;
  for (char c : token)
    if (c != '!' && c != '?') return false;
  return true;
}

// Text after a result token on the same line belongs to the game it follows: comments and
// glyphs are kept on it, semicolon comments and stray closers are passed. Stops at the line
// feed, at anything else, and before a broken comment (the next call reports that).
void read_result_line_tail(PgnReader& r, PgnGame& game) {
  for (;;) {
    skip_blanks(r);
    if (r.pos >= r.text.size()) return;
    const char c = r.text[r.pos];
    if (c == '{') {
      const size_t at = r.pos;
      const uint32_t line = r.line;
      auto comment = read_comment(r);
      if (!comment) {
        r.pos = at;
        r.line = line;
        return;
      }
      attach_comment(game, std::move(*comment));
    } else if (c == '$') {
      read_nag(r, game);
    } else if (c == ';') {
      skip_to_line_end(r);
    } else if (c == '}' || c == ')' || c == '\f' || c == '\r') {
      ++r.pos;
    } else {
      return;
    }
  }
}

enum class GameEnd { Boundary, ResultToken };

std::expected<GameEnd, PgnError> read_movetext(PgnReader& r, PgnGame& game) {
  const std::string_view t = r.text;
  const size_t n = t.size();
  Position current = game.start;
  for (;;) {
    skip_white(r);
    if (r.pos >= n) return GameEnd::Boundary;
    const char c = t[r.pos];
    switch (c) {
      case '[':
        return GameEnd::Boundary;
      case '{': {
        auto comment = read_comment(r);
        if (!comment) return std::unexpected(comment.error());
        attach_comment(game, std::move(*comment));
        continue;
      }
      case '}':
      case ')':
        ++r.pos;
        continue;
      case '(': {
        auto skipped = skip_variation(r);
        if (!skipped) return std::unexpected(skipped.error());
        continue;
      }
      case ';':
        skip_to_line_end(r);
        continue;
      case '$':
        read_nag(r, game);
        continue;
      case '%':
        if (at_line_start(r)) {
          skip_to_line_end(r);
          continue;
        }
        break;
      default:
        break;
    }
    const size_t start = r.pos;
    while (r.pos < n && !TOKEN_END[static_cast<unsigned char>(t[r.pos])]) ++r.pos;
    const std::string_view token = t.substr(start, r.pos - start);
    if (auto result = chess::parse_result(token)) {
      game.result = *result;
      return GameEnd::ResultToken;
    }
    std::string_view san = token;
    size_t i = 0;
    while (i < san.size() && is_digit(san[i])) ++i;
    if (i < san.size() && san[i] == '.') {
      while (i < san.size() && san[i] == '.') ++i;
      san.remove_prefix(i);
    }
    if (ignored_token(san)) continue;
    auto move = chess::parse_san(current, san);
    if (!move) return fail(r.line, San{std::string(token), move.error()});
    chess::make(current, *move);
    game.moves.push_back(PgnMove{{}, std::nullopt, *move});
  }
}

std::expected<PgnGame, PgnError> read_one(PgnReader& r, GameEnd& ended) {
  PgnGame game;
  while (r.pos < r.text.size() && r.text[r.pos] == '[') {
    auto tag = read_tag(r, game);
    if (!tag) {
      recover(r, true);
      return std::unexpected(tag.error());
    }
  }
  if (const std::string* fen = find_tag(game.tags, "FEN")) {
    auto start = chess::parse_fen(*fen);
    if (!start) {
      const PgnError error{r.line, InvalidFen{start.error()}};
      recover(r, true);
      return std::unexpected(error);
    }
    game.start = *start;
  }
  auto end = read_movetext(r, game);
  if (!end) {
    recover(r, false);
    return std::unexpected(end.error());
  }
  ended = *end;
  if (*end == GameEnd::ResultToken) {
    read_result_line_tail(r, game);
  } else if (const std::string* tag = find_tag(game.tags, "Result")) {
    game.result = chess::parse_result(*tag).value_or(chess::GameResult::Unknown);
  }
  return game;
}

bool is_empty_record(const PgnGame& game) {
  return game.tags.empty() && game.moves.empty() && !game.comment;
}

}  // namespace

std::expected<std::string, PgnError> read_comment(PgnReader& r) {
  const size_t close = r.text.find('}', r.pos + 1);
  if (close == std::string_view::npos) return fail(r.line, Unterminated{});
  const std::string_view content = r.text.substr(r.pos + 1, close - r.pos - 1);
  for (char c : content)
    if (c == '\n') ++r.line;
  r.pos = close + 1;
  std::string text;
  text.reserve(content.size());
  for (std::string_view word : sys::split_white_space(content)) {
    if (!text.empty()) text += ' ';
    text += word;
  }
  return text;
}

std::expected<std::optional<PgnGame>, PgnError> read_game(PgnReader& r) {
  for (;;) {
    skip_white(r);
    if (r.pos >= r.text.size()) return std::nullopt;
    GameEnd ended = GameEnd::Boundary;
    auto game = read_one(r, ended);
    if (!game) return std::unexpected(game.error());
    // Stray text between games (an escape line, a semicolon comment, a lone glyph) makes a
    // record with nothing in it; that is not a game.
    if (ended == GameEnd::Boundary && is_empty_record(*game)) continue;
    return std::optional<PgnGame>(std::move(*game));
  }
}

}  // namespace pgn
