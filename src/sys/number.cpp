/*
 * Reads strict decimal integers and writes integers and doubles through std::from_chars and
 * std::to_chars, which ignore the locale. One template checks the sign and the digits by hand,
 * reads the magnitude unsigned, then applies the sign.
 */
#include "sys/number.h"

#include <charconv>
#include <limits>

namespace sys {

namespace {

// Digits only after the sign; from_chars alone would accept "-" for unsigned types and a
// second sign after our '+'.
template <typename T>
std::optional<T> parse_decimal(std::string_view text) {
  bool negative = false;
  // A '-' on an unsigned type stays in the text and fails the digit check below.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
  } else if (std::numeric_limits<T>::is_signed && !text.empty() && text.front() == '-') {
    negative = true;
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  for (char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  using U = std::make_unsigned_t<T>;
  U magnitude{};
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  if (ec != std::errc{} || ptr != text.data() + text.size()) return std::nullopt;
  if constexpr (std::numeric_limits<T>::is_signed) {
    // A negative value may reach one past max: for int32_t the limit is 2147483648, so
    // "-2147483648" passes and "2147483648" is refused.
    U limit = static_cast<U>(std::numeric_limits<T>::max()) + (negative ? 1 : 0);
    if (magnitude > limit) return std::nullopt;
    // Subtracting from zero in the unsigned type wraps, so a magnitude of 2147483648 becomes the
    // bits of INT32_MIN before the cast.
    return negative ? static_cast<T>(U{0} - magnitude) : static_cast<T>(magnitude);
  } else {
    return magnitude;
  }
}

}  // namespace

std::optional<uint32_t> parse_u32(std::string_view text) { return parse_decimal<uint32_t>(text); }
std::optional<uint64_t> parse_u64(std::string_view text) { return parse_decimal<uint64_t>(text); }
std::optional<int32_t> parse_i32(std::string_view text) { return parse_decimal<int32_t>(text); }
std::optional<int64_t> parse_i64(std::string_view text) { return parse_decimal<int64_t>(text); }

void append_double(std::string& text, double value) {
  // Fixed notation: 330 bytes hold the longest such text (the smallest subnormal).
  char buffer[400];
  // Without a precision, to_chars writes the shortest text that reads back as the same value.
  text.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed).ptr);
}

std::string double_text(double value) {
  std::string text;
  append_double(text, value);
  return text;
}

void append_decimal(std::string& text, uint64_t value) {
  // The largest uint64_t has 20 digits, so 24 bytes always suffice.
  char digits[24];
  text.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

}  // namespace sys
