/*
 * Draws one chess piece as layered fills and strokes of its glyph tables, each placed by place()
 * on top of the caller's saved transform. The body is first filled in the base colour. Then,
 * clipped to that body, come a light fill shifted up-left, a glint stroke shifted down-right and
 * the detail lines. After the clip ends come the filled details, the outline and the highlights.
 * Every colour uses the caller's alpha except the glint, which uses glint_alpha.
 */
#include "gui/canvas/piece.h"

#include "gui/canvas/glyphs.h"
#include "sys/fatal.h"

namespace canvas {

namespace {

// Any alpha bits already in rgb are dropped; for example, 0xC4BDB0 with alpha 128 gives
// 0x80C4BDB0.
Argb with_alpha(uint32_t rgb, uint32_t alpha) { return (alpha << 24) | (rgb & 0xFFFFFF); }

// The glyph box's transform: the caller's transform, then translate and scale.
void place(cairo_t* cr, const cairo_matrix_t& base, double ox, double oy, double f) {
  // Starting again from the saved base each time keeps the shifts from adding up across layers.
  cairo_set_matrix(cr, &base);
  cairo_translate(cr, ox, oy);
  cairo_scale(cr, f, f);
}

void stroke(cairo_t* cr, std::span<const PathCommand> table, double width, Argb color) {
  build_path(cr, table);
  cairo_set_line_width(cr, width);
  set_color(cr, color);
  cairo_stroke(cr);
}

void fill(cairo_t* cr, std::span<const PathCommand> table, Argb color) {
  build_path(cr, table);
  set_color(cr, color);
  cairo_fill(cr);
}

}  // namespace

void draw_piece(cairo_t* cr, chess::Color color, chess::PieceKind kind, float x, float y, float size,
                uint8_t alpha) {
  const auto k = static_cast<size_t>(chess::index(kind));
  if (k >= GLYPHS.size()) sys::fatal("assertion failed: piece kind 0..5");
  const Glyph& glyph = GLYPHS[k];
  const PieceColors& colors = color == chess::Color::White ? WHITE_PIECE_COLORS : BLACK_PIECE_COLORS;
  // Glyph coordinates lie in a 100-unit box; f scales that box to 113 % of the square, so size 80
  // gives f = 0.904 and a glyph 90.4 pixels wide.
  const double f = 1.13 * size / 100;
  // The box centre (50, 50) lands half the square across and 53 % of it down, so the piece sits a
  // little low.
  const double ox = x + 0.5 * size - 50 * f;
  const double oy = y + 0.53 * size - 50 * f;

  cairo_save(cr);
  cairo_matrix_t base;
  cairo_get_matrix(cr, &base);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);

  place(cr, base, ox, oy, f);
  fill(cr, glyph.body, with_alpha(colors.base, alpha));

  // The light fill shifted up-left inside the body leaves the base colour as a lower-right
  // rim; the glint shifted down-right stays inside the body too.
  cairo_save(cr);
  build_path(cr, glyph.body);
  // The clip lasts until the inner cairo_restore below, so the outline and highlights after it are
  // not clipped.
  cairo_clip(cr);
  place(cr, base, ox - 3.2 * f, oy - 2.2 * f, f);
  fill(cr, glyph.body, with_alpha(colors.light, alpha));
  place(cr, base, ox + 3.2 * f, oy + 2.2 * f, f);
  stroke(cr, glyph.body, 2.6, with_alpha(colors.glint, glint_alpha(alpha)));
  place(cr, base, ox, oy, f);
  if (!glyph.detail_lines.empty()) stroke(cr, glyph.detail_lines, 1.8, with_alpha(colors.detail, alpha));
  cairo_restore(cr);

  place(cr, base, ox, oy, f);
  if (!glyph.filled_details.empty()) fill(cr, glyph.filled_details, with_alpha(colors.outline, alpha));
  stroke(cr, glyph.body, 2.4, with_alpha(colors.outline, alpha));
  if (!glyph.highlights.empty()) {
    fill(cr, glyph.highlights, with_alpha(colors.light, alpha));
    stroke(cr, glyph.highlights, 2, with_alpha(colors.outline, alpha));
  }
  // cairo_restore does not reset the path, so the last figure is cleared here to leave none in the
  // caller's context.
  cairo_new_path(cr);
  cairo_restore(cr);
}

}  // namespace canvas
