#pragma once
// Reading PGN games one after another from one text.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "pgn/pgn.h"

namespace pgn {

// The reading state over one text, kept between calls. The text must outlive the reader.
struct PgnReader {
  std::string_view text;
  size_t pos = 0;
  uint32_t line = 1;

  explicit PgnReader(std::string_view t) : text(t) {}
};

// The next game, none at the end of the text, or the error of a game that could not be read;
// after an error the reader already stands at the start of the next game.
std::expected<std::optional<PgnGame>, PgnError> read_game(PgnReader& reader);

// Reads the brace comment the reader stands on, its white space collapsed to single spaces.
std::expected<std::string, PgnError> read_comment(PgnReader& reader);

}  // namespace pgn
