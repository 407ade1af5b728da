/*
 * Checks the sys decimal readers and double_text. Each reader's result tests false on rejected
 * input and equals the value otherwise. double_text must give plain decimal text that reads back
 * to the same double.
 */
#include "sys/number.h"

#include <charconv>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <utility>

namespace {

// A reader takes one optional sign and ASCII digits only, and leading zeros are allowed. Spaces,
// points, hex prefixes, doubled or mixed signs and values one past the type's range are all
// refused.
TEST(DecimalReaders, AcceptOnlySignedDigitsInRange) {
  EXPECT_EQ(sys::parse_u32("0"), 0u);
  EXPECT_EQ(sys::parse_u32("+7"), 7u);
  EXPECT_EQ(sys::parse_u32("4294967295"), 4294967295u);
  EXPECT_EQ(sys::parse_u32("007"), 7u);
  for (const char* bad : {"", "+", "-1", "4294967296", " 1", "1 ", "1.0", "0x10", "++1", "+-1", "١"})
    EXPECT_FALSE(sys::parse_u32(bad)) << bad;
  EXPECT_EQ(sys::parse_i32("-2147483648"), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(sys::parse_i32("+2147483647"), std::numeric_limits<int32_t>::max());
  EXPECT_FALSE(sys::parse_i32("2147483648"));
  EXPECT_FALSE(sys::parse_i32("-2147483649"));
  EXPECT_FALSE(sys::parse_i32("-+1"));
  EXPECT_FALSE(sys::parse_i32("--1"));
  EXPECT_EQ(sys::parse_u64("18446744073709551615"), std::numeric_limits<uint64_t>::max());
  EXPECT_FALSE(sys::parse_u64("18446744073709551616"));
  EXPECT_EQ(sys::parse_i64("-9223372036854775808"), std::numeric_limits<int64_t>::min());
  EXPECT_FALSE(sys::parse_i64("9223372036854775808"));
}

TEST(DoubleText, IsTheShortestPlainDecimalAndRoundTrips) {
  const std::pair<double, const char*> cases[] = {
      {0.1, "0.1"}, {2.0, "2"}, {-1.5, "-1.5"}, {100000.0, "100000"}, {200000.0, "200000"},
      {1e21, "1000000000000000000000"}, {1e-7, "0.0000001"}, {-0.0, "-0"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(sys::double_text(value), text);
  for (double v : {0.1 + 0.2, 1e300, -1.7976931348623157e308, 5e-324, 123456.789, -0.0}) {
    const std::string text = sys::double_text(v);
    EXPECT_EQ(text.find_first_not_of("-0123456789."), std::string::npos) << text;
    double back = 0;
    std::from_chars(text.data(), text.data() + text.size(), back);
    EXPECT_EQ(back, v) << text;
  }
}

}  // namespace
