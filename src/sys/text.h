#pragma once
// UTF-8 reading and the Unicode White_Space set, shared by every text parser.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sys {

inline constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;

// Decodes the code point at `pos` and advances `pos` past it. An ill-formed sequence yields
// U+FFFD and advances past its maximal subpart, as the Unicode standard recommends.
char32_t next_code_point(std::string_view text, size_t& pos);

// The text with every ill-formed sequence replaced by U+FFFD.
std::string decode_utf8_lossy(std::string_view text);

bool is_valid_utf8(std::string_view text);

// The text with every control character (U+0000 to U+001F, U+007F to U+009F) and every
// ill-formed sequence replaced by U+FFFD: for outside text (an engine's) that is written into a
// file or onto a terminal.
std::string replace_control_characters(std::string_view text);

void append_utf8(std::string& out, char32_t cp);

// Equal under ASCII case folding: A-Z match a-z, every other byte exactly. Locale-free, so a
// Turkish locale's dotted and dotless i cannot change what an option or keyword name matches.
bool equal_ascii_case(std::string_view a, std::string_view b);

// The Unicode White_Space property.
bool is_white_space(char32_t cp);

std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);

// Splits at runs of white space; leading and trailing white space make no fields.
std::vector<std::string_view> split_white_space(std::string_view text);

// The fields of split_white_space one at a time, without allocating.
class Fields {
 public:
  explicit Fields(std::string_view text) : text_(text) {}
  std::optional<std::string_view> next();

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

}  // namespace sys
