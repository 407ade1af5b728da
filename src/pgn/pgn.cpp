/*
 * Searches tag lists linearly by exact name, and turns a reader error into text by visiting its
 * kind and putting the line number in front.
 */
#include "pgn/pgn.h"

#include <fmt/format.h>

namespace pgn {

// Only the first matching tag changes; later duplicates keep their values.
void set_tag(std::vector<PgnTag>& tags, std::string_view name, std::string_view value) {
  for (PgnTag& tag : tags)
    if (tag.name == name) {
      tag.value = value;
      return;
    }
  tags.push_back(PgnTag{std::string(name), std::string(value)});
}

const std::string* find_tag(const std::vector<PgnTag>& tags, std::string_view name) {
  for (const PgnTag& tag : tags)
    if (tag.name == name) return &tag.value;
  return nullptr;
}

std::string pgn_error_text(const PgnError& e) {
  struct Text {
    std::string operator()(const MalformedTag&) const { return "malformed tag"; }
    std::string operator()(const InvalidFen& k) const {
      return fmt::format("invalid FEN tag: {}", chess::fen_error_text(k.error));
    }
    std::string operator()(const San& k) const {
      return fmt::format("{}: {}", k.token, chess::san_error_text(k.error));
    }
    std::string operator()(const Unterminated&) const { return "unterminated comment or variation"; }
  };
  // SAN errors put the offending token first, and FEN errors nest the FEN reader's own text.
  return fmt::format("line {}: {}", e.line, std::visit(Text{}, e.kind));
}

}  // namespace pgn
