/*
 * Validates, splits, lower-cases and parses text for the engine's readers. is_valid_utf8 checks
 * the bytes. split_words and to_lower then work on whole characters: to_lower decodes into code
 * points with decode, maps each through the case tables of unicode_locale, and writes them back
 * with encode. decode trusts its input, so to_lower needs text that already passed the check.
 * read_unsigned and read_signed remove a sign and share read_digits, which rejects any non-digit
 * and any value past the limit.
 */
#include "text.h"

#include <clocale>
#include <cwctype>
#include <locale.h>
#include <wctype.h>

namespace korvane {

namespace {

// Length of a Unicode White_Space character at the start of `s`, else 0.
size_t white_space_length(std::string_view s) {
  // Bytes are read as unsigned, so comparisons with 0x80 and above hold even where char is signed.
  const auto u = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  if (s.empty()) return 0;
  // Tab, line feed, vertical tab, form feed, carriage return and space.
  if ((u(0) >= 0x09 && u(0) <= 0x0D) || u(0) == 0x20) return 1;
  // U+0085 and U+00A0, encoded as C2 85 and C2 A0.
  if (s.size() >= 2 && u(0) == 0xC2 && (u(1) == 0x85 || u(1) == 0xA0)) return 2;
  // Every remaining form is three bytes long, so a shorter tail cannot match.
  if (s.size() < 3) return 0;
  if (u(0) == 0xE1 && u(1) == 0x9A && u(2) == 0x80) return 3;  // U+1680
  if (u(0) == 0xE2 && u(1) == 0x80 && ((u(2) >= 0x80 && u(2) <= 0x8A) || u(2) == 0xA8 || u(2) == 0xA9 || u(2) == 0xAF))
    return 3;                                                   // U+2000-200A, 2028, 2029, 202F
  if (u(0) == 0xE2 && u(1) == 0x81 && u(2) == 0x9F) return 3;  // U+205F
  if (u(0) == 0xE3 && u(1) == 0x80 && u(2) == 0x80) return 3;  // U+3000
  return 0;
}

// Decodes the character at `i` of valid UTF-8 and advances past it.
char32_t decode(std::string_view s, size_t& i) {
  const auto u = [&](size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(s[k])); };
  const char32_t lead = u(i);
  // The lead byte's range gives the length: for example "é" is C3 A9, which gives ((0x03) << 6) |
  // 0x29 = 0xE9, and i moves on by 2.
  if (lead < 0x80) return i += 1, lead;
  if (lead < 0xE0) return i += 2, ((lead & 0x1F) << 6) | (u(i - 1) & 0x3F);
  if (lead < 0xF0) return i += 3, ((lead & 0x0F) << 12) | ((u(i - 2) & 0x3F) << 6) | (u(i - 1) & 0x3F);
  i += 4;
  return ((lead & 0x07) << 18) | ((u(i - 3) & 0x3F) << 12) | ((u(i - 2) & 0x3F) << 6) | (u(i - 1) & 0x3F);
}

// Writes the shortest form for the range: for example U+03C3 gives 0xC0 | 0x0F = 0xCF, then 0x80 |
// 0x03 = 0x83.
void encode(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The C library's Unicode case tables through its built-in UTF-8 locale, never the user's locale
// (a Turkish locale maps "I" to dotless "ı"). Without that locale only ASCII is mapped.
locale_t unicode_locale() {
  // Created once, on the first call; a null result means the locale is absent, and both callers
  // check for it.
  static const locale_t locale = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return locale;
}

char32_t simple_lower(char32_t c) {
  // ASCII is mapped without the locale: adding 32 turns 'A' (65) into 'a' (97).
  if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + 32 : c;
  const locale_t locale = unicode_locale();
  if (!locale) return c;
  return static_cast<char32_t>(::towlower_l(static_cast<wint_t>(c), locale));
}

bool is_cased(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  const locale_t locale = unicode_locale();
  // Without the locale no character above ASCII counts as cased, so Σ then always becomes σ.
  if (!locale) return false;
  return ::iswupper_l(static_cast<wint_t>(c), locale) || ::iswlower_l(static_cast<wint_t>(c), locale);
}

}  // namespace

bool is_valid_utf8(std::string_view s) {
  const auto u = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char lead = u(i);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    size_t n;
    // The narrowed ranges reject overlong forms: after E0 the second byte must be A0 or above, and
    // after F0 it must be 90 or above.
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    // C0 and C1 could only start overlong encodings of ASCII, so they fall through to the
    // rejection.
    if (lead >= 0xC2 && lead <= 0xDF) n = 2;
    else if (lead == 0xE0) n = 3, lo = 0xA0;
    else if (lead == 0xED) n = 3, hi = 0x9F;  // no surrogates
    else if (lead >= 0xE1 && lead <= 0xEF) n = 3;
    else if (lead == 0xF0) n = 4, lo = 0x90;
    else if (lead == 0xF4) n = 4, hi = 0x8F;  // nothing above U+10FFFF
    else if (lead >= 0xF1 && lead <= 0xF3) n = 4;
    else return false;
    // The length check comes before any continuation byte is read.
    if (i + n > s.size() || u(i + 1) < lo || u(i + 1) > hi) return false;
    for (size_t k = 2; k < n; ++k)
      if ((u(i + k) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> words;
  // npos means the scan is not inside a word.
  size_t i = 0, start = std::string_view::npos;
  while (i < text.size()) {
    const size_t ws = white_space_length(text.substr(i));
    if (ws) {
      if (start != std::string_view::npos) words.push_back(text.substr(start, i - start));
      start = std::string_view::npos;
      i += ws;
    } else {
      if (start == std::string_view::npos) start = i;
      // Continuation bytes (0x80–0xBF) match no white-space pattern, so a multi-byte character is
      // passed over one byte at a time without being split.
      ++i;
    }
  }
  // A word running to the end of the text has no white space after it to close it.
  if (start != std::string_view::npos) words.push_back(text.substr(start));
  return words;
}

std::string to_lower(std::string_view text) {
  std::u32string chars;
  // Every character is decoded first, so the Σ case can look at the character that follows it.
  for (size_t i = 0; i < text.size();) chars.push_back(decode(text, i));
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < chars.size(); ++i) {
    const char32_t c = chars[i];
    if (c == 0x130) {  // İ lower-cases to i and a combining dot above
      encode(out, 'i');
      encode(out, 0x307);
    } else if (c == 0x3A3) {  // Σ ends a word as ς
      // The neighbours are the original characters, not their lower-case forms: "ΟΔΟΣ" ends in ς,
      // while "ΣΑ" starts with σ.
      const bool after_letter = i > 0 && is_cased(chars[i - 1]);
      const bool before_letter = i + 1 < chars.size() && is_cased(chars[i + 1]);
      encode(out, after_letter && !before_letter ? 0x3C2 : 0x3C3);
    } else {
      encode(out, simple_lower(c));
    }
  }
  return out;
}

namespace {

// Digits only, at most `max`.
std::optional<uint64_t> read_digits(std::string_view text, uint64_t max) {
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // Same as checking value * 10 + digit <= max without overflow: with max 255, value 25 and
    // digit 6 give 249 / 10 = 24, so 256 is refused, while digit 5 gives 25 and 255 passes.
    if (value > (max - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

std::optional<uint64_t> read_unsigned(std::string_view text, uint64_t max) {
  // A lone "+" leaves empty text, which read_digits refuses.
  if (text.starts_with('+')) text.remove_prefix(1);
  return read_digits(text, max);
}

std::optional<int64_t> read_signed(std::string_view text) {
  const bool negative = text.starts_with('-');
  if (negative || text.starts_with('+')) text.remove_prefix(1);
  // A negative number may reach 2^63, so that INT64_MIN can be read.
  const auto magnitude = read_digits(text, negative ? uint64_t{1} << 63 : INT64_MAX);
  if (!magnitude) return std::nullopt;
  // The unsigned subtraction wraps: "-5" gives 2^64 − 5, which converts to −5, and 2^63 converts
  // to INT64_MIN.
  return negative ? static_cast<int64_t>(0 - *magnitude) : static_cast<int64_t>(*magnitude);
}

}  // namespace korvane
