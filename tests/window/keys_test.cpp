/*
 * Tests how X key symbols become the app's key codes (key_code_of), key presses with modifiers
 * (key_press) and characters typed by editing keys (control_character). Symbols outside the map
 * give nullopt rather than a code.
 */
#include <gtest/gtest.h>

#include "gui/window/keys.h"

namespace window {
namespace {

// Lower-case letters map to their upper-case code. Special keys start at 0x110000, just past the
// last Unicode code point 0x10FFFF, so they never collide with a character code.
TEST(WindowKeys, KeySymbolsBecomeTheMapsKeyCodes) {
  struct Case {
    uint32_t keysym;
    std::optional<app::Key> code;
  } cases[] = {
      {'a', 'A'},          {'Z', 'Z'},          {'0', '0'},          {'9', '9'},
      {0xFF51, app::keys::Left},        {0xFF56, app::keys::PageDown},
      {0xFF0D, app::keys::Enter},       {0xFF8D, app::keys::Enter},  // keypad Enter
      {0xFF08, app::keys::Backspace},   {0xFF1B, app::keys::Escape},
      {0xFFBE, app::keys::F1},          {0xFFBF, app::keys::F2},
      {0xFF96, app::keys::Left},        // keypad arrow, Num Lock off
      {0xFFB1, std::nullopt},                    // keypad 1
      {0xFF09, std::nullopt},                    // Tab
      {0xFFC0, std::nullopt},                    // F3
      {'-', std::nullopt},                       {0x00E7, std::nullopt},  // c cedilla
      {0x0131, std::nullopt},                    // dotless i: no letter of the map
  };
  for (const Case& c : cases) EXPECT_EQ(key_code_of(c.keysym), c.code) << std::hex << c.keysym;
  EXPECT_EQ(app::keys::Left, 0x110000u);
  EXPECT_EQ(app::keys::F2, 0x11000Cu);
}

// Arguments are symbol, Ctrl, Shift, Alt: Alt alone drops the press, and Ctrl together with Alt is
// read as AltGr, giving a press without ctrl.
TEST(WindowKeys, AltWithoutCtrlIsIgnoredAndAltGrIsNotCtrl) {
  EXPECT_EQ(key_press('f', false, false, true), std::nullopt);  // Alt+F
  auto ctrl_c = key_press('c', true, true, false);
  ASSERT_TRUE(ctrl_c);
  EXPECT_EQ(ctrl_c->code, uint32_t{'C'});
  EXPECT_TRUE(ctrl_c->ctrl);
  EXPECT_TRUE(ctrl_c->shift);
  auto altgr_n = key_press('n', true, false, true);  // Ctrl+Alt: AltGr
  ASSERT_TRUE(altgr_n);
  EXPECT_FALSE(altgr_n->ctrl);
  // A symbol that the map does not cover is dropped even with Ctrl held.
  EXPECT_EQ(key_press(0xFFB5, true, false, false), std::nullopt);
}

// Passing true as the second argument makes Enter give '\n' instead of '\r'; Escape and plain
// letters give no control character.
TEST(WindowKeys, EditingKeysTypeTheirControlCharacters) {
  EXPECT_EQ(control_character(0xFF08, false), U'\b');
  EXPECT_EQ(control_character(0xFF09, false), U'\t');
  EXPECT_EQ(control_character(0xFE20, false), U'\t');  // Shift+Tab
  EXPECT_EQ(control_character(0xFF0D, false), U'\r');
  EXPECT_EQ(control_character(0xFF8D, false), U'\r');
  EXPECT_EQ(control_character(0xFF0D, true), U'\n');
  EXPECT_EQ(control_character('a', false), std::nullopt);
  EXPECT_EQ(control_character(0xFF1B, false), std::nullopt);
}

}  // namespace
}  // namespace window
