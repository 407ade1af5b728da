#pragma once
// Text helpers of the engine's readers (FEN, UCI commands, command line): UTF-8 checks, words split
// at Unicode white space, and lower case.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

bool is_valid_utf8(std::string_view text);

// Splits at runs of Unicode White_Space; leading and trailing white space make no word. Only whole
// characters are matched, so a stray byte of a broken sequence never splits a word.
std::vector<std::string_view> split_words(std::string_view text);

// The full Unicode lower-case mapping of valid UTF-8 text, independent of the user's locale.
std::string to_lower(std::string_view text);

// A decimal of the form the protocol and the command line take: an optional "+", then one or more
// digits '0'-'9' and nothing else, at most `max`.
std::optional<uint64_t> read_unsigned(std::string_view text, uint64_t max = UINT64_MAX);
// The same with an optional "-" in place of the "+", within the signed 64-bit range.
std::optional<int64_t> read_signed(std::string_view text);

}  // namespace korvane
