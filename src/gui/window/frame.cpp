/*
 * Paints the view into a bitmap kept across frames, then copies it onto the window in one SOURCE
 * paint.
 */
#include "gui/window/frame.h"

#include "gui/view/paint.h"

namespace window {

void FramePainter::paint(cairo_t* cr, const app::App& app, float width, float height, float scale, app::Instant now) {
  const auto w = static_cast<uint32_t>(width), h = static_cast<uint32_t>(height);
  if (w == 0 || h == 0) return;
  // A new bitmap is made only when the client's size changes; if making it fails, the frame is
  // skipped.
  if (!frame_ || frame_->width() != w || frame_->height() != h) {
    auto made = canvas::create_bitmap(w, h);
    if (!made) return;
    frame_ = std::move(*made);
  }
  {
    canvas::Context context = canvas::create_context(*frame_);
    view::paint_view(app, context.get(), width, height, scale, now);
  }
  cairo_surface_flush(frame_->surface());
  cairo_save(cr);
  // SOURCE replaces the window's pixels instead of blending over them, and the save and restore
  // keep cr's state for the caller.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, frame_->surface(), 0, 0);
  cairo_paint(cr);
  cairo_restore(cr);
}

}  // namespace window
