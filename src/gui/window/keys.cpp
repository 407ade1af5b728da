/*
 * Translates X key symbols into the app's key codes: digits and letters become their uppercase
 * characters, and named keys go through a fixed table. Editing keys are turned separately into the
 * control characters that a text field receives.
 */
#include "gui/window/keys.h"

#include <array>
#include <utility>

namespace window {

namespace {

// X key symbols.
constexpr uint32_t XK_BACKSPACE = 0xFF08, XK_TAB = 0xFF09, XK_RETURN = 0xFF0D, XK_ESCAPE = 0xFF1B;
constexpr uint32_t XK_KP_ENTER = 0xFF8D, XK_ISO_LEFT_TAB = 0xFE20;

constexpr std::array<std::pair<uint32_t, app::Key>, 22> NAMED = {{
    {0xFF51, app::keys::Left},      {0xFF53, app::keys::Right},    {0xFF52, app::keys::Up},
    {0xFF54, app::keys::Down},      {0xFF50, app::keys::Home},     {0xFF57, app::keys::End},
    {0xFF55, app::keys::PageUp},    {0xFF56, app::keys::PageDown}, {XK_RETURN, app::keys::Enter},
    {XK_KP_ENTER, app::keys::Enter}, {XK_ESCAPE, app::keys::Escape}, {XK_BACKSPACE, app::keys::Backspace},
    {0xFFBE, app::keys::F1},        {0xFFBF, app::keys::F2},
    // The keypad's movement keys (Num Lock off) move as the others do.
    {0xFF96, app::keys::Left},      {0xFF98, app::keys::Right},    {0xFF97, app::keys::Up},
    {0xFF99, app::keys::Down},      {0xFF95, app::keys::Home},     {0xFF9C, app::keys::End},
    {0xFF9A, app::keys::PageUp},    {0xFF9B, app::keys::PageDown},
}};

}  // namespace

std::optional<app::Key> key_code_of(uint32_t keysym) {
  if (keysym >= '0' && keysym <= '9') return keysym;
  if (keysym >= 'A' && keysym <= 'Z') return keysym;
  // Lowercase folds to uppercase: 'q' (0x71) becomes 0x71 - 0x61 + 0x41 = 0x51, which is 'Q'.
  if (keysym >= 'a' && keysym <= 'z') return keysym - 'a' + 'A';
  for (const auto& [sym, key] : NAMED)
    if (sym == keysym) return key;
  return std::nullopt;
}

std::optional<KeyPress> key_press(uint32_t keysym, bool ctrl, bool shift, bool alt) {
  // Ctrl held with Alt, as AltGr reports it, keeps the press but clears Ctrl; for example,
  // Ctrl+Alt+e gives code 'E' with ctrl false.
  if (alt && !ctrl) return std::nullopt;
  auto code = key_code_of(keysym);
  if (!code) return std::nullopt;
  return KeyPress{*code, ctrl && !alt, shift};
}

std::optional<char32_t> control_character(uint32_t keysym, bool ctrl) {
  switch (keysym) {
    case XK_BACKSPACE:
      // Ctrl+Backspace types DEL (0x7F) and plain Backspace types BS; Ctrl+Tab types nothing, and
      // Ctrl+Enter gives LF where Enter gives CR.
      return ctrl ? U'\x7F' : U'\b';
    case XK_TAB:
    case XK_ISO_LEFT_TAB:
      if (ctrl) return std::nullopt;
      return U'\t';
    case XK_RETURN:
    case XK_KP_ENTER:
      return ctrl ? U'\n' : U'\r';
    default:
      return std::nullopt;
  }
}

}  // namespace window
