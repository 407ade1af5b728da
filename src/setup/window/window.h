#pragma once
// The installer's window: one fixed-size page painted by `paint_page`, clicks and keys turned
// into actions, run until an action or the title bar closes it.
#include <expected>
#include <string>

#include "setup/pages/layout.h"
#include "setup/window_state.h"

namespace setup {

// The state as the window left it (its last page decides on the self-removal), or the error of a
// window that could not be made.
std::expected<SetupWindowState, std::string> run_setup_window(SetupWindowState state, ActionHandler handler);

}  // namespace setup
