#pragma once
// Small drawing steps the view's painters share.
#include <string>
#include <string_view>
#include <vector>

#include "gui/canvas/canvas.h"
#include "gui/view/layout.h"

namespace view {

// The text cut to one line that fits `max_width` (a single long word stays whole).
inline std::string one_line(cairo_t* cr, std::string_view text, float size, canvas::FontStyle style, float max_width) {
  std::vector<std::string> lines = canvas::wrap_text(cr, text, size, style, max_width, 1);
  return lines.empty() ? std::string() : std::move(lines.front());
}

// Wrapped lines drawn from (x, y), one every `pitch`.
inline void draw_lines(cairo_t* cr, std::string_view text, float x, float y, float pitch, float size,
                       canvas::FontStyle style, float max_width, size_t max_lines, canvas::Argb color) {
  float line_y = y;
  for (const std::string& line : canvas::wrap_text(cr, text, size, style, max_width, max_lines)) {
    canvas::draw_text(cr, line, x, line_y, size, style, canvas::TextAlign::Left, color);
    line_y += pitch;
  }
}

inline void fill(cairo_t* cr, const Rect& r, canvas::Argb color) {
  canvas::fill_rect(cr, r.x, r.y, r.width, r.height, color);
}

}  // namespace view
