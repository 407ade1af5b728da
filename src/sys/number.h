#pragma once
// Locale-free number text: strict decimal readers and shortest round-trip doubles.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sys {

// An optional '+' ('-' too for the signed ones), then one or more ASCII digits, nothing else;
// a value out of range is refused.
std::optional<uint32_t> parse_u32(std::string_view text);
std::optional<uint64_t> parse_u64(std::string_view text);
std::optional<int32_t> parse_i32(std::string_view text);
std::optional<int64_t> parse_i64(std::string_view text);

// Appends the decimal digits of the value, as "{}" formats it, without building a string.
void append_decimal(std::string& text, uint64_t value);

// The shortest plain decimal that reads back as the same double ("0.1", "100000", "-0", "inf",
// "nan"), never in exponent form: peers and PGN readers take "1e+05" for garbage.
std::string double_text(double value);
void append_double(std::string& text, double value);

}  // namespace sys
