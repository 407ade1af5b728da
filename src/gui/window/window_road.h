#pragma once
// velmora's window: the application state on the screen, fed by the shell's input, timer and
// wake-ups, painted by the view painter.
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "gui/app/app.h"

namespace window {

inline constexpr const char* WINDOW_TITLE = "Brackwyn Chess";
inline constexpr const char* WINDOW_CLASS = "velmora.main";

// Opens the window on the options and runs it until it closes. The result is the closed window's
// restart request, or an error text when no window could be made. When the state cannot take the
// options' choices ("--white"/"--black"), the text goes to `error_slot` and the window opens on the
// default state. A pending update is confirmed once the first frame has been drawn;
// `inside_first_frame`, for tests only, runs while that frame is drawn.
std::expected<bool, std::string> run_gui(const app::LaunchOptions& options, std::optional<std::string>& error_slot,
                                         std::function<void()> inside_first_frame = {});

}  // namespace window
