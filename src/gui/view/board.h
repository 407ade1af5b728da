#pragma once
// The board with its coordinates, highlights, pieces, move marks, dragged piece and promotion
// picker, drawn in the rectangle a layout gives it.
#include <array>
#include <cstdint>
#include <optional>

#include "chess/position.h"
#include "gui/canvas/canvas.h"

namespace view {

// 0 Wood, 1 Green, 2 Blue, 3 Grey; only the two low bits of a theme index count.
struct BoardTheme {
  canvas::Argb light;
  canvas::Argb dark;
};
inline constexpr std::array<BoardTheme, 4> BOARD_THEMES = {{
    {0xFFEBDDBF, 0xFFA9794F},
    {0xFFE6EAD3, 0xFF6B8F5A},
    {0xFFDEE6EE, 0xFF6F8FB0},
    {0xFFDCDCD8, 0xFF8A8C8E},
}};
constexpr const BoardTheme& board_theme(uint64_t index) { return BOARD_THEMES[index & 3]; }

inline constexpr canvas::Argb LAST_MOVE_COLOR = 0x78F6E26B;
inline constexpr canvas::Argb SELECTION_COLOR = 0x824F9BD9;
inline constexpr canvas::Argb CHECK_COLOR = 0x96D9412B;
inline constexpr canvas::Argb MOVE_MARK_COLOR = 0x3C1C1C1C;
inline constexpr canvas::Argb PROMOTION_DIM_COLOR = 0x6E000000;
inline constexpr canvas::Argb PICKER_SQUARE_COLOR = 0xFFF4F1EA;

// A square is dark when its file plus rank is even (a1 is dark).
constexpr bool is_dark(chess::Square s) { return (chess::file_of(s) + chess::rank_of(s)) % 2 == 0; }

// What the board shows of the player's input besides the position.
struct BoardInput {
  uint64_t theme = 0;
  bool flipped = false;
  std::optional<chess::Square> selection = std::nullopt;
  struct Drag {
    chess::Square origin;
    chess::Color color;
    chess::PieceKind kind;
  };
  std::optional<Drag> drag = std::nullopt;
  float pointer_x = 0;  // device pixels, read while a drag is under way
  float pointer_y = 0;
  struct Promotion {
    chess::Square from;
    chess::Square to;
  };
  std::optional<Promotion> promotion = std::nullopt;
};

struct BoardGeometry {
  float left;
  float top;
  float square;
};

// Top-left corner of a square on screen.
struct Point {
  float x;
  float y;
};
Point square_origin(const BoardGeometry& board, bool flipped, chess::Square s);

// The piece kinds of the promotion picker, from the target square towards the centre.
inline constexpr std::array<chess::PieceKind, 4> PICKER_KINDS = {chess::PieceKind::Queen, chess::PieceKind::Knight,
                                                                  chess::PieceKind::Rook, chess::PieceKind::Bishop};

// The coordinates' text size for a square size: 0.17 of it, at least 9 device pixels.
float label_size(float square);

// Draws `position` (a game's last position) with the last move played to reach it, if any.
void draw_board(cairo_t* cr, const BoardInput& input, const BoardGeometry& board, const chess::Position& position,
                std::optional<chess::Move> last_move);

}  // namespace view
