#pragma once
// Painting one installer page (header with logo, body, checkbox, buttons) with the drawing layer,
// for the window at its scale and for the page renders at scale 1.
#include <cairo.h>

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "gui/canvas/canvas.h"
#include "setup/window_state.h"

namespace setup {

// The whole page into the caller's context, (0, 0) to (560 s, 340 s).
void paint_page(cairo_t* cr, const SetupWindowState& state, float scale);

// The checkbox of the first layout area with this action; nothing without one.
void draw_checkbox(cairo_t* cr, const SetupWindowState& state, float scale, uint8_t action, bool checked,
                   std::string_view label);

// The text cut at the front until it fits: "…" and the text's end. A text of fewer than five
// characters is never cut; one that never fits stops at four characters, "…" included.
std::string elide_front(std::string_view text, float max_width, const canvas::MeasureFn& measure);
std::string elide_front(cairo_t* cr, std::string_view text, float size, float max_width);

// The page at scale 1 into a 560 × 340 PNG file.
std::expected<void, std::string> render_page(const SetupWindowState& state, const std::filesystem::path& png);

}  // namespace setup
