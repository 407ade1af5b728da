#pragma once
// Pieces drawn once per size into small images and copied onto the board from then on: a glyph
// takes dozens of clipped fills and strokes, far more than a live window can redraw 32 times a frame.
#include <cstdint>

#include "chess/types.h"
#include "gui/canvas/canvas.h"

namespace view {

// Draws the piece as `canvas::draw_piece` would. From a whole-pixel square under a transform that
// only moves by whole pixels the piece is copied from a per-thread cache; anything else is drawn
// directly.
void draw_cached_piece(cairo_t* cr, chess::Color color, chess::PieceKind kind, float x, float y, float size,
                       uint8_t alpha);

}  // namespace view
