/*
 * Maps a left-button press to an action by rebuilding the layout for the given size and scale and
 * hit-testing it; dialogs and the editor go to the input router instead. A release rebuilds the
 * main layout too, so a dragged piece drops on the board as it is laid out now.
 */
#include "gui/window/clicks.h"

#include "gui/app/actions.h"
#include "gui/app/input.h"
#include "gui/input/input.h"
#include "gui/view/layout.h"

namespace window {

namespace {

// Copies only the board's left, top and square size into the geometry the app's board input takes.
app::BoardGeometry board_of(const view::BoardGeometry& b) { return {b.left, b.top, b.square}; }

// The first rectangle that contains the point wins, so earlier entries take precedence over later
// ones that overlap them; the null is cast so that both returns deduce one pointer type.
template <class Rects>
const auto* hit(const Rects& rects, float x, float y) {
  for (const auto& r : rects)
    if (r.rect.contains(x, y)) return &r;
  return static_cast<const typename Rects::value_type*>(nullptr);
}

// Argument and payload default to zero, for codes that carry neither.
app::Action action(app::ActionCode code, int8_t argument = 0, uint64_t payload = 0) {
  app::Action a;
  a.code = code;
  a.argument = argument;
  a.payload = payload;
  return a;
}

}  // namespace

std::optional<app::Effect> click_action(app::App& app, float x, float y, float width, float height, float scale) {
  // Dialogs and the position editor take their clicks through the input logic's router.
  if (app.dialog || view::screen_in_force(app) == view::Screen::Editor)
    return input::click_action(app, x, y, width, height, scale);
  switch (view::screen_in_force(app)) {
    case view::Screen::MatchView: {
      if (app.dialog) return std::nullopt;
      const view::MatchViewLayout layout = view::match_view_layout(app, width, height, scale);
      if (const auto* b = hit(layout.buttons, x, y)) return app::perform_action(app, b->action);
      if (const auto* row = hit(layout.game_rows, x, y))
        return app::perform_action(app, action(app::ActionCode::OpenMatchGame, 0, row->index));
      return std::nullopt;
    }
    case view::Screen::Editor:
      return std::nullopt;
    case view::Screen::Main:
      break;
  }
  if (app.dialog) return std::nullopt;
  // Order matters here: a button lying over a box or cell takes the press, and any point nothing
  // claims falls through to press_board, after which the press yields no effect.
  const view::MainLayout layout = view::main_layout(app, width, height, scale);
  if (const auto* b = hit(layout.buttons, x, y)) return app::perform_action(app, b->action);
  if (const auto* box = hit(layout.player_boxes, x, y))
    return app::perform_action(app, action(app::ActionCode::NextPlayer, static_cast<int8_t>(chess::index(box->side))));
  if (const auto* line = hit(layout.line_boxes, x, y))
    return app::perform_action(app, action(app::ActionCode::PlayLineMove, 0, line->index));
  if (const auto* cell = hit(layout.move_cells, x, y))
    return app::perform_action(app, action(app::ActionCode::GoToPly, 0, cell->index));
  app::press_board(app, board_of(layout.board()), x, y);
  return std::nullopt;
}

void release_drag(app::App& app, float x, float y, float width, float height, float scale) {
  const view::MainLayout layout = view::main_layout(app, width, height, scale);
  app::release_board(app, board_of(layout.board()), x, y);
}

}  // namespace window
