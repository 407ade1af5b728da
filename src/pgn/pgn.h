#pragma once
// The records of a PGN game and the reader's error.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "chess/fen.h"
#include "chess/game.h"
#include "chess/san.h"

namespace pgn {

struct PgnTag {
  std::string name;
  std::string value;
  friend bool operator==(const PgnTag&, const PgnTag&) = default;
};

struct PgnMove {
  std::vector<uint8_t> nags;
  std::optional<std::string> comment;
  chess::Move move;
  friend bool operator==(const PgnMove&, const PgnMove&) = default;
};

struct PgnGame {
  std::vector<PgnTag> tags;
  std::vector<PgnMove> moves;
  // Brace comments before the first move.
  std::optional<std::string> comment;
  chess::Position start = chess::start_position();
  chess::GameResult result = chess::GameResult::Unknown;
};

// When a tag with exactly this name exists, the first one gets the value; else the tag is appended.
void set_tag(std::vector<PgnTag>& tags, std::string_view name, std::string_view value);
// The value of the first tag with exactly this name.
const std::string* find_tag(const std::vector<PgnTag>& tags, std::string_view name);

struct MalformedTag {};
struct InvalidFen {
  chess::FenError error;
};
struct San {
  std::string token;
  chess::SanError error;
};
struct Unterminated {};

struct PgnError {
  uint32_t line = 0;
  std::variant<MalformedTag, InvalidFen, San, Unterminated> kind;
};

// "line {}: " and the kind's text, e.g. "line 12: Nf9: illegal move".
std::string pgn_error_text(const PgnError& e);

}  // namespace pgn
