// Writes the program icon as a square PNG of the given size: render_icon FILE.png SIZE
#include <cstdio>

#include "gui/canvas/canvas.h"
#include "gui/icon/icon.h"
#include "sys/number.h"

int main(int argc, char** argv) {
  // The size is parsed only when there are exactly two arguments; a missing, unparsable or zero
  // size prints the usage and returns 2.
  const auto size = argc == 3 ? sys::parse_u32(argv[2]) : std::nullopt;
  if (!size || *size == 0) {
    std::fputs("usage: render_icon FILE.png SIZE\n", stderr);
    return 2;
  }
  auto bitmap = canvas::create_bitmap(*size, *size);
  if (!bitmap) {
    std::fprintf(stderr, "render_icon: %s\n", bitmap.error().c_str());
    return 1;
  }
  {
    // The context lives in its own block, so it is destroyed before the bitmap is saved.
    canvas::Context cr = canvas::create_context(*bitmap);
    icon::draw_app_icon(cr.get(), 0, 0, static_cast<float>(*size));
  }
  if (auto saved = canvas::save_png(*bitmap, argv[1]); !saved) {
    std::fprintf(stderr, "render_icon: %s\n", saved.error().c_str());
    return 1;
  }
  return 0;
}
