#pragma once
// Key presses as the keyboard map reads them: the key symbol of the key's unshifted level and
// the modifier state become a key code and the Ctrl and Shift flags.
#include <cstdint>
#include <optional>

namespace window {

// Key codes: the characters 'A'-'Z' and '0'-'9' stand for themselves; the named keys are coded
// above the Unicode range, so one 32-bit value carries either.
enum class NamedKey : uint32_t { Left, Right, Up, Down, Home, End, PageUp, PageDown, Enter, Escape, Backspace, F1, F2 };
inline constexpr uint32_t NAMED_KEY_BASE = 0x110000;
constexpr uint32_t key_code(NamedKey key) { return NAMED_KEY_BASE + static_cast<uint32_t>(key); }

struct KeyPress {
  uint32_t code = 0;
  bool ctrl = false;
  bool shift = false;
};

// The key symbol (X values) as a key code; none for keys the map does not know, among them the
// keypad's digits. Keypad Enter is Enter; letters count whatever their case.
std::optional<uint32_t> key_code_of(uint32_t keysym);

// A whole press: none when the key is unknown or Alt is held without Ctrl (a menu mnemonic
// elsewhere, nothing here). Ctrl counts only without Alt, so AltGr combinations are not Ctrl.
std::optional<KeyPress> key_press(uint32_t keysym, bool ctrl, bool shift, bool alt);

// The control character a key types into an edited text field (Backspace, Tab, Enter, as a
// character message would carry them); none for other keys.
std::optional<char32_t> control_character(uint32_t keysym, bool ctrl);

}  // namespace window
