/*
 * Loads opening suites from a file's bytes in one of two forms: PGN games, parsed fully at load
 * and optionally cut to a ply count, or a lines suite kept as its text plus an offset and length
 * per non-empty line that does not start with '#'. A lines entry is parsed as FEN only when
 * opening_at asks for it, so a bad position shows up at use and reports its line number by
 * counting newlines. After either form, parse_opening_book fills `order` with 0 to count-1, and
 * entry_for_encounter rotates through that order. Errors travel as BookError variants that
 * book_error_text turns into text.
 */
#include "book/book.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>

#include <fmt/format.h>

#include "pgn/reader.h"
#include "sys/number.h"
#include "sys/text.h"

namespace book {

namespace {

constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";

// Strips one leading mark only; text without it comes back unchanged.
std::string_view without_bom(std::string_view text) {
  if (text.starts_with(BYTE_ORDER_MARK)) text.remove_prefix(BYTE_ORDER_MARK.size());
  return text;
}

std::unexpected<BookError> fail(decltype(BookError::kind) kind) { return std::unexpected(BookError{std::move(kind)}); }

// Reads the whole file in 64 KiB chunks; an error message is the path, a colon and the system's
// text for errno.
std::expected<std::string, std::string> read_file(const std::string& path) {
  auto error_text = [&](int code) { return fmt::format("{}: {}", path, std::system_category().message(code)); };
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) return std::unexpected(error_text(errno));
  std::string bytes;
  char buffer[1 << 16];
  for (;;) {
    const size_t got = std::fread(buffer, 1, sizeof buffer, file.get());
    bytes.append(buffer, got);
    // A short read means either end of file or a failure; the ferror test below tells them apart.
    if (got < sizeof buffer) break;
  }
  if (std::ferror(file.get())) return std::unexpected(error_text(errno));
  return bytes;
}

// Reads games until the reader reports none left; the first PGN error fails the whole book. With
// plies 8, a 40-move game keeps its first 8 moves and a 5-move game keeps all 5; without plies
// every move is kept.
std::expected<std::vector<BookGame>, BookError> read_games(std::string_view text, std::optional<uint64_t> plies) {
  std::vector<BookGame> games;
  pgn::PgnReader reader(without_bom(text));
  for (;;) {
    auto game = pgn::read_game(reader);
    if (!game) return fail(Pgn{game.error()});
    // No further game ends the loop, so a text with no games gives an empty vector, which the
    // caller rejects as Empty.
    if (!*game) return games;
    BookGame entry{{}, (*game)->start};
    const size_t keep = std::min<uint64_t>((*game)->moves.size(), plies.value_or(UINT64_MAX));
    entry.moves.reserve(keep);
    for (size_t i = 0; i < keep; ++i) entry.moves.push_back((*game)->moves[i].move);
    games.push_back(std::move(entry));
  }
}

// Offsets are stored as uint32_t, hence the size cap. Spans are offsets, not views, so they stay
// valid after the text is moved into `lines`. Example: "e\n\n#x\nf" gives spans {0,1} and {6,1};
// the blank line and the '#' line are dropped.
std::expected<BookLines, BookError> index_lines(std::string text) {
  if (text.size() >= (uint64_t{1} << 32)) return fail(Message{"the opening book is larger than 4 GB"});
  // Editors often save a byte-order mark; left in place it would break the first position.
  if (std::string_view(text).starts_with(BYTE_ORDER_MARK)) text.erase(0, BYTE_ORDER_MARK.size());
  BookLines lines;
  const std::string_view all = text;
  size_t begin = 0;
  while (begin < all.size()) {
    size_t end = all.find('\n', begin);
    if (end == std::string_view::npos) end = all.size();
    const std::string_view line = sys::trim(all.substr(begin, end - begin));
    if (!line.empty() && line.front() != '#')
      lines.spans.push_back(LineSpan{static_cast<uint32_t>(line.data() - all.data()), static_cast<uint32_t>(line.size())});
    // After the last line this passes the end and stops the loop, so a trailing newline adds no
    // span.
    begin = end + 1;
  }
  lines.text = std::move(text);
  return lines;
}

}  // namespace

size_t OpeningBook::entry_count() const {
  if (const auto* games = std::get_if<std::vector<BookGame>>(&entries)) return games->size();
  return std::get<BookLines>(entries).spans.size();
}

