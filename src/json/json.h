#pragma once
// A strict JSON reader with byte-offset errors and a pretty writer whose layout is fixed to the
// byte: files written by one program are read by another.
#include <concepts>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace json {

struct JsonValue;
struct JsonMember;
using JsonArray = std::vector<JsonValue>;
// Members in document order; duplicate keys are kept.
using JsonObject = std::vector<JsonMember>;

struct JsonNull {
  friend bool operator==(JsonNull, JsonNull) = default;
};

struct JsonValue {
  std::variant<JsonNull, bool, double, std::string, JsonArray, JsonObject> value;

  // Defined below JsonMember: the variant needs every member type complete.
  JsonValue();
  JsonValue(JsonNull);
  JsonValue(bool b);
  JsonValue(double d);
  template <std::integral T>
    requires(!std::same_as<T, bool>)
  JsonValue(T n);
  JsonValue(std::string s);
  JsonValue(std::string_view s);
  JsonValue(const char* s);
  JsonValue(JsonArray a);
  JsonValue(JsonObject o);

  bool is_null() const { return std::holds_alternative<JsonNull>(value); }
  const bool* as_bool() const { return std::get_if<bool>(&value); }
  const double* as_number() const { return std::get_if<double>(&value); }
  const std::string* as_string() const { return std::get_if<std::string>(&value); }
  const JsonArray* as_array() const { return std::get_if<JsonArray>(&value); }
  const JsonObject* as_object() const { return std::get_if<JsonObject>(&value); }
  JsonArray* as_array() { return std::get_if<JsonArray>(&value); }
  JsonObject* as_object() { return std::get_if<JsonObject>(&value); }

  friend bool operator==(const JsonValue&, const JsonValue&);
};

struct JsonMember {
  std::string key;
  JsonValue value;
  friend bool operator==(const JsonMember&, const JsonMember&) = default;
};

inline JsonValue::JsonValue() = default;
inline JsonValue::JsonValue(JsonNull) {}
inline JsonValue::JsonValue(bool b) : value(b) {}
inline JsonValue::JsonValue(double d) : value(d) {}
template <std::integral T>
  requires(!std::same_as<T, bool>)
inline JsonValue::JsonValue(T n) : value(static_cast<double>(n)) {}
inline JsonValue::JsonValue(std::string s) : value(std::move(s)) {}
inline JsonValue::JsonValue(std::string_view s) : value(std::string(s)) {}
inline JsonValue::JsonValue(const char* s) : value(std::string(s)) {}
inline JsonValue::JsonValue(JsonArray a) : value(std::move(a)) {}
inline JsonValue::JsonValue(JsonObject o) : value(std::move(o)) {}

struct JsonError {
  std::string message;
  size_t offset = 0;
  friend bool operator==(const JsonError&, const JsonError&) = default;
};

// "JSON error at byte {}: {}".
std::string json_error_text(const JsonError& e);

struct JsonReader {
  std::string_view text;
  size_t offset = 0;
};

// A whole document, white space allowed around the value.
std::expected<JsonValue, JsonError> parse_json(std::string_view text);
// One value right at the reader's offset; leaves the reader right after it.
std::expected<JsonValue, JsonError> parse_value(JsonReader& reader, size_t depth);
// The string token whose opening quote the reader stands on.
std::expected<std::string, JsonError> parse_string(JsonReader& reader);

// The value of the first member with exactly this key, when the value is an object.
const JsonValue* json_get(const JsonValue& value, std::string_view key);
// A copy of that member's text when it is a string.
std::optional<std::string> json_get_string(const JsonValue& value, std::string_view key);

// Appends the value in the fixed pretty layout (two spaces per level), without a final line feed.
void write_value(const JsonValue& value, std::string& out, size_t depth);
void write_string(std::string_view text, std::string& out);
void write_indent(std::string& out, size_t depth);

}  // namespace json
