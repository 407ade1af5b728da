/*
 * Tests parse_install_record, which takes a JSON object with a text version and a files array and
 * rejects mistyped or missing members, non-objects, trailing text, invalid UTF-8 and empty input.
 * It also tests install_record_text, which writes a record back as indented JSON.
 */
#include "setup/record.h"

#include <gtest/gtest.h>

namespace {

using setup::InstallRecord;

TEST(InstallRecord, ReadsOnlyAnObjectWithVersionAndFiles) {
  struct Case {
    const char* text;
    std::optional<InstallRecord> record;
  };
  // Whitespace around the object is allowed and member order is free. A wrong member type rejects
  // the whole record, while bad items inside files are only dropped.
  const Case cases[] = {
      {R"({"version": "0.1.0", "files": ["velmora", "engines/korvane-avx2"]})",
       InstallRecord{"0.1.0", {"velmora", "engines/korvane-avx2"}}},
      {" \n{\"files\": [], \"version\": \"\"}\r\n\t", InstallRecord{"", {}}},
      // Unsafe and non-text items are dropped; the first member of a name counts.
      {R"({"version": "2", "version": 3, "files": ["a", "../x", 7, ".h", "update.json", "b/c", null]})",
       InstallRecord{"2", {"a", "b/c"}}},
      {R"({"version": 1, "files": []})", std::nullopt},
      {R"({"version": "1"})", std::nullopt},
      {R"({"version": "1", "files": {}})", std::nullopt},
      {R"(["version", "files"])", std::nullopt},
      {R"({"version": "1", "files": []} x)", std::nullopt},
      {"{\"version\": \"\xFF\", \"files\": []}", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto record = setup::parse_install_record(c.text);
    // Presence is compared first, so the value checks below never read an empty optional.
    ASSERT_EQ(record.has_value(), c.record.has_value()) << c.text;
    if (!record) continue;
    EXPECT_EQ(record->version, c.record->version) << c.text;
    EXPECT_EQ(record->files, c.record->files) << c.text;
  }
}

TEST(InstallRecord, WritesThePrettyDocument) {
  // Two-space indentation, one file per line and a closing newline; an empty list prints as [].
  EXPECT_EQ(setup::install_record_text({"0.1.0", {"velmora", "engines/korvane-base"}}),
            "{\n  \"version\": \"0.1.0\",\n  \"files\": [\n    \"velmora\",\n    \"engines/korvane-base\"\n  ]\n}\n");
  EXPECT_EQ(setup::install_record_text({"", {}}), "{\n  \"version\": \"\",\n  \"files\": []\n}\n");
}

}  // namespace
