/*
 * Tests the opening-book loader. It covers which format a path's extension selects, and how PGN
 * and EPD books read with a byte-order mark, Windows line ends or invalid UTF-8. It also covers
 * how a ply limit trims games, which errors loading and lookup report, and how an encounter index
 * walks the book's order. EPD lines are only split when loaded and are parsed by opening_at, so a
 * bad line fails at lookup. A bad PGN game fails the whole load.
 */
#include "book/book.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>

#include "chess/san.h"

namespace book {
namespace {

// The folder under VELMORA_TEST_DATA that holds the book fixture files.
const std::string DATA = std::string(VELMORA_TEST_DATA) + "/book/";

// Each move is turned into SAN before it is made, because SAN depends on the position the move is
// played from.
std::vector<std::string> sans(const Opening& o) {
  std::vector<std::string> out;
  chess::Position pos = o.start;
  for (chess::Move m : o.moves) {
    out.push_back(chess::san(pos, m));
    chess::make(pos, m);
  }
  return out;
}

// Collapses a parse result into one string so error texts compare directly; "loaded" stands for
// success.
std::string error_of(std::string_view bytes, BookFormat format) {
  auto book = parse_opening_book(bytes, format);
  if (book) return "loaded";
  return book_error_text(book.error());
}

TEST(OpeningBook, FormatFollowsTheExtension) {
  // Only a ".pgn" extension, in any letter case, after a non-empty stem gives Pgn. A bare ".pgn"
  // name, a trailing slash and ".pgnx" all fall back to Epd.
  const std::pair<const char*, BookFormat> cases[] = {
      {"games.pgn", BookFormat::Pgn},      {"dir/games.PGN", BookFormat::Pgn}, {"a.b.Pgn", BookFormat::Pgn},
      {".pgn", BookFormat::Epd},           {"dir/.pgn", BookFormat::Epd},      {"x.pgnx", BookFormat::Epd},
      {"games", BookFormat::Epd},          {"games.epd", BookFormat::Epd},     {"pgn.d/book", BookFormat::Epd},
      {"..", BookFormat::Epd},             {"games.pgn/", BookFormat::Epd},    {"a..pgn", BookFormat::Pgn},
  };
  for (auto [path, format] : cases) EXPECT_EQ(book_format_for_path(path), format) << path;
}

TEST(OpeningBook, PgnSuiteWithByteOrderMark) {
  auto book = load_opening_book(DATA + "suite-bom.pgn", BookFormat::Pgn);
  ASSERT_TRUE(book) << book_error_text(book.error());
  ASSERT_EQ(book->entry_count(), 2u);
  EXPECT_EQ(book->order, (std::vector<uint32_t>{0, 1}));
  auto first = opening_at(*book, 0);
  ASSERT_TRUE(first);
  EXPECT_EQ(chess::fen_text(first->start), chess::START_FEN);
  EXPECT_EQ(sans(*first), (std::vector<std::string>{"e4", "e5", "Nf3", "Nc6"}));
  auto second = opening_at(*book, 1);
  ASSERT_TRUE(second);
  EXPECT_EQ(chess::fen_text(second->start), "4k3/8/8/8/8/8/8/4K2R w K - 0 1");
  EXPECT_EQ(sans(*second), (std::vector<std::string>{"O-O", "Kd7", "Rd1+"}));
}

TEST(OpeningBook, PliesCutsLongerGamesOnly) {
  // With a limit of 3 plies, the four-move first game is trimmed to 3 and the three-move second
  // game is left as it is.
  auto book = load_opening_book(DATA + "suite-bom.pgn", BookFormat::Pgn, 3);
  ASSERT_TRUE(book);
  EXPECT_EQ(opening_at(*book, 0)->moves.size(), 3u);
  EXPECT_EQ(opening_at(*book, 1)->moves.size(), 3u);
  auto none = parse_opening_book("[Event \"x\"]\n*\n", BookFormat::Pgn, 0);
  ASSERT_TRUE(none);  // a game without moves is still an opening
  EXPECT_EQ(none->entry_count(), 1u);
}

TEST(OpeningBook, LinesSuiteWithByteOrderMarkAndWindowsLineEnds) {
  auto book = load_opening_book(DATA + "positions-bom-crlf.epd", BookFormat::Epd);
  ASSERT_TRUE(book) << book_error_text(book.error());
  ASSERT_EQ(book->entry_count(), 4u);
  // The mark does not spoil the first position.
  auto first = opening_at(*book, 0);
  ASSERT_TRUE(first) << book_error_text(first.error());
  EXPECT_EQ(chess::fen_text(first->start), "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1");
  EXPECT_TRUE(first->moves.empty());
  // EPD operations after four fields are left out; the clocks take their defaults.
  EXPECT_EQ(chess::fen_text(opening_at(*book, 1)->start), "4k3/8/8/8/8/8/8/4K2R w K - 0 1");
  // Two counters with plus signs make six fields.
  EXPECT_EQ(chess::fen_text(opening_at(*book, 2)->start), "8/8/8/8/8/8/8/K6k w - - 12 40");
  // A bad line fails only when used, with its line number in the file.
  auto bad = opening_at(*book, 3);
  ASSERT_FALSE(bad);
  EXPECT_EQ(book_error_text(bad.error()), "line 8: invalid piece placement");
}

TEST(OpeningBook, LineFields) {
  // A lone fifth field, a non-numeric sixth or an overflowing counter drops both clocks to "0 1".
  // Tabs and doubled spaces separate fields, and words after the sixth field are ignored.
  struct Case {
    const char* line;
    const char* fen;  // or the error
  } cases[] = {
      {"4k3/8/8/8/8/8/8/4K3 w - - 5", "4k3/8/8/8/8/8/8/4K3 w - - 0 1"},
      {"4k3/8/8/8/8/8/8/4K3 w - - 5 x", "4k3/8/8/8/8/8/8/4K3 w - - 0 1"},
      {"4k3/8/8/8/8/8/8/4K3 w - - 5 9 extra", "4k3/8/8/8/8/8/8/4K3 w - - 5 9"},
      {"4k3/8/8/8/8/8/8/4K3 w - - 5 4294967296", "4k3/8/8/8/8/8/8/4K3 w - - 0 1"},
      {"4k3/8/8/8/8/8/8/4K3\tw  -\t-", "4k3/8/8/8/8/8/8/4K3 w - - 0 1"},
      {"4k3/8/8/8/8/8/8/4K3 w", "line 1: expected 4 to 6 fields"},
  };
  for (const auto& c : cases) {
    auto book = parse_opening_book(c.line, BookFormat::Epd);
    ASSERT_TRUE(book) << c.line;
    auto opening = opening_at(*book, 0);
    // The line always loads, so one column holds either the normalised FEN or the error that
    // opening_at reports.
    EXPECT_EQ(opening ? chess::fen_text(opening->start) : book_error_text(opening.error()), c.fen) << c.line;
  }
}

TEST(OpeningBook, LoadingErrors) {
  // "#" comment lines and blank or whitespace-only lines give no entry, and a lone byte-order mark
  // counts as empty too.
  EXPECT_EQ(error_of("# only comments\n\n   \r\n#x", BookFormat::Epd), "the opening book has no positions");
  EXPECT_EQ(error_of("", BookFormat::Epd), "the opening book has no positions");
  EXPECT_EQ(error_of("\xEF\xBB\xBF\n", BookFormat::Epd), "the opening book has no positions");
  EXPECT_EQ(error_of("; nothing but a comment\n", BookFormat::Pgn), "the opening book has no positions");
  // The first PGN error ends the loading, and the good first game is not kept.
  EXPECT_EQ(error_of("[Event \"a\"]\n1. e4 *\n\n[Event \"b\"]\n\n1. e4 e5 2. Ke3 *\n", BookFormat::Pgn),
            "line 6: Ke3: illegal move");
  // A file error pairs the path with the system's text for the failure, and a folder is refused
  // rather than read.
  auto missing = load_opening_book("/nonexistent/book.epd", BookFormat::Epd);
  ASSERT_FALSE(missing);
  EXPECT_EQ(book_error_text(missing.error()), "/nonexistent/book.epd: No such file or directory");
  auto folder = load_opening_book(std::string(VELMORA_TEST_DATA), BookFormat::Epd);
  ASSERT_FALSE(folder);
  EXPECT_EQ(book_error_text(folder.error()), std::string(VELMORA_TEST_DATA) + ": Is a directory");
}

TEST(OpeningBook, InvalidUtf8IsReplacedNotRefused) {
  // Each invalid byte becomes the Unicode replacement character, and the damaged line still counts
  // as an entry.
  auto book = parse_opening_book("\xFF\xFE junk\n4k3/8/8/8/8/8/8/4K3 w - -\n", BookFormat::Epd);
  ASSERT_TRUE(book);
  ASSERT_EQ(book->entry_count(), 2u);
  const auto& lines = std::get<BookLines>(book->entries);
  EXPECT_EQ(lines.text.substr(lines.spans[0].start, lines.spans[0].len), "\xEF\xBF\xBD\xEF\xBF\xBD junk");
  EXPECT_TRUE(opening_at(*book, 1));
}

TEST(OpeningBook, EncounterUsesTheOrderFromTheStartEntry) {
  // "a", "b" and "c" are not positions, but entry_for_encounter only maps indexes and never parses
  // the lines.
  auto book = parse_opening_book("a\nb\nc\n", BookFormat::Epd);
  ASSERT_TRUE(book);
  book->order = {2, 0, 1};
  // The cases fit slot (start - 1 + encounter) mod 3 in the order {2, 0, 1}. Start 2 reads slots
  // 1, 2, 0, 1, giving entries 0, 1, 2, 0; start 1 reads slot 0, giving entry 2.
  const uint32_t expected[] = {0, 1, 2, 0};
  for (uint64_t encounter = 0; encounter < 4; ++encounter)
    EXPECT_EQ(entry_for_encounter(*book, 2, encounter), expected[encounter]) << encounter;
  EXPECT_EQ(entry_for_encounter(*book, 1, 0), 2u);
  // Starts and encounters as large as the configuration holds go round the order without wrapping.
  // Slots modulo 3: 2^32 + 1 is 2, MAX is 0.
  constexpr uint64_t MAX = std::numeric_limits<uint64_t>::max();
  EXPECT_EQ(entry_for_encounter(*book, (uint64_t{1} << 32) + 2, 0), 1u);
  EXPECT_EQ(entry_for_encounter(*book, MAX, 0), 1u);
  // MAX - 1 + MAX overflows 64 bits, yet the expected entry 1 is slot (2 + 0) mod 3 = 2, which
  // only a sum reduced modulo 3 gives.
  EXPECT_EQ(entry_for_encounter(*book, MAX, MAX), 1u);
  // (3 - 1) + (MAX - 1) reduces to 2 + 2 = 4, which is slot 1, holding entry 0.
  EXPECT_EQ(entry_for_encounter(*book, 3, MAX - 1), 0u);
}

}  // namespace
}  // namespace book
