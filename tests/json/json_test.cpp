/*
 * Checks the json library's reader and writer: parse_json on every value kind, error texts with
 * byte offsets, the nesting limit, string escapes, number conversion, and write_value's fixed
 * indented layout. written writes a value at indent 0 and error_of turns a parse into either "ok"
 * or its error text, so most cases are table rows compared with exact strings. Numbers are checked
 * in both directions: text is read to the nearest double, and doubles are written in their
 * shortest form without an exponent and read back to the same value.
 */
#include "json/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace json {
namespace {

std::string written(const JsonValue& v) {
  std::string out;
  write_value(v, out, 0);
  return out;
}

// Returning "ok" on success lets valid and invalid texts share one table of expected strings.
std::string error_of(std::string_view text) {
  auto v = parse_json(text);
  return v ? "ok" : json_error_text(v.error());
}

TEST(JsonReader, ReadsEveryKind) {
  // All four whitespace characters surround the value, and the object holds the key "a" twice.
  auto v = parse_json(" \t\r\n[1, 2.5, -0, true, false, null, \"s\", {\"a\": 1, \"a\": 2, \"b\": {}}, []]\n ");
  ASSERT_TRUE(v) << json_error_text(v.error());
  const JsonArray& a = *v->as_array();
  ASSERT_EQ(a.size(), 9u);
  EXPECT_EQ(*a[0].as_number(), 1.0);
  EXPECT_EQ(*a[1].as_number(), 2.5);
  // -0 compares equal to 0, so only signbit shows that the sign was kept.
  EXPECT_TRUE(std::signbit(*a[2].as_number()));
  EXPECT_EQ(*a[3].as_bool(), true);
  EXPECT_EQ(*a[4].as_bool(), false);
  EXPECT_TRUE(a[5].is_null());
  EXPECT_EQ(*a[6].as_string(), "s");
  const JsonObject& o = *a[7].as_object();
  ASSERT_EQ(o.size(), 3u);  // duplicate keys are kept, in order
  EXPECT_EQ(o[0].key, "a");
  EXPECT_EQ(o[1].key, "a");
  // With duplicate keys json_get returns the first match.
  EXPECT_EQ(*json_get(a[7], "a")->as_number(), 1.0);
  EXPECT_EQ(json_get(a[7], "missing"), nullptr);
  // json_get on a value that is not an object gives nullptr.
  EXPECT_EQ(json_get(a[0], "a"), nullptr);
  EXPECT_TRUE(a[8].as_array()->empty());
}

TEST(JsonReader, GetString) {
  auto v = parse_json(R"({"tr": "Merhaba", "en": 5, "en": "Hello"})");
  ASSERT_TRUE(v);
  EXPECT_EQ(json_get_string(*v, "tr"), "Merhaba");
  EXPECT_EQ(json_get_string(*v, "en"), std::nullopt);  // the first "en" is not a string
  EXPECT_EQ(json_get_string(*v, "de"), std::nullopt);
  // Asking a string value for a field gives nullopt.
  EXPECT_EQ(json_get_string(JsonValue("tr"), "tr"), std::nullopt);
}

TEST(JsonReader, ErrorsAndTheirOffsets) {
  struct Case {
    std::string_view text;
    const char* error;
  } cases[] = {
      {"[1,]", "JSON error at byte 3: invalid value"},
      {"[1 2]", "JSON error at byte 3: expected ',' or ']'"},
      {"[1", "JSON error at byte 2: expected ',' or ']'"},
      {"{1:2}", "JSON error at byte 1: expected a field name"},
      {"{\"a\":1,}", "JSON error at byte 7: expected a field name"},
      {"{", "JSON error at byte 1: expected a field name"},
      {"{\"a\" 1}", "JSON error at byte 5: expected ':'"},
      {"{\"a\"", "JSON error at byte 4: expected ':'"},
      {"{\"a\":1 \"b\":2}", "JSON error at byte 7: expected ',' or '}'"},
      {"{\"a\":", "JSON error at byte 5: unexpected end"},
      {"", "JSON error at byte 0: unexpected end"},
      {"  ", "JSON error at byte 2: unexpected end"},
      {"nul", "JSON error at byte 0: invalid value"},
      {"True", "JSON error at byte 0: invalid value"},
      {"+1", "JSON error at byte 0: invalid value"},
      {".5", "JSON error at byte 0: invalid value"},
      {"1 2", "JSON error at byte 2: unexpected text after the value"},
      {"truex", "JSON error at byte 4: unexpected text after the value"},
      {"[1e]", "JSON error at byte 1: invalid number"},
      {"--1", "JSON error at byte 0: invalid number"},
      {"[0, 1.2.3]", "JSON error at byte 4: invalid number"},
      {"1-2", "JSON error at byte 0: invalid number"},
      {"-", "JSON error at byte 0: invalid number"},
      {"1e+", "JSON error at byte 0: invalid number"},
      {"\"abc", "JSON error at byte 4: unterminated string"},
      {"\"abc\\", "JSON error at byte 5: unterminated string"},
      {std::string_view("\"a\x01\"", 4), "JSON error at byte 2: control character in a string"},
      {"\"a\nb\"", "JSON error at byte 2: control character in a string"},
      {"\"\\x\"", "JSON error at byte 3: invalid escape"},
      {"\"\\\xC3\xA9\"", "JSON error at byte 4: invalid escape"},
      {"\"\\u12G4\"", "JSON error at byte 3: invalid \\u escape"},
      {"\"\\u12\"", "JSON error at byte 3: invalid \\u escape"},
      {"\"\\ud83d\"", "JSON error at byte 7: invalid \\u escape"},
      {"\"\\ud83dx\"", "JSON error at byte 7: invalid \\u escape"},
      {"\"\\ude00\"", "JSON error at byte 7: invalid \\u escape"},
      {"\"\\ud83d\\u0041\"", "JSON error at byte 13: invalid surrogate pair"},
      {"\"\\ud83d\\uzz00\"", "JSON error at byte 9: invalid \\u escape"},
      {"\"\\ud83d\\n\"", "JSON error at byte 7: invalid \\u escape"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.text), c.error) << c.text;
}

TEST(JsonReader, NestingLimit) {
  const auto nested = [](int n, std::string_view inner) {
    return std::string(n, '[') + std::string(inner) + std::string(n, ']');
  };
  EXPECT_EQ(error_of(nested(65, "")), "ok");
  // 65 empty arrays read, but the 66th '[' at byte 65 is one level too deep.
  EXPECT_EQ(error_of(nested(66, "")), "JSON error at byte 65: nested too deeply");
  EXPECT_EQ(error_of(nested(64, "1")), "ok");
  // A number inside counts as a level too: with 65 brackets the error falls on the '1' at byte 65.
  EXPECT_EQ(error_of(nested(65, "1")), "JSON error at byte 65: nested too deeply");
  // The reader stops at the same byte however many brackets follow, so the depth bounds the work.
  EXPECT_EQ(error_of(std::string(100000, '[')), "JSON error at byte 65: nested too deeply");
}

TEST(JsonReader, Strings) {
  struct Case {
    const char* text;
    std::string_view value;
  } cases[] = {
      {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
      {R"("\u0041\u00e9\u20AC")", "A\xC3\xA9\xE2\x82\xAC"},
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
      {R"("\u0000")", std::string_view("\0", 1)},
      {"\"\xC3\xA7 raw \xF0\x9F\x98\x80\"", "\xC3\xA7 raw \xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) {
    auto v = parse_json(c.text);
    ASSERT_TRUE(v) << c.text;
    EXPECT_EQ(*v->as_string(), c.value) << c.text;
  }
  JsonReader reader{"\"ab\"rest", 0};
  // parse_string reads one string from the reader's offset and leaves the offset just past the
  // closing quote, at 4, without looking at the rest.
  EXPECT_EQ(parse_string(reader), "ab");
  EXPECT_EQ(reader.offset, 4u);
}

TEST(JsonNumbers, ReadLocaleFreeAndCorrectlyRounded) {
  struct Case {
    const char* text;
    double value;
  } cases[] = {
      {"0", 0.0},
      {"007", 7.0},
      {"1.", 1.0},
      {"-.5", -0.5},
      {"0.1", 0.1},
      {"1E3", 1000.0},
      {"2.5e-3", 0.0025},
      {"1e+2", 100.0},
      {"9007199254740993", 9007199254740992.0},
      {"0.30000000000000004", 0.30000000000000004},
      {"1.7976931348623157e308", std::numeric_limits<double>::max()},
      {"4.9e-324", std::numeric_limits<double>::denorm_min()},
      {"1e400", std::numeric_limits<double>::infinity()},
      {"-1e400", -std::numeric_limits<double>::infinity()},
      {"123456789e99999999999999999999", std::numeric_limits<double>::infinity()},
      {"1e-400", 0.0},
      {"0.000e999999", 0.0},
  };
  for (const auto& c : cases) {
    auto v = parse_json(c.text);
    ASSERT_TRUE(v) << c.text;
    EXPECT_EQ(*v->as_number(), c.value) << c.text;
  }
  auto negative_tiny = parse_json("-1e-400");
  ASSERT_TRUE(negative_tiny);
  // An underflow keeps its sign, giving -0.
  EXPECT_TRUE(std::signbit(*negative_tiny->as_number()));
}

TEST(JsonNumbers, WrittenShortestWithoutExponentAndReadBackExactly) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {1, "1"},
      {-3, "-3"},
      {3.0, "3"},
      {0.5, "0.5"},
      {0.1, "0.1"},
      {1e-7, "0.0000001"},
      {-0.0, "-0"},
      {1e20, "100000000000000000000"},
      {123456.789, "123456.789"},
      {0.30000000000000004, "0.30000000000000004"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
  };
  // Infinities and NaN have no JSON form and are written as null.
  for (const auto& c : cases) EXPECT_EQ(written(JsonValue(c.value)), c.text) << c.value;
  // Each value, including the smallest denormal and the largest finite double, must read back bit
  // for bit.
  for (double d : {0.1, 1.0 / 3, 2.0 / 3 * 1e-300, 5e-324, 1.7976931348623157e308, 6.02214076e23, -1234.5678e-90}) {
    auto back = parse_json(written(JsonValue(d)));
    ASSERT_TRUE(back) << d;
    EXPECT_EQ(*back->as_number(), d);
  }
  // 1e400 reads as infinity and is written as null.
  EXPECT_EQ(written(*parse_json("1e400")), "null");
}

TEST(JsonWriter, FixedLayout) {
  auto array = parse_json(" [1, 2.5, -0, true, null] ");
  ASSERT_TRUE(array);
  // Each element sits on its own line indented two spaces per level; the closing bracket returns
  // to the outer level.
  EXPECT_EQ(written(*array), "[\n  1,\n  2.5,\n  -0,\n  true,\n  null\n]");
  EXPECT_EQ(written(JsonValue(JsonObject{{"key", JsonValue(JsonObject{})}})), "{\n  \"key\": {}\n}");
  // Empty containers are written on one line, with no line break inside.
  EXPECT_EQ(written(JsonValue(JsonArray{})), "[]");
  EXPECT_EQ(written(JsonValue(JsonObject{})), "{}");
  const JsonValue doc(JsonObject{
      {"version", "1.2.0"},
      {"files", JsonArray{"velmora", "korvane-avx2"}},
      {"attempts", 2},
      {"nested", JsonObject{{"list", JsonArray{JsonArray{}, JsonObject{{"x", false}}}}, {"none", JsonValue()}}},
  });
  EXPECT_EQ(written(doc),
            "{\n"
            "  \"version\": \"1.2.0\",\n"
            "  \"files\": [\n"
            "    \"velmora\",\n"
            "    \"korvane-avx2\"\n"
            "  ],\n"
            "  \"attempts\": 2,\n"
            "  \"nested\": {\n"
            "    \"list\": [\n"
            "      [],\n"
            "      {\n"
            "        \"x\": false\n"
            "      }\n"
            "    ],\n"
            "    \"none\": null\n"
            "  }\n"
            "}");
  // Writing and reading back gives a value equal to the original.
  EXPECT_EQ(*parse_json(written(doc)), doc);
  std::string indented;
  write_value(JsonValue(JsonArray{1}), indented, 2);
  // The indent argument is the value's own level: the first line is not indented, the element gets
  // 3 levels (6 spaces) and the closing bracket 2.
  EXPECT_EQ(indented, "[\n      1\n    ]");
  std::string indent;
  // write_indent appends two spaces per level.
  write_indent(indent, 3);
  EXPECT_EQ(indent, "      ");
}

TEST(JsonWriter, StringEscapes) {
  std::string out;
  // The length 20 is given so the NUL byte is part of the input.
  write_string(std::string_view("a\"b\\c/\t\n\r\x07\x1f\b\f\0\xC3\xA9\xF0\x9F\x98\x80", 20), out);
  EXPECT_EQ(out, "\"a\\\"b\\\\c/\\t\\n\\r\\u0007\\u001f\\u0008\\u000c\\u0000\xC3\xA9\xF0\x9F\x98\x80\"");
  auto back = parse_json(out);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back->as_string(), std::string_view("a\"b\\c/\t\n\r\x07\x1f\b\f\0\xC3\xA9\xF0\x9F\x98\x80", 20));
}

}  // namespace
}  // namespace json
