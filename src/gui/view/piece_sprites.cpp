#include "gui/view/piece_sprites.h"

#include <cmath>
#include <map>
#include <memory>
#include <tuple>

#include "gui/canvas/piece.h"

namespace view {

namespace {

// Squares larger than this are drawn directly: their images would cost more memory than time.
constexpr float MAX_CACHED_SQUARE = 320;
// Pieces of a few sizes at once (the board, the promotion picker, a second window) stay cached.
constexpr size_t MAX_SPRITES = 96;
// Room around the square for anti-aliased edges.
constexpr int PAD = 2;

struct SurfaceDeleter {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;

using Key = std::tuple<int, uint8_t, uint8_t, uint8_t>;  // size, colour, kind, alpha

thread_local std::map<Key, Surface> sprites;

bool whole(double v) { return v == std::floor(v); }

cairo_surface_t* sprite(chess::Color color, chess::PieceKind kind, int size, uint8_t alpha) {
  const Key key{size, static_cast<uint8_t>(color), static_cast<uint8_t>(kind), alpha};
  auto found = sprites.find(key);
  if (found != sprites.end()) return found->second.get();
  if (sprites.size() >= MAX_SPRITES) sprites.clear();
  const int side = size + 2 * PAD;
  Surface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, side, side));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
  cairo_t* cr = cairo_create(surface.get());
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_GRAY);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  canvas::draw_piece(cr, color, kind, PAD, PAD, static_cast<float>(size), alpha);
  cairo_destroy(cr);
  cairo_surface_flush(surface.get());
  return sprites.emplace(key, std::move(surface)).first->second.get();
}

}  // namespace

void draw_cached_piece(cairo_t* cr, chess::Color color, chess::PieceKind kind, float x, float y, float size,
                       uint8_t alpha) {
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  double device_x = 1, device_y = 1;
  cairo_surface_get_device_scale(cairo_get_target(cr), &device_x, &device_y);
  // A surface with a device scale (a HiDPI window) would enlarge the copy and blur it.
  const bool plain = m.xx == 1 && m.yy == 1 && m.xy == 0 && m.yx == 0 && whole(m.x0) && whole(m.y0) &&
                     device_x == 1 && device_y == 1;
  if (!plain || !whole(x) || !whole(y) || !whole(size) || size < 1 || size > MAX_CACHED_SQUARE) {
    canvas::draw_piece(cr, color, kind, x, y, size, alpha);
    return;
  }
  cairo_surface_t* image = sprite(color, kind, static_cast<int>(size), alpha);
  if (!image) {
    canvas::draw_piece(cr, color, kind, x, y, size, alpha);
    return;
  }
  cairo_save(cr);
  cairo_set_source_surface(cr, image, x - PAD, y - PAD);
  cairo_rectangle(cr, x - PAD, y - PAD, size + 2 * PAD, size + 2 * PAD);
  cairo_fill(cr);
  cairo_restore(cr);
}

}  // namespace view
