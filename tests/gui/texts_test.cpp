#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string_view>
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

// One row "| id | "English" | "Turkish" |".
std::optional<Row> parse_row(std::string_view line) {
  if (!line.starts_with("| ") || !line.ends_with("\" |")) return std::nullopt;
  const size_t digits_end = line.find(' ', 2);
  if (digits_end == std::string_view::npos || digits_end == 2) return std::nullopt;
  int id = 0;
  for (char c : line.substr(2, digits_end - 2)) {
    if (c < '0' || c > '9') return std::nullopt;
    id = id * 10 + (c - '0');
  }
  std::string_view rest = line.substr(digits_end);
  if (rest.size() < 7 || !rest.starts_with(" | \"")) return std::nullopt;
  rest.remove_prefix(4);
  rest.remove_suffix(3);
  const size_t middle = rest.find("\" | \"");
  if (middle == std::string_view::npos) return std::nullopt;
  return Row{id, std::string(rest.substr(0, middle)), std::string(rest.substr(middle + 5))};
}

// The reference table of the interface texts: 120 rows "| id | "English" | "Turkish" |",
// starting at id 0.
std::vector<Row> reference_rows() {
  std::ifstream in(VELMORA_TEXT_TABLE);
  if (!in) {
    ADD_FAILURE() << "the reference table of interface texts is missing: " << VELMORA_TEXT_TABLE;
    return {};
  }
  std::vector<Row> rows;
  std::string line;
  while (std::getline(in, line)) {
    auto row = parse_row(line);
    if (!row) {
      if (!rows.empty()) break;
      continue;
    }
    if (rows.empty() && (row->id != 0 || row->english != "White to move")) continue;
    rows.push_back(*row);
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
