#pragma once
// The left button on the main window and the match view: a press hit-tests the layout in force
// (buttons, player boxes, analysis lines, move cells, then the board), a release drops a dragged
// piece. Points are in device pixels of the client area.
#include <optional>

#include "gui/app/app.h"

namespace window {

std::optional<app::Effect> click_action(app::App& app, float x, float y, float width, float height, float scale);
void release_drag(app::App& app, float x, float y, float width, float height, float scale);

}  // namespace window
