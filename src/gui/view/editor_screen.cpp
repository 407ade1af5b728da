#include "gui/view/paint.h"

namespace view {

void paint_editor_screen(cairo_t* cr, const app::App&, float width, float height, float) {
  canvas::fill_rect(cr, 0, 0, width, height, BACKGROUND_COLOR);
}

}  // namespace view
