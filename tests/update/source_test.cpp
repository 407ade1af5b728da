/*
 * Checks how update addresses and keys are read: parse_update_url splits a text into host, path,
 * port and an https flag, and url_text writes one back with its port always spelled out.
 * parse_hex_64 turns 128 hex digits into 64 bytes. load_update_source picks the address from
 * VELMORA_UPDATE_URL or falls back to the built-in one, and make_update_source pairs an address
 * with the built-in public key.
 */
#include "update/source.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace {

using update::UpdateUrl;

TEST(UpdateUrl, ReadsSchemeAuthorityAndPathAsWritten) {
  struct Case {
    const char* text;
    std::optional<UpdateUrl> expected;
  };
  // The path is kept as written, with no ".." folding; an empty path becomes "/" and a fragment is
  // dropped. A port is 0 to 65535 and may carry a leading "+", but not a bare "+". User info,
  // bracketed hosts, an empty host, spaces, non-ASCII bytes, an upper-case scheme and any scheme
  // but http and https are refused.
  const Case cases[] = {
      {"https://example.org", UpdateUrl{"example.org", "/", 443, true}},
      {"http://localhost:8080/m.json", UpdateUrl{"localhost", "/m.json", 8080, false}},
      {"https://h:+8443/a/../b?x=1#f", UpdateUrl{"h", "/a/../b?x=1", 8443, true}},
      {"https://h#/f", UpdateUrl{"h", "/", 443, true}},
      {"https://h:0/", UpdateUrl{"h", "/", 0, true}},
      {"https://h:65535/", UpdateUrl{"h", "/", 65535, true}},
      {"https://h:65536/", std::nullopt},
      {"https://h:/", std::nullopt},
      {"https://h:+/", std::nullopt},
      {"https://h:-1/", std::nullopt},
      {"https://user@h/", std::nullopt},
      {"https://[::1]:443/", std::nullopt},
      {"https:///latest.json", std::nullopt},
      {"https://:443/", std::nullopt},
      {"https://h/a b", std::nullopt},
      {"https://h/\xc3\xa9", std::nullopt},
      {"HTTPS://h/", std::nullopt},
      {"ftp://h/", std::nullopt},
      {"h/latest.json", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(update::parse_update_url(c.text), c.expected) << c.text;
  // A default port is still written out, so 443 appears in the text.
  EXPECT_EQ(update::url_text(*update::parse_update_url("https://example.org/latest.json")),
            "https://example.org:443/latest.json");
  EXPECT_EQ(update::url_text(*update::parse_update_url("http://127.0.0.1:9/")), "http://127.0.0.1:9/");
}

TEST(HexKey, ReadsExactly128DigitsOfEitherCaseWithWhiteSpaceAnywhere) {
  std::string lower, upper;
  // Byte i is digits[i % 16] then digits[(i * 7) % 16]: byte 0 is "0","0" and byte 1 is "1","7",
  // giving 0x00 and 0x17.
  for (int i = 0; i < 64; ++i) {
    const char* digits = "0123456789abcdef";
    lower += digits[i % 16];
    lower += digits[(i * 7) % 16];
  }
  for (char c : lower) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const auto bytes = update::parse_hex_64(lower);
  ASSERT_TRUE(bytes);
  EXPECT_EQ((*bytes)[0], 0x00);
  EXPECT_EQ((*bytes)[1], 0x17);
  EXPECT_EQ(update::parse_hex_64(upper), bytes);
  // White space may sit anywhere, even splitting a byte's two digits at position 60.
  EXPECT_EQ(update::parse_hex_64(" " + lower.substr(0, 60) + "\n\t\r\f" + lower.substr(60) + "\n"), bytes);
  EXPECT_FALSE(update::parse_hex_64(lower.substr(1)));
  EXPECT_FALSE(update::parse_hex_64(lower + "0"));
  EXPECT_FALSE(update::parse_hex_64("g" + lower.substr(1)));
  EXPECT_FALSE(update::parse_hex_64(""));
}

class AddressPolicy : public ::testing::Test {
 protected:
  // Unsets the variable so later tests see the built-in address.
  ~AddressPolicy() override { ::unsetenv("VELMORA_UPDATE_URL"); }
  std::string chosen(const char* value) {
    if (value)
      ::setenv("VELMORA_UPDATE_URL", value, 1);
    else
      ::unsetenv("VELMORA_UPDATE_URL");
    auto source = update::load_update_source();
    // A failed load gives "none", which no case expects, so a case that ends here fails.
    return source ? update::url_text(source->url) : "none";
  }
};

TEST_F(AddressPolicy, TakesHttpsAnywhereHttpOnlyToLoopbackAndTheBuiltInAddressOtherwise) {
  const std::string built_in = "https://updates.velmora.invalid:443/latest.json";
  struct Case {
    const char* value;
    std::string expected;
  };
  const Case cases[] = {
      {nullptr, built_in},
      {"http://localhost:8080/m.json", "http://localhost:8080/m.json"},
      {"http://127.0.0.1/m.json", "http://127.0.0.1:80/m.json"},
      {"http://LOCALHOST:8080/m.json", built_in},
      {"http://127.0.0.2/m.json", built_in},
      {"http://example.org/m.json", built_in},
      {"https://example.org/m.json?v=1", "https://example.org:443/m.json?v=1"},
      {"ftp://example.org/m.json", built_in},
      {"not an address", built_in},
      {"https://example.org/\xff", built_in},
  };
  for (const Case& c : cases) EXPECT_EQ(chosen(c.value), c.expected) << (c.value ? c.value : "(unset)");
}

TEST(UpdateSource, RefusesPlainHttpUnlessAllowedAndCarriesTheBuiltInKey) {
  // The second argument allows plain http; without it an http address is refused, and text that is
  // no URL is refused either way.
  EXPECT_EQ(update::make_update_source("http://127.0.0.1/", false).error(),
            "update: the address must be an https:// URL");
  EXPECT_EQ(update::make_update_source("nonsense", true).error(), "update: the address must be an https:// URL");
  auto source = update::make_update_source("http://127.0.0.1/", true);
  ASSERT_TRUE(source);
  std::ifstream key_file(VELMORA_TEST_KEYS "/TEST-ONLY-update-public-key.hex");
  std::string key_text((std::istreambuf_iterator<char>(key_file)), std::istreambuf_iterator<char>());
  // The source's key must be the key file's text read by parse_hex_64.
  EXPECT_EQ(source->public_key, update::parse_hex_64(key_text));
}

}  // namespace