std::string book_error_text(const BookError& e) {
  struct Text {
    std::string operator()(const Message& k) const { return k.text; }
    std::string operator()(const Fen& k) const { return fmt::format("line {}: {}", k.line, chess::fen_error_text(k.error)); }
    std::string operator()(const Pgn& k) const { return pgn::pgn_error_text(k.error); }
    std::string operator()(const Empty&) const { return "the opening book has no positions"; }
  };
  return std::visit(Text{}, e.kind);
}

BookFormat book_format_for_path(std::string_view path) {
  const size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || name == "..") return BookFormat::Epd;
  const std::string_view ext = name.substr(dot + 1);
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  const bool pgn = ext.size() == 3 && lower(ext[0]) == 'p' && lower(ext[1]) == 'g' && lower(ext[2]) == 'n';
  return pgn ? BookFormat::Pgn : BookFormat::Epd;
}

// The emptiness check runs after either form is built, so a PGN with no games and a lines file
// with only comments both fail as Empty.
std::expected<OpeningBook, BookError> parse_opening_book(std::string_view bytes, BookFormat format,
                                                         std::optional<uint64_t> plies) {
  std::string text = sys::decode_utf8_lossy(bytes);
  OpeningBook book;
  if (format == BookFormat::Pgn) {
    auto games = read_games(text, plies);
    if (!games) return std::unexpected(games.error());
    book.entries = std::move(*games);
  } else {
    auto lines = index_lines(std::move(text));
    if (!lines) return std::unexpected(lines.error());
    book.entries = std::move(*lines);
  }
  const size_t count = book.entry_count();
  if (count == 0) return fail(Empty{});
  book.order.resize(count);
  for (size_t i = 0; i < count; ++i) book.order[i] = static_cast<uint32_t>(i);
  return book;
}

std::expected<OpeningBook, BookError> load_opening_book(const std::string& path, BookFormat format,
                                                        std::optional<uint64_t> plies) {
  auto bytes = read_file(path);
  if (!bytes) return fail(Message{bytes.error()});
  return parse_opening_book(*bytes, format, plies);
}

std::expected<Opening, BookError> opening_at(const OpeningBook& book, uint32_t entry) {
  // An entry beyond the book is a fatal error, not a BookError.
  if (entry >= book.entry_count()) sys::fatal("assertion failed: açılış girdisi kitabın içinde");
  if (const auto* games = std::get_if<std::vector<BookGame>>(&book.entries)) {
    const BookGame& game = (*games)[entry];
    return Opening{game.start, game.moves};
  }
  const BookLines& lines = std::get<BookLines>(book.entries);
  const LineSpan span = lines.spans[entry];
  const std::string_view line = std::string_view(lines.text).substr(span.start, span.len);
  const std::vector<std::string_view> fields = sys::split_white_space(line);
  // Fields 5 and 6 are kept only when both parse as numbers, so EPD operations after the first
  // four fields are dropped: "... w - - bm Nf3;" keeps 4 fields, "... w KQkq - 0 1" keeps 6.
  size_t n = std::min<size_t>(fields.size(), 4);
  if (fields.size() >= 6 && sys::parse_u32(fields[4]) && sys::parse_u32(fields[5])) n = 6;
  std::string fen;
  for (size_t i = 0; i < n; ++i) {
    if (i > 0) fen += ' ';
    fen += fields[i];
  }
  auto start = chess::parse_fen(fen);
  if (!start) {
    const auto before = std::string_view(lines.text).substr(0, span.start);
    // Counting newlines before the span gives a 1-based line number in the text after the mark was
    // stripped; stripping it removes no newline, so the count still matches the file.
    const auto line_number = static_cast<uint32_t>(1 + std::ranges::count(before, '\n'));
    return fail(Fen{line_number, start.error()});
  }
  return Opening{*start, {}};
}

// Example: 5 entries, opening_start 3, encounter 4 gives slot (2 + 4) % 5 = 1, so order[1];
// encounter 0 plays order[2].
uint32_t entry_for_encounter(const OpeningBook& book, uint64_t opening_start, uint64_t encounter) {
  if (book.order.empty()) sys::fatal("assertion failed: açılış sırası boş değil");
  // Each term reduced first: the sum of two counts as large as the command line allows would wrap.
  const uint64_t len = book.order.size();
  const uint64_t slot = ((opening_start - 1) % len + encounter % len) % len;
  return book.order[slot];
}

}  // namespace book
