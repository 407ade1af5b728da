/*
 * UTF-8 decoding and encoding, the White_Space set, trimming and field splitting. next_code_point
 * is the one decoder: lossy decoding, validation, control replacement, trimming and Fields all
 * step through text with it, so they agree on where an ill-formed sequence ends. Several callers
 * take a byte below 0x80 directly, since such a byte is always a whole code point.
 */
#include "sys/text.h"

namespace sys {

namespace {

// Continuation bytes have the form 10xxxxxx.
bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

}  // namespace

// pos must be inside the text. The euro sign E2 82 AC takes length 3, starts cp at 2, then builds
// 0x82 and finally 0x20AC.
char32_t next_code_point(std::string_view text, size_t& pos) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char b0 = byte(pos);
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  size_t length;
  char32_t cp;
  // The allowed range of the second byte narrows for E0, ED, F0 and F4 (no overlongs,
  // no surrogates, nothing above U+10FFFF).
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    ++pos;
    return REPLACEMENT_CHARACTER;
  }
  size_t i = pos + 1;
  for (size_t k = 1; k < length; ++k, ++i) {
    // A sequence cut off by the end of the text gives one U+FFFD for the bytes read so far.
    if (i >= text.size()) {
      pos = i;
      return REPLACEMENT_CHARACTER;
    }
    unsigned char b = byte(i);
    bool ok = k == 1 ? (b >= lo && b <= hi) : is_continuation(b);
    // The bad byte is not consumed, so it is decoded afresh: E2 followed by A gives U+FFFD, then
    // A.
    if (!ok) {
      pos = i;
      return REPLACEMENT_CHARACTER;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  pos = i;
  return cp;
}

std::string decode_utf8_lossy(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    size_t start = pos;
    char32_t cp = next_code_point(text, pos);
    // U+FFFD comes back both for an error and for an encoded U+FFFD, and only the latter spans the
    // three bytes EF BF BD; it and every valid sequence are copied as they stand, while an error
    // is replaced.
    if (cp == REPLACEMENT_CHARACTER && !(pos - start == 3 && text.substr(start, 3) == "\xEF\xBF\xBD"))
      append_utf8(out, cp);
    else
      out.append(text.substr(start, pos - start));
  }
  return out;
}

std::string replace_control_characters(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    const char32_t cp = next_code_point(text, pos);
    // Ill-formed sequences already arrive here as U+FFFD.
    append_utf8(out, cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) ? REPLACEMENT_CHARACTER : cp);
  }
  return out;
}

bool is_valid_utf8(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
      continue;
    }
    size_t start = pos;
    if (next_code_point(text, pos) == REPLACEMENT_CHARACTER && text.substr(start, pos - start) != "\xEF\xBF\xBD")
      return false;
  }
  return true;
}

// The byte count follows the code point's range: U+20AC is below 0x10000 and gives E2 82 AC.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool equal_ascii_case(std::string_view a, std::string_view b) {
  // Only A to Z fold; bytes at or above 0x80 must match exactly.
  const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

bool is_white_space(char32_t cp) {
  switch (cp) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0x85: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

// An ill-formed sequence decodes to U+FFFD, which is not white space, so trimming stops there.
std::string_view trim_start(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t next = pos;
    if (!is_white_space(next_code_point(text, next))) break;
    pos = next;
  }
  return text.substr(pos);
}

std::string_view trim_end(std::string_view text) {
  // An ASCII byte is always a code point of its own, so ASCII ends are trimmed from the back.
  while (!text.empty() && static_cast<unsigned char>(text.back()) < 0x80) {
    if (!is_white_space(static_cast<unsigned char>(text.back()))) return text;
    text.remove_suffix(1);
  }
  // Scan forward: the end of the last non-space code point is where the text stops.
  size_t pos = 0, end = 0;
  while (pos < text.size()) {
    char32_t cp = next_code_point(text, pos);
    // end is left after the last code point that is not white space; text of only white space
    // leaves it at 0 and so gives an empty view.
    if (!is_white_space(cp)) end = pos;
  }
  return text.substr(0, end);
}

std::string_view trim(std::string_view text) { return trim_end(trim_start(text)); }

std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> fields;
  Fields reader(text);
  while (auto field = reader.next()) fields.push_back(*field);
  return fields;
}

namespace {

// Whether the code point at `next` is white space, and where the one after it starts. ASCII, nearly
// every byte of protocol text, needs no decoding: an ASCII byte is always a code point of its own.
bool space_at(std::string_view text, size_t& next) {
  const unsigned char b = static_cast<unsigned char>(text[next]);
  if (b < 0x80) {
    ++next;
    return is_white_space(b);
  }
  return is_white_space(next_code_point(text, next));
}

}  // namespace

// Skips the white space before the field, then takes bytes up to the next white space, leaving
// pos_ on it for the next call to skip: "  a bc " yields "a", "bc", then none.
std::optional<std::string_view> Fields::next() {
  for (;;) {
    if (pos_ == text_.size()) return std::nullopt;
    size_t after = pos_;
    if (!space_at(text_, after)) break;
    pos_ = after;
  }
  const size_t start = pos_;
  while (pos_ < text_.size()) {
    size_t after = pos_;
    if (space_at(text_, after)) break;
    pos_ = after;
  }
  return text_.substr(start, pos_ - start);
}

}  // namespace sys
