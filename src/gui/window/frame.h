#pragma once
// One frame of the window: the view painted into an image of our own, exactly as the render road
// paints it, then copied to the window's surface in one step (the server's own drawing would
// round edges differently).
#include <cairo.h>

#include <optional>

#include "gui/app/app.h"
#include "gui/canvas/canvas.h"

namespace window {

class FramePainter {
 public:
  // `cr` draws on the window in device pixels of a client of width × height.
  void paint(cairo_t* cr, const app::App& app, float width, float height, float scale, app::Instant now);

 private:
  std::optional<canvas::PixelBitmap> frame_;  // kept while the client keeps its size
};

}  // namespace window
