/*
 * Lays out the position editor for a window size: a square board centred in the space left of a
 * side panel, and in that panel a hit target for each control, each carrying the action it
 * performs. The panel's controls are the two rows of piece cells, then full-width and split button
 * rows going down, with the cancel and apply buttons anchored to the panel's bottom. editor_click
 * recomputes the same layout for the size, gives a click to the topmost target under it, and
 * otherwise gives it to the board square under it.
 */
#include "gui/view/editor_layout.h"

#include <algorithm>
#include <cmath>

#include "gui/app/actions.h"
#include "gui/app/input.h"
#include "gui/app/screens.h"

namespace view {

EditorLayout compute_editor_layout(float width, float height, float s) {
  using app::Action;
  using app::ActionCode;
  EditorLayout l;
  l.scale = s;
  // m is the outer margin, w the panel's inner padding, g the gap between controls and b the
  // button height.
  const float m = 16 * s, w = 12 * s, g = 8 * s, b = 32 * s;
  // The panel is 30% of the width, kept between 240 and 380, but never wider than the window less
  // two margins: a width of 1000 at scale 1 gives 300.
  const float p = std::min(std::clamp(0.3f * width, 240 * s, 380 * s), std::max(width - 2 * m, 0.0f));
  const float area_h = std::max(height - 2 * m, 8.0f), area_w = std::max(width - p - 3 * m, 8.0f);
  // The square is the smaller board side over 8, rounded down and at least 1: a 1000 × 700 window
  // gives area_w 652 and a square of 81.
  l.square = std::max(std::floor(std::min(area_h, area_w) / 8), 1.0f);
  l.board_left = std::floor((area_w - 8 * l.square) / 2 + m);
  l.board_top = std::floor((area_h - 8 * l.square) / 2 + m);
  l.panel_left = l.board_left + 8 * l.square + m;
  l.panel_top = m;
  l.panel_width = p;
  l.panel_height = std::max(height - 2 * m, 0.0f);
  const float x = l.panel_left + w;
  l.inner_left = x;
  l.inner_width = std::max(p - 2 * w, 0.0f);
  const float inner = l.inner_width;

  // Six cells fill the inner width with five gaps between them; the colour index picks the cell
  // row.
  const float c = (inner - 5 * g) / 6, d = c + g;
  const float y = m + w + 30 * s;
  for (int color = 0; color < 2; ++color)
    for (int j = 0; j < 6; ++j)
      l.targets.push_back({Action{ActionCode::EditorPiece, static_cast<int8_t>(color),
                                  static_cast<uint8_t>(EDITOR_PIECE_ORDER[j]), 0},
                           {x + static_cast<float>(j) * d, y + static_cast<float>(color) * d, c, c}});
  const float y0 = y + 2 * d;
  const float y1 = y0 + b + 2 * g, y2 = y1 + b + g, y3 = y2 + b + g, y4 = y3 + b + 2 * g;
  // The lowest row is anchored to the panel's bottom, so in a low window it can overlap the rows
  // above.
  const float y5 = m + w + std::max(std::max(height - 2 * m, 0.0f) - 2 * w, 0.0f) - b;
  const float e = (inner - 3 * g) / 4, h = (inner - g) / 2;
  // A full-width piece button with colour 2 sits below the two cell rows.
  l.targets.push_back({Action{ActionCode::EditorPiece, 2, 0, 0}, {x, y0, inner, b}});
  l.targets.push_back({Action{ActionCode::EditorSide}, {x, y1, inner, b}});
  for (int i = 0; i < 4; ++i)
    l.targets.push_back({Action{ActionCode::EditorCastling, 0, 0, static_cast<uint64_t>(i)},
                         {x + static_cast<float>(i) * (e + g), y2, e, b}});
  l.targets.push_back({Action{ActionCode::EditorEnPassant}, {x, y3, inner, b}});
  l.targets.push_back({Action{ActionCode::EditorClear}, {x, y4, h, b}});
  l.targets.push_back({Action{ActionCode::EditorStartPosition}, {x + h + g, y4, h, b}});
  l.targets.push_back({Action{ActionCode::EditorCancel}, {x, y5, h, b}});
  l.targets.push_back({Action{ActionCode::EditorApply}, {x + h + g, y5, h, b}});
  // The message area starts below the clear and start-position row.
  l.message_top = y4 + b + g;
  l.message_height = 54 * s;
  return l;
}

std::optional<app::Effect> editor_click(app::App& app, float width, float height, float scale, float x, float y) {
  // Without an open editor the click is not handled.
  if (!app.editor) return std::nullopt;
  const EditorLayout layout = compute_editor_layout(width, height, scale);
  // Later targets are painted over earlier ones where a low window makes them overlap (cancel
  // and apply over the lower buttons), so the topmost one under the point takes the click.
  for (auto t = layout.targets.rbegin(); t != layout.targets.rend(); ++t)
    if (t->rect.contains(x, y)) return app::perform_action(app, t->action);
  const BoardGeometry board = layout.board();
  // Only after no target matched is the point mapped to a square, taking the board's flip into
  // account; a board click yields no effect.
  if (auto square = app::square_at({board.left, board.top, board.square}, app.flipped, x, y)) {
    app::editor_click(app, *square);
  }
  return std::nullopt;
}

}  // namespace view
