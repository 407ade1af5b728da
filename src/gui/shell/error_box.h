#pragma once
// The error box of the window programs: a modal message, usable before a window exists and after
// it is gone. Callers also write the text to standard error, which is all there is without a
// display.
#include <string_view>

namespace shell {

class Window;

inline constexpr std::string_view ERROR_BOX_CAPTION = "Brackwyn Chess";

// Shows the text in an error box (over `owner` while that window exists) and returns when the
// user closes it. False, with nothing shown, when there is no display or the caller is not the UI
// thread (a worker's fatal failure must not touch GTK).
bool show_error_box(std::string_view text, const Window* owner = nullptr);

}  // namespace shell
