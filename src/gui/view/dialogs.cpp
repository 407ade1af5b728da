#include "gui/view/paint.h"

namespace view {

void paint_dialog(cairo_t*, const app::App&, float, float, float) {}

}  // namespace view
