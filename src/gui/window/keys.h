#pragma once
// Key presses as the keyboard map reads them: the key symbol of the key's unshifted level and
// the modifier state become a key code and the Ctrl and Shift flags.
#include <cstdint>
#include <optional>

#include "gui/app/input.h"

namespace window {

struct KeyPress {
  app::Key code = 0;
  bool ctrl = false;
  bool shift = false;
};

// The key symbol (X values) as a key code; none for keys the map does not know, among them the
// keypad's digits. Keypad Enter is Enter; letters count whatever their case.
std::optional<app::Key> key_code_of(uint32_t keysym);

// A whole press: none when the key is unknown or Alt is held without Ctrl (a menu mnemonic
// elsewhere, nothing here). Ctrl counts only without Alt, so AltGr combinations are not Ctrl.
std::optional<KeyPress> key_press(uint32_t keysym, bool ctrl, bool shift, bool alt);

// The control character a key types into an edited text field (Backspace, Tab, Enter, as a
// character message would carry them); none for other keys.
std::optional<char32_t> control_character(uint32_t keysym, bool ctrl);

}  // namespace window
