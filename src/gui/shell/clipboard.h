#pragma once
// The desktop's clipboard (the CLIPBOARD selection) as UTF-8 text. UI thread only, after
// `open_display`; without a display nothing is copied and nothing is read.
#include <optional>
#include <string>
#include <string_view>

namespace shell {

// Offers the text to other programs; invalid UTF-8 becomes U+FFFD. The text stays available
// after the program ends where a clipboard manager takes it (see `keep_clipboard`).
void set_clipboard_text(std::string_view text);

// The clipboard's text; none when it holds no text (a picture, nothing at all).
std::optional<std::string> clipboard_text();

// Hands text this program owns to the clipboard manager, if one runs; called before exit.
void keep_clipboard();

}  // namespace shell
