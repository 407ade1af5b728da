/*
 * Reads JSON by recursive descent over a JsonReader whose offset moves past each token it accepts.
 * parse_value picks the string, number, array, object or keyword reader from the first byte, and
 * every failure is a JsonError with a byte offset. Arrays and objects read their contents one
 * level deeper, so MAX_DEPTH bounds the nesting. Numbers are checked against the grammar before
 * conversion, and values beyond the double range become a signed infinity or zero. The writer
 * visits the value's variant and puts each container element on its own line.
 */
#include "json/json.h"

#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "sys/number.h"
#include "sys/text.h"

namespace json {

namespace {

// parse_value fails above this depth. The top value is depth 0 and each array or object adds one
// for its contents, so 65 nested brackets are accepted when the innermost one is empty.
constexpr size_t MAX_DEPTH = 64;

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

void skip_space(JsonReader& r) {
  while (r.offset < r.text.size() && is_json_space(r.text[r.offset])) ++r.offset;
}

// Converts to the error side of any std::expected, so each parser can return it directly.
std::unexpected<JsonError> fail(std::string_view message, size_t offset) {
  return std::unexpected(JsonError{std::string(message), offset});
}

// The number run is taken greedily over these bytes and only then checked, so "1-2" or "1.2.3"
// fails as a whole rather than stopping after a valid prefix.
bool is_number_byte(char c) { return is_digit(c) || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E'; }

// -?(digits[.digits*] | .digits)([eE][+-]?digits)?
bool well_formed_number(std::string_view run) {
  size_t i = 0;
  // Advances i over a run of digits and returns how many it passed.
  const auto digits = [&] {
    const size_t from = i;
    while (i < run.size() && is_digit(run[i])) ++i;
    return i - from;
  };
  if (i < run.size() && run[i] == '-') ++i;
  const size_t whole = digits();
  size_t fraction = 0;
  if (i < run.size() && run[i] == '.') {
    ++i;
    fraction = digits();
  }
  // At least one digit is needed on either side of the point: "-", "." and "-e5" fail, while "5."
  // and "-.5" pass.
  if (whole == 0 && fraction == 0) return false;
  if (i < run.size() && (run[i] == 'e' || run[i] == 'E')) {
    ++i;
    if (i < run.size() && (run[i] == '+' || run[i] == '-')) ++i;
    if (digits() == 0) return false;
  }
  // Any byte left over, such as a second point or a sign after digits, rejects the run.
  return i == run.size();
}

// A well-formed number outside the double range: an infinity when it is too large, a zero
// when it is too small, signed like the text.
double out_of_range_value(std::string_view run) {
  const bool negative = run.front() == '-';
  const size_t mantissa_end = run.find_first_of("eE");
  const std::string_view mantissa = run.substr(negative ? 1 : 0, mantissa_end - (negative ? 1 : 0));
  long long exponent = 0;
  if (mantissa_end != std::string_view::npos) {
    size_t i = mantissa_end + 1;
    const bool exp_negative = run[i] == '-';
    if (run[i] == '+' || run[i] == '-') ++i;
    // Exponent digits are summed with a cap of 2^40, so a long exponent cannot overflow. The cap
    // stays below the 2^41 used for an all-zero mantissa, so such a mantissa always ends as zero.
    for (; i < run.size(); ++i) exponent = std::min(exponent * 10 + (run[i] - '0'), 1LL << 40);
    if (exp_negative) exponent = -exponent;
  }
  // The decimal exponent of the first significant digit.
  const size_t point = std::min(mantissa.find('.'), mantissa.size());
  const size_t first = mantissa.find_first_not_of("0.");
  // For example, "12.5e400" has point 2 and first 0, so magnitude is 1 and the sum 401 gives
  // infinity. "0.004e-400" has point 1 and first 4, so magnitude is -3 and the result is zero.
  long long magnitude = first == std::string_view::npos ? -(1LL << 41)
                        : first < point ? static_cast<long long>(point - first) - 1
                                        : -static_cast<long long>(first - point);
  const double value = magnitude + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  return negative ? -value : value;
}

std::expected<JsonValue, JsonError> parse_number(JsonReader& r) {
  const size_t start = r.offset;
  size_t end = start;
  while (end < r.text.size() && is_number_byte(r.text[end])) ++end;
  const std::string_view run = r.text.substr(start, end - start);
  if (!well_formed_number(run)) return fail("invalid number", start);
  double value = 0;
  const auto [ptr, ec] = std::from_chars(run.data(), run.data() + run.size(), value);
  // Only an out-of-range result is rescued. r.offset moves only once the number is accepted, so
  // errors point at its first byte.
  if (ec == std::errc::result_out_of_range) {
    value = out_of_range_value(run);
  } else if (ec != std::errc() || ptr != run.data() + run.size()) {
    return fail("invalid number", start);
  }
  r.offset = end;
  return JsonValue(value);
}

// Reads four hex digits of either case at `at` as a 16-bit value ("00E9" gives 0xE9). Gives none
// when fewer than four bytes remain or one of them is not hex.
std::optional<unsigned> hex4(std::string_view text, size_t at) {
  if (at + 4 > text.size()) return std::nullopt;
  unsigned v = 0;
  for (size_t i = at; i < at + 4; ++i) {
    const char c = text[i];
    v <<= 4;
    if (c >= '0' && c <= '9') v |= c - '0';
    else if (c >= 'a' && c <= 'f') v |= c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v |= c - 'A' + 10;
    else return std::nullopt;
  }
  return v;
}

// The bytes of the UTF-8 character that starts with this byte (1 for a stray byte).
size_t utf8_length(unsigned char lead) {
  if (lead >= 0xF0 && lead < 0xF8) return 4;
  if (lead >= 0xE0 && lead < 0xF0) return 3;
  if (lead >= 0xC0 && lead < 0xE0) return 2;
  return 1;
}

// The reader stands on '['. A trailing comma is refused: after ',' the loop expects a value, so
// "[1,]" fails with "invalid value" at the ']'.
std::expected<JsonValue, JsonError> parse_array(JsonReader& r, size_t depth) {
  JsonArray items;
  ++r.offset;
  skip_space(r);
  if (r.offset < r.text.size() && r.text[r.offset] == ']') {
    ++r.offset;
    return JsonValue(std::move(items));
  }
  for (;;) {
    skip_space(r);
    auto item = parse_value(r, depth + 1);
    if (!item) return std::unexpected(std::move(item.error()));
    items.push_back(std::move(*item));
    skip_space(r);
    if (r.offset < r.text.size() && r.text[r.offset] == ',') {
      ++r.offset;
      continue;
    }
    if (r.offset < r.text.size() && r.text[r.offset] == ']') {
      ++r.offset;
      return JsonValue(std::move(items));
    }
    return fail("expected ',' or ']'", r.offset);
  }
}

// The reader stands on '{'. Members are appended in document order and duplicate keys are all
// kept. A trailing comma fails with "expected a field name".
std::expected<JsonValue, JsonError> parse_object(JsonReader& r, size_t depth) {
  JsonObject members;
  ++r.offset;
  skip_space(r);
  if (r.offset < r.text.size() && r.text[r.offset] == '}') {
    ++r.offset;
    return JsonValue(std::move(members));
  }
  for (;;) {
    skip_space(r);
    if (r.offset >= r.text.size() || r.text[r.offset] != '"') return fail("expected a field name", r.offset);
    auto key = parse_string(r);
    if (!key) return std::unexpected(std::move(key.error()));
    skip_space(r);
    if (r.offset >= r.text.size() || r.text[r.offset] != ':') return fail("expected ':'", r.offset);
    ++r.offset;
    skip_space(r);
    auto value = parse_value(r, depth + 1);
    if (!value) return std::unexpected(std::move(value.error()));
    members.push_back(JsonMember{std::move(*key), std::move(*value)});
    skip_space(r);
    if (r.offset < r.text.size() && r.text[r.offset] == ',') {
      ++r.offset;
      continue;
    }
    if (r.offset < r.text.size() && r.text[r.offset] == '}') {
      ++r.offset;
      return JsonValue(std::move(members));
    }
    return fail("expected ',' or '}'", r.offset);
  }
}

void write_number(double value, std::string& out) {
  // A non-finite number is written as null, including an out-of-range number that was read as
  // infinity.
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  // 1e20 is written with all its zeros.
  sys::append_double(out, value);
}

}  // namespace

// Equal means the same alternative with equal contents. Arrays and objects compare element by
// element in order, so the same members in another order are unequal.
bool operator==(const JsonValue& a, const JsonValue& b) { return a.value == b.value; }

std::string json_error_text(const JsonError& e) { return fmt::format("JSON error at byte {}: {}", e.offset, e.message); }

// Empty or blank text fails with "unexpected end" at its end. Anything other than white space
// after the value fails at that byte.
std::expected<JsonValue, JsonError> parse_json(std::string_view text) {
  JsonReader r{text, 0};
  skip_space(r);
  auto value = parse_value(r, 0);
  if (!value) return value;
  skip_space(r);
  if (r.offset < text.size()) return fail("unexpected text after the value", r.offset);
  return value;
}

std::expected<JsonValue, JsonError> parse_value(JsonReader& r, size_t depth) {
  // The depth is checked before anything is read, so the error offset is where the too-deep value
  // starts.
  if (depth > MAX_DEPTH) return fail("nested too deeply", r.offset);
  if (r.offset >= r.text.size()) return fail("unexpected end", r.offset);
  const std::string_view rest = r.text.substr(r.offset);
  const char c = rest.front();
  if (c == '"') {
    auto s = parse_string(r);
    if (!s) return std::unexpected(std::move(s.error()));
    return JsonValue(std::move(*s));
  }
  if (c == '-' || is_digit(c)) return parse_number(r);
  if (c == '[') return parse_array(r, depth);
  if (c == '{') return parse_object(r, depth);
  // Keywords match as prefixes only: "truex" yields true, and the caller then refuses the 'x' as
  // trailing text or a missing separator.
  if (rest.starts_with("true")) {
    r.offset += 4;
    return JsonValue(true);
  }
  if (rest.starts_with("false")) {
    r.offset += 5;
    return JsonValue(false);
  }
  if (rest.starts_with("null")) {
    r.offset += 4;
    return JsonValue();
  }
  return fail("invalid value", r.offset);
}

// Plain bytes are copied in runs up to a quote, backslash or control byte. Bytes of 0x80 and above
// pass through unchecked. On failure the reader's offset stays on the opening quote.
std::expected<std::string, JsonError> parse_string(JsonReader& r) {
  const std::string_view t = r.text;
  size_t i = r.offset + 1;
  std::string out;
  for (;;) {
    const size_t run = i;
    while (i < t.size() && t[i] != '"' && t[i] != '\\' && static_cast<unsigned char>(t[i]) >= 0x20) ++i;
    out.append(t.substr(run, i - run));
    if (i >= t.size()) return fail("unterminated string", t.size());
    const char c = t[i];
    if (c == '"') {
      r.offset = i + 1;
      return out;
    }
    if (c != '\\') return fail("control character in a string", i);
    if (i + 1 >= t.size()) return fail("unterminated string", t.size());
    const char e = t[i + 1];
    switch (e) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case '/': out += '/'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        const auto unit = hex4(t, i + 2);
        if (!unit) return fail("invalid \\u escape", i + 2);
        char32_t cp = *unit;
        size_t next = i + 6;
        // A low surrogate is accepted only right after a high one.
        if (*unit >= 0xDC00 && *unit <= 0xDFFF) return fail("invalid \\u escape", next);
        if (*unit >= 0xD800 && *unit <= 0xDBFF) {
          if (next + 1 >= t.size() || t[next] != '\\' || t[next + 1] != 'u') return fail("invalid \\u escape", next);
          const auto low = hex4(t, next + 2);
          if (!low) return fail("invalid \\u escape", next + 2);
          if (*low < 0xDC00 || *low > 0xDFFF) return fail("invalid surrogate pair", next + 6);
          cp = 0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00);
          next += 6;
        }
        sys::append_utf8(out, cp);
        // The continue skips the i += 2 below, because `next` already points past one or both
        // escapes.
        i = next;
        continue;
      }
      default: {
        // The offset lands past the backslash and the whole escaped character, and never past the
        // text's end.
        const size_t after = std::min(t.size(), i + 1 + utf8_length(static_cast<unsigned char>(e)));
        return fail("invalid escape", after);
      }
    }
    i += 2;
  }
}

