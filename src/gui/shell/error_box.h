#pragma once
// The error box of the window programs: a modal message with no owner window, usable before a
// window exists and after it is gone.
#include <string_view>

namespace shell {

inline constexpr std::string_view ERROR_BOX_CAPTION = "Brackwyn Chess";

// Shows the text in an error box and returns when the user closes it; false, with nothing shown,
// when there is no display to show it on.
bool show_error_box(std::string_view text);

}  // namespace shell
