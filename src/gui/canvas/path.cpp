#include <numbers>

#include "gui/canvas/canvas.h"
#include "sys/fatal.h"

namespace canvas {

// cairo's path model differs from the tables' in three places, handled here: a line or curve
// with no figure open must start from the table's current point (cairo would turn it into a
// move); after a close cairo moves to the figure's start, the table stays at its last point;
// a circle is a closed figure of its own that neither joins nor moves the current point.
void build_path(cairo_t* cr, std::span<const PathCommand> table) {
  cairo_new_path(cr);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  double x = 0, y = 0;
  bool figure_open = false;
  auto open_figure = [&] {
    if (!figure_open) cairo_move_to(cr, x, y);
    figure_open = true;
  };
  for (const PathCommand& c : table) {
    switch (c.kind) {
      case MOVE:
        x = c.p1, y = c.p2;
        cairo_move_to(cr, x, y);
        figure_open = true;
        break;
      case LINE:
        open_figure();
        x = c.p1, y = c.p2;
        cairo_line_to(cr, x, y);
        break;
      case CURVE:
        open_figure();
        x = c.p5, y = c.p6;
        cairo_curve_to(cr, c.p1, c.p2, c.p3, c.p4, x, y);
        break;
      case CLOSE:
        if (figure_open) cairo_close_path(cr);
        figure_open = false;
        break;
      case CIRCLE:
        cairo_new_sub_path(cr);
        cairo_arc(cr, c.p1, c.p2, c.p3, 0, 2 * std::numbers::pi);
        cairo_close_path(cr);
        figure_open = false;
        break;
      default:
        sys::fatal("assertion failed: path command kind 0..4");
    }
  }
}

void fill_rect(cairo_t* cr, float x, float y, float width, float height, Argb color) {
  // Cairo would mirror a negative size; layouts squeezed below their minimum produce them.
  if (!(width > 0 && height > 0)) return;
  cairo_save(cr);
  cairo_new_path(cr);
  cairo_rectangle(cr, x, y, width, height);
  set_color(cr, color);
  cairo_fill(cr);
  cairo_restore(cr);
}

}  // namespace canvas
