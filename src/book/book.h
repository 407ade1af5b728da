#pragma once
// Opening suites: PGN games or lines of FEN/EPD positions, and the order encounters use them in.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "chess/fen.h"
#include "pgn/pgn.h"

namespace book {

// Epd: one FEN or EPD position per line.
enum class BookFormat : uint8_t { Epd = 0, Pgn = 1 };

struct BookGame {
  std::vector<chess::Move> moves;
  chess::Position start;
};

// One usable line of a lines suite: the trimmed line's byte offset and length in the text.
struct LineSpan {
  uint32_t start;
  uint32_t len;
};

struct BookLines {
  std::string text;
  std::vector<LineSpan> spans;
};

struct OpeningBook {
  // Entry indices in the order encounters use them; 0, 1, ... after loading.
  std::vector<uint32_t> order;
  std::variant<std::vector<BookGame>, BookLines> entries;

  size_t entry_count() const;
};

struct Message {
  std::string text;
};
struct Fen {
  uint32_t line;
  chess::FenError error;
};
struct Pgn {
  pgn::PgnError error;
};
struct Empty {};

struct BookError {
  std::variant<Message, Fen, Pgn, Empty> kind;
};

std::string book_error_text(const BookError& e);

// The rule both hosts use when no format is chosen: PGN when the last path component's
// extension is "pgn" in any letter case ("games.PGN"), lines otherwise (".pgn", "x.pgnx").
BookFormat book_format_for_path(std::string_view path);

// Reads and indexes a suite file. `plies`, when given, cuts every PGN opening to that many moves.
std::expected<OpeningBook, BookError> load_opening_book(const std::string& path, BookFormat format,
                                                        std::optional<uint64_t> plies = std::nullopt);

// The same on a file's bytes (invalid UTF-8 becomes U+FFFD).
std::expected<OpeningBook, BookError> parse_opening_book(std::string_view bytes, BookFormat format,
                                                         std::optional<uint64_t> plies = std::nullopt);

struct Opening {
  chess::Position start;
  std::vector<chess::Move> moves;
};

// The opening of one entry; a lines entry is read as FEN only now.
std::expected<Opening, BookError> opening_at(const OpeningBook& book, uint32_t entry);

// The entry an encounter (from 0) plays, with the first opening number `opening_start` (from 1):
// the book's order taken round from that opening. The order must not be empty.
uint32_t entry_for_encounter(const OpeningBook& book, uint64_t opening_start, uint64_t encounter);

}  // namespace book