// A linear scan in which the first member with the key wins, so later duplicates cannot be reached
// here. Returns null when the value is not an object.
const JsonValue* json_get(const JsonValue& value, std::string_view key) {
  const JsonObject* object = value.as_object();
  if (!object) return nullptr;
  for (const JsonMember& m : *object)
    if (m.key == key) return &m.value;
  return nullptr;
}

std::optional<std::string> json_get_string(const JsonValue& value, std::string_view key) {
  const JsonValue* member = json_get(value, key);
  if (!member || !member->as_string()) return std::nullopt;
  return *member->as_string();
}

void write_indent(std::string& out, size_t depth) { out.append(2 * depth, ' '); }

void write_string(std::string_view text, std::string& out) {
  out += '"';
  for (char c : text) {
    switch (c) {
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          out += fmt::format("\\u{:04x}", static_cast<unsigned>(c));
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

// Each container opens on the current line, puts each element on its own line indented to depth +
// 1, and closes at the indent of depth. For example, {"a":["x"]} at depth 0 gives the lines {,
// then   "a": [, then     "x", then   ], then }. Empty containers stay as [] and {}.
void write_value(const JsonValue& value, std::string& out, size_t depth) {
  struct Writer {
    std::string& out;
    size_t depth;
    void operator()(JsonNull) const { out += "null"; }
    void operator()(bool b) const { out += b ? "true" : "false"; }
    void operator()(double d) const { write_number(d, out); }
    void operator()(const std::string& s) const { write_string(s, out); }
    void operator()(const JsonArray& items) const {
      if (items.empty()) {
        out += "[]";
        return;
      }
      out += "[\n";
      for (size_t i = 0; i < items.size(); ++i) {
        write_indent(out, depth + 1);
        write_value(items[i], out, depth + 1);
        out += i + 1 < items.size() ? ",\n" : "\n";
      }
      write_indent(out, depth);
      out += ']';
    }
    void operator()(const JsonObject& members) const {
      if (members.empty()) {
        out += "{}";
        return;
      }
      out += "{\n";
      for (size_t i = 0; i < members.size(); ++i) {
        write_indent(out, depth + 1);
        write_string(members[i].key, out);
        out += ": ";
        write_value(members[i].value, out, depth + 1);
        out += i + 1 < members.size() ? ",\n" : "\n";
      }
      write_indent(out, depth);
      out += '}';
    }
  };
  std::visit(Writer{out, depth}, value.value);
}

}  // namespace json
