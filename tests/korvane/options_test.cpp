/*
 * Tests the option readers. read_unsigned does strict decimal parsing with an optional inclusive
 * maximum. is_valid_utf8 accepts only well-formed text. OptionTable binds option words to fields
 * and reads a flat list of word-value pairs. The shared read function wires a Fields record, with
 * its defaults, to one table of each option kind, so tests can check both error texts and stored
 * values.
 */
#include <gtest/gtest.h>

#include "mode_helpers.h"
#include "options.h"
#include "text.h"

namespace korvane {
namespace {

TEST(Options, DecimalReadersTakeOnlyPlainDigits) {
  struct Case {
    const char* text;
    std::optional<uint64_t> u64;
    std::optional<uint32_t> u32;
  };
  // One leading plus is allowed. Signs, spaces and hex prefixes are refused. 4294967296 is one
  // past UINT32_MAX, so only the 64-bit reading accepts it.
  const Case cases[] = {
      {"0", 0, 0},
      {"+50", 50, 50},
      {"4294967295", 4294967295u, 4294967295u},
      {"4294967296", 4294967296u, std::nullopt},
      {"18446744073709551615", UINT64_MAX, std::nullopt},
      {"18446744073709551616", std::nullopt, std::nullopt},
      {"99999999999999999999", std::nullopt, std::nullopt},
      {"-5", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"+", std::nullopt, std::nullopt},
      {"++1", std::nullopt, std::nullopt},
      {" 1", std::nullopt, std::nullopt},
      {"1 ", std::nullopt, std::nullopt},
      {"1x", std::nullopt, std::nullopt},
      {"0x10", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_unsigned(c.text), c.u64) << c.text;
    // The second argument is an inclusive maximum: 4294967295 equals UINT32_MAX and still passes.
    EXPECT_EQ(read_unsigned(c.text, UINT32_MAX), c.u32) << c.text;
  }
}

// The one check of every reader of outside text: UCI lines, command-line arguments, training data.
TEST(Options, Utf8CheckTakesOnlyWellFormedText) {
  struct Case {
    const char* text;
    bool valid;
  };
  // Cut sequences, lone continuations, overlong forms, surrogates and values above U+10FFFF are
  // all refused. The empty text is accepted.
  const Case cases[] = {
      {"", true},
      {"plain ASCII", true},
      {"ğüşıöç İ \u2028 \u3000 \U0001F600 \U0010FFFF", true},
      {"\xC3\x28", false},          // a lead byte without its continuation
      {"\xC3", false},              // cut at the end
      {"\xE2\x80", false},
      {"\x80", false},              // a continuation alone
      {"\xC0\x80", false},          // overlong forms
      {"\xE0\x9F\xBF", false},
      {"\xF0\x8F\xBF\xBF", false},
      {"\xED\xA0\x80", false},      // a surrogate
      {"\xF4\x90\x80\x80", false},  // beyond U+10FFFF
      {"\xF5\x80\x80\x80", false},
      {"\xFF", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_valid_utf8(c.text), c.valid) << c.text;
}

// The defaults differ from every value the tests pass, so a field a read left alone still shows
// its default.
struct Fields {
  uint64_t nodes = 5000;
  bool dedup = true;
  std::string out = "default";
  std::vector<std::string> ins;
  std::string level = "normal";
};

std::expected<void, std::string> read(Fields& f, std::vector<std::string> args) {
  OptionTable table;
  table.number("--nodes", f.nodes);
  table.on_off("--dedup", f.dedup);
  table.text("--out", f.out);
  table.texts("--in", f.ins);
  // The handler's own error text comes back unchanged: "--level mid" gives "level: mid", with no
  // prefix added.
  table.custom("--level", [&f](std::string_view v) -> std::expected<void, std::string> {
    if (v != "low" && v != "high") return std::unexpected("level: " + std::string(v));
    f.level = v;
    return {};
  });
  return table.read(args);
}

TEST(Options, ErrorsNameTheWordAndTheValue) {
  struct Case {
    std::vector<std::string> args;
    const char* error;
  };
  // A word at the end with no value is reported as missing its value before any check that the
  // word is known, as "--bogus" alone shows. With a value, an unknown or differently cased word is
  // named as unknown.
  const Case cases[] = {
      {{"--nodes"}, "--nodes için değer eksik"},
      {{"--bogus"}, "--bogus için değer eksik"},
      {{"positional"}, "positional için değer eksik"},
      {{"--bogus", "1"}, "bilinmeyen seçenek: --bogus"},
      {{"--Nodes", "1"}, "bilinmeyen seçenek: --Nodes"},
      {{"--nodes", "-5"}, "--nodes için geçersiz değer: -5"},
      {{"--nodes", "18446744073709551616"}, "--nodes için geçersiz değer: 18446744073709551616"},
      {{"--dedup", "yes"}, "--dedup için geçersiz değer: yes"},
      {{"--level", "mid"}, "level: mid"},
      // The first error ends reading.
      {{"--nodes", "x", "--bogus", "1"}, "--nodes için geçersiz değer: x"},
  };
  for (const Case& c : cases) {
    Fields f;
    const auto result = read(f, c.args);
    ASSERT_FALSE(result.has_value()) << c.error;
    EXPECT_EQ(result.error(), c.error);
  }
}

TEST(Options, ValuesAreStoredLaterOnesWinningAndPathsCollected) {
  Fields f;
  // Later values overwrite earlier ones, while --in collects each path in order, and an empty text
  // is a valid value.
  ASSERT_TRUE(read(f, {"--nodes", "100", "--in", "a", "--dedup", "0", "--out", "", "--in", "b", "--nodes", "+200",
                       "--level", "high"}));
  EXPECT_EQ(f.nodes, 200u);
  EXPECT_FALSE(f.dedup);
  EXPECT_EQ(f.out, "");
  EXPECT_EQ(f.ins, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(f.level, "high");
  // The on/off option reads a number, and any nonzero value turns it on: "0" gave off, "7" gives
  // on, and "yes" is refused.
  ASSERT_TRUE(read(f, {"--dedup", "7"}));
  EXPECT_TRUE(f.dedup);
  Fields untouched;
  // An empty argument list succeeds and changes nothing.
  ASSERT_TRUE(read(untouched, {}));
  EXPECT_EQ(untouched.nodes, 5000u);
}

}  // namespace
}  // namespace korvane
