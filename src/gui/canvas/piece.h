#pragma once
// Drawing one chess piece from its glyph tables.
#include <cstdint>

#include "chess/types.h"
#include "gui/canvas/canvas.h"

namespace canvas {

// RGB colours of one side's pieces; the alpha comes from the caller.
struct PieceColors {
  uint32_t base;     // body fill, left as a rim along the lower right
  uint32_t light;    // shifted body fill and highlights
  uint32_t glint;    // stroke along the upper left edge, inside the body
  uint32_t detail;   // detail lines
  uint32_t outline;  // outline and filled details
};

inline constexpr PieceColors WHITE_PIECE_COLORS{0xC4BDB0, 0xF9F7F1, 0xFFFFFF, 0x7D766C, 0x4B453E};
inline constexpr PieceColors BLACK_PIECE_COLORS{0x292623, 0x55504B, 0x8A847D, 0x1C1A18, 0x141210};

// The glint's alpha for a piece alpha: 150 for an opaque piece. Unsigned, since
// 255 × 9869100 does not fit a signed 32-bit number.
constexpr uint32_t glint_alpha(uint8_t alpha) { return (uint32_t{alpha} * 9869100u) >> 24; }

// Draws the glyph centred in the square with top-left (x, y) and side `size`, at 113 % of the
// square and slightly below its centre, under the context's current transform.
void draw_piece(cairo_t* cr, chess::Color color, chess::PieceKind kind, float x, float y, float size,
                uint8_t alpha);

}  // namespace canvas
