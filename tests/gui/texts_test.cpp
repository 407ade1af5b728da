#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "gui/view/texts.h"

namespace view {
namespace {

struct Row {
  int id;
  std::string english;
  std::string turkish;
};

// The reference table of the interface texts: 120 rows "| id | "English" | "Turkish" |",
// starting at id 0.
std::vector<Row> reference_rows() {
  std::ifstream in(VELMORA_TEXT_TABLE);
  if (!in) {
    ADD_FAILURE() << "the reference table of interface texts is missing: " << VELMORA_TEXT_TABLE;
    return {};
  }
  const std::regex row(R"re(^\| (\d+) \| "(.*)" \| "(.*)" \|$)re");
  std::vector<Row> rows;
  std::string line;
  while (std::getline(in, line)) {
    std::smatch m;
    if (!std::regex_match(line, m, row)) {
      if (!rows.empty()) break;
      continue;
    }
    const int id = std::stoi(m[1]);
    if (rows.empty() && (id != 0 || m[2] != "White to move")) continue;
    rows.push_back({id, m[2], m[3]});
  }
  return rows;
}

TEST(UiText, EveryTextEqualsTheReferenceTableByteForByte) {
  const auto rows = reference_rows();
  ASSERT_EQ(rows.size(), UI_TEXT_COUNT);
  for (size_t i = 0; i < rows.size(); ++i) {
    ASSERT_EQ(rows[i].id, static_cast<int>(i));
    const auto id = static_cast<UiText>(i);
    EXPECT_EQ(ui_text(Language::English, id), rows[i].english) << "id " << i;
    EXPECT_EQ(ui_text(Language::Turkish, id), rows[i].turkish) << "id " << i;
  }
}

TEST(UiText, OnlyTheLowBitOfTheLanguageCounts) {
  EXPECT_EQ(ui_text(static_cast<Language>(2), 28), "Türkçe");
  EXPECT_EQ(ui_text(static_cast<Language>(7), 28), "English");
  EXPECT_EQ(ui_text(Language::Turkish, 84), ui_text(Language::Turkish, 85));
  EXPECT_NE(ui_text(Language::English, 84), ui_text(Language::English, 85));
}

}  // namespace
}  // namespace view
