/*
 * Checks the version helpers: parsing exactly three decimal parts, ordering part by part, which
 * relative file names are accepted, and how paths are joined and suffixed.
 */
#include "update/version.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using update::Version;

TEST(Version, ReadsOnlyThreeDecimalParts) {
  struct Case {
    const char* text;
    std::optional<Version> expected;
  };
  // Leading zeros are allowed and dropped, and each part must fit in 32 bits: 4294967295 parses,
  // but 4294967296 does not. Signs, spaces, empty parts and any count of parts other than three
  // are refused.
  const Case cases[] = {
      {"0.1.0", Version{0, 1, 0}},
      {"01.02.03", Version{1, 2, 3}},
      {"4294967295.0.0", Version{4294967295u, 0, 0}},
      {"4294967296.0.0", std::nullopt},
      {"1.2", std::nullopt},
      {"1.2.3.4", std::nullopt},
      {"1.2.3.", std::nullopt},
      {"1..3", std::nullopt},
      {"+1.2.3", std::nullopt},
      {"1.2.3 ", std::nullopt},
      {"1.-2.3", std::nullopt},
      {"", std::nullopt},
      {"..", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(update::parse_version(c.text), c.expected) << c.text;
  EXPECT_EQ(update::version_text(*update::parse_version("01.02.03")), "1.2.3");
  EXPECT_EQ(update::version_text(update::own_version()), update::OWN_VERSION);
}

TEST(Version, OrdersNumericallyPartByPart) {
  // Parts compare as numbers: 10 beats 9, even though "1.10" sorts before "1.9" as text.
  EXPECT_GT((Version{1, 10, 0}), (Version{1, 9, 9}));
  EXPECT_GT((Version{2, 0, 0}), (Version{1, 99, 99}));
  EXPECT_EQ((Version{1, 2, 3}), (Version{1, 2, 3}));
  EXPECT_LT((Version{0, 1, 0}), (Version{0, 1, 1}));
}

TEST(SafeFileName, AcceptsOnlyPlainNamesBelowTheFolder) {
  for (const char* name : {"velmora", "engines/korvane-avx2", "sub/update.json", "updates/a", "a.OLD",
                           "a.old.txt", "velmora.png"})
    EXPECT_TRUE(update::is_safe_file_name(name)) << name;
  // The ".old" test is case-sensitive ("a.OLD" passes), and "update.json" is refused only at the
  // top level, since "sub/update.json" passes.
  for (const char* name : {"", "/a", "a/", "a//b", ".hidden", "a.", "..", "a/../b", "a\\b", "a b", "a:b",
                           "ä", "a.old", "dir.failed/x", "update.json", "update.staging/a", "update.",
                           "x/y.failed", "a\nb"})
    EXPECT_FALSE(update::is_safe_file_name(name)) << name;
  // 200 characters is the longest name accepted.
  const std::string longest(200, 'a');
  EXPECT_TRUE(update::is_safe_file_name(longest));
  EXPECT_FALSE(update::is_safe_file_name(longest + "a"));
}

TEST(RelativePaths, JoinComponentsAndAppendSuffixes) {
  EXPECT_EQ(update::join_relative_path("/p", "engines/k"), std::filesystem::path("/p/engines/k"));
  EXPECT_EQ(update::path_with_suffix("/p/a.bin", ".failed"), std::filesystem::path("/p/a.bin.failed"));
  EXPECT_EQ(update::path_with_suffix("/p/velmora", ".old"), std::filesystem::path("/p/velmora.old"));
  // A path ending in "/" has an empty file name, so the suffix becomes a name of its own.
  EXPECT_EQ(update::path_with_suffix("/p/", ".new"), std::filesystem::path("/p/.new"));
}

}  // namespace
