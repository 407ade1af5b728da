#pragma once
// Small drawing steps the view's painters share.
#include <string>
#include <string_view>
#include <vector>

#include "gui/canvas/canvas.h"
#include "gui/view/layout.h"
#include "gui/view/paint.h"

namespace view {

// The text cut to one line that fits `max_width`.
inline std::string one_line(cairo_t* cr, std::string_view text, float size, canvas::FontStyle style, float max_width) {
  std::vector<std::string> lines = fit_lines(cr, text, size, style, max_width, 1);
  return lines.empty() ? std::string() : std::move(lines.front());
}

// Wrapped lines drawn from (x, y), one every `pitch`, as long as they end above `bottom`: a box
// squeezed by a small window shows fewer lines instead of text over its neighbours.
inline void draw_lines(cairo_t* cr, std::string_view text, float x, float y, float pitch, float size,
                       canvas::FontStyle style, float max_width, size_t max_lines, float bottom, canvas::Argb color) {
  for (const std::string& line : fit_lines(cr, text, size, style, max_width, max_lines)) {
    if (y + pitch > bottom) return;
    canvas::draw_text(cr, line, x, y, size, style, canvas::TextAlign::Left, color);
    y += pitch;
  }
}

inline void fill(cairo_t* cr, const Rect& r, canvas::Argb color) {
  canvas::fill_rect(cr, r.x, r.y, r.width, r.height, color);
}

}  // namespace view
