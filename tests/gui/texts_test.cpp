/*
 * Checks the table behind ui_text. Every id has a non-empty, single-line, valid UTF-8 text of at
 * most 84 bytes in both languages. Pinned rows read the expected column, and the expected results
 * show that only the language value's low bit picks the column.
 */
#include <gtest/gtest.h>

#include <string_view>

#include "gui/texts/texts.h"
#include "sys/text.h"

namespace texts {
namespace {

TEST(UiText, EveryIdHasOneShortLineInEachLanguage) {
  static_assert(UI_TEXT_COUNT == 120);
  for (UiText id = 0; id < UI_TEXT_COUNT; ++id) {
    for (Language language : {Language::Turkish, Language::English}) {
      const std::string_view text = ui_text(language, id);
      SCOPED_TRACE(testing::Message() << "id " << int(id) << " language " << int(language) << ": " << text);
      EXPECT_FALSE(text.empty());
      // size() counts bytes, so a Turkish letter such as "ı" takes two of the 84.
      EXPECT_LE(text.size(), 84u);
      EXPECT_EQ(text.find_first_of("\r\n"), std::string_view::npos);
      EXPECT_TRUE(sys::is_valid_utf8(text));
    }
  }
  // Each language reads its own column, first and last row alike.
  EXPECT_EQ(ui_text(Language::Turkish, 0), "Sıra beyazda");
  EXPECT_EQ(ui_text(Language::English, 0), "White to move");
  EXPECT_EQ(ui_text(Language::Turkish, 119), "Maç için önce bir motor ekleyin (Motorlar…).");
  EXPECT_EQ(ui_text(Language::English, 119), "Add an engine first to play a match (Engines…).");
  // The one deliberate change: engine programs have no ".exe" suffix here.
  EXPECT_EQ(ui_text(Language::Turkish, 62), "Motorlar (çalıştırılabilir dosyalar)");
  EXPECT_EQ(ui_text(Language::English, 62), "Engines (executable files)");
}

TEST(UiText, OnlyTheLowBitOfTheLanguageCounts) {
  // 2 has low bit 0 and reads as Turkish; 7 has low bit 1 and reads as English.
  EXPECT_EQ(ui_text(static_cast<Language>(2), 28), "Türkçe");
  EXPECT_EQ(ui_text(static_cast<Language>(7), 28), "English");
  EXPECT_EQ(ui_text(Language::Turkish, 84), ui_text(Language::Turkish, 85));
  EXPECT_NE(ui_text(Language::English, 84), ui_text(Language::English, 85));
}

}  // namespace
}  // namespace texts
