#pragma once
// The window's mouse presses and releases, hit-tested against the layouts in force.
#include <optional>

#include "gui/app/app.h"

namespace input {

// A left-button press at (x, y) device pixels of a client of width × height at `scale`: the match
// view, the position editor, the main window or the open dialog, whichever is in force, takes it.
std::optional<app::Effect> click_action(app::App& app, float x, float y, float width, float height, float scale);

// The left button's release: ends a drag on the main window's board.
void release_drag(app::App& app, float x, float y, float width, float height, float scale);

}  // namespace input
