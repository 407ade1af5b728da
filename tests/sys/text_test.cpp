#include "sys/text.h"

#include <gtest/gtest.h>

namespace {

TEST(Utf8, LossyDecodingReplacesEachMaximalSubpart) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain", "plain"},
      {"\xC3\xA7" "ay", "\xC3\xA7" "ay"},                        // valid two-byte sequence kept
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},                     // invalid lead byte
      {"\xE2\x82", "\xEF\xBF\xBD"},                           // truncated sequence: one replacement
      {"\xE2\x82" "A", "\xEF\xBF\xBD" "A"},                   // broken sequence, next byte kept
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},               // overlong: two replacements
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"\xF4\x90\x80\x80", std::string(12, ' ')},             // above U+10FFFF (filled below)
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},               // four-byte emoji kept
  };
  cases[7].out.clear();
  for (int i = 0; i < 4; ++i) cases[7].out += "\xEF\xBF\xBD";
  for (const auto& c : cases) EXPECT_EQ(sys::decode_utf8_lossy(c.in), c.out) << c.in;
  EXPECT_TRUE(sys::is_valid_utf8("\xC3\xA7\xEF\xBF\xBD"));
  EXPECT_FALSE(sys::is_valid_utf8("a\x80"));
}

TEST(WhiteSpace, TrimAndSplitUseTheUnicodeSet) {
  EXPECT_EQ(sys::trim(" \t\xC2\xA0" "e4\xE3\x80\x80\r\n"), "e4");
  EXPECT_EQ(sys::trim("\xE2\x80\x8B" "x"), "\xE2\x80\x8B" "x");  // zero-width space is not White_Space
  EXPECT_EQ(sys::trim(""), "");
  EXPECT_EQ(sys::trim(" \xE2\x80\xA8 "), "");
  const auto fields = sys::split_white_space("  a\xC2\x85" "bc\t\x0B" "d\xE2\x80\x8A ");
  ASSERT_EQ(fields.size(), 3u);
  EXPECT_EQ(fields[0], "a");
  EXPECT_EQ(fields[1], "bc");
  EXPECT_EQ(fields[2], "d");
  EXPECT_TRUE(sys::split_white_space(" \t ").empty());
  // An invalid byte is a character of its own, not a separator.
  EXPECT_EQ(sys::split_white_space("a\xFF b").size(), 2u);
}

}  // namespace

TEST(ControlCharacters, EveryControlCharacterAndBadByteBecomesTheReplacement) {
  const std::string r = "\xEF\xBF\xBD";
  const struct {
    std::string in, out;
  } cases[] = {
      {"e2e4", "e2e4"},
      {std::string("a1a1\0", 5), "a1a1" + r},
      {"\x1b[31mred\x7f", r + "[31mred" + r},
      {"tab\there\r\n", "tab" + r + "here" + r + r},
      // C1 controls are code points too; other text outside ASCII stays.
      {"\xC2\x85x\xC2\xA0y\xC3\xA7", r + "x\xC2\xA0y\xC3\xA7"},
      {"bad\xFFz", "bad" + r + "z"},
  };
  for (const auto& c : cases) EXPECT_EQ(sys::replace_control_characters(c.in), c.out) << c.in;
}
