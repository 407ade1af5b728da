#include "gui/input/input.h"

#include "gui/app/actions.h"
#include "gui/app/input.h"
#include "gui/view/dialog_layout.h"
#include "gui/view/editor_layout.h"
#include "gui/view/layout.h"

namespace input {

namespace {

using app::Action;
using app::ActionCode;
using app::Effect;

// An entry with this code carries no action.
constexpr auto NO_ACTION = static_cast<ActionCode>(255);

app::BoardGeometry geometry(const view::BoardGeometry& board) { return {board.left, board.top, board.square}; }

// The first button under the point: its action, or none (also for a button without one).
std::optional<Action> button_under(const std::vector<view::HitTarget>& buttons, float x, float y) {
  for (const view::HitTarget& b : buttons) {
    if (b.rect.contains(x, y)) return b.action.code == NO_ACTION ? std::nullopt : std::optional<Action>(b.action);
  }
  return std::nullopt;
}

template <typename List>
const auto* entry_under(const List& list, float x, float y) {
  for (const auto& entry : list) {
    if (entry.rect.contains(x, y)) return &entry;
  }
  return static_cast<decltype(&list.front())>(nullptr);
}

std::optional<Effect> match_view_click(app::App& app, float x, float y, float width, float height, float scale) {
  const view::MatchViewLayout layout = view::match_view_layout(app, width, height, scale);
  if (const auto action = button_under(layout.buttons, x, y)) return app::perform_action(app, *action);
  if (const auto* row = entry_under(layout.game_rows, x, y))
    return app::perform_action(app, {ActionCode::OpenMatchGame, 0, 0, row->index});
  return std::nullopt;
}

std::optional<Effect> main_click(app::App& app, float x, float y, float width, float height, float scale) {
  const view::MainLayout layout = view::main_layout(app, width, height, scale);
  if (const auto action = button_under(layout.buttons, x, y)) return app::perform_action(app, *action);
  if (const auto* box = entry_under(layout.player_boxes, x, y))
    return app::perform_action(app, {ActionCode::NextPlayer, static_cast<int8_t>(chess::index(box->side)), 0, 0});
  if (const auto* line = entry_under(layout.line_boxes, x, y))
    return app::perform_action(app, {ActionCode::PlayLineMove, 0, 0, line->index});
  if (const auto* cell = entry_under(layout.move_cells, x, y))
    return app::perform_action(app, {ActionCode::GoToPly, 0, 0, cell->index});
  app::press_board(app, geometry(layout.board()), x, y);
  return std::nullopt;
}

// The controls, then the footer buttons; entries without an action are passed over. A click
// beside them does nothing: a dialog is not closed that way, and nothing below it is reached.
std::optional<Effect> dialog_click(app::App& app, float x, float y, float width, float height, float scale) {
  const auto layout = view::dialog_layout(app, width, height, scale);
  if (!layout) return std::nullopt;
  for (const view::HitTarget& c : layout->controls) {
    if (c.action.code != NO_ACTION && c.rect.contains(x, y)) return app::perform_action(app, c.action);
  }
  for (const view::DialogButton& b : layout->footer) {
    if (b.action.code != NO_ACTION && b.rect.contains(x, y)) return app::perform_action(app, b.action);
  }
  return std::nullopt;
}

}  // namespace

std::optional<Effect> click_action(app::App& app, float x, float y, float width, float height, float scale) {
  if (app.match_view_shown && app.running_match && !app.dialog) return match_view_click(app, x, y, width, height, scale);
  // An open dialog is drawn over every screen, the editor's too, so it takes the clicks: what is
  // seen is what is clicked.
  if (app.dialog) return dialog_click(app, x, y, width, height, scale);
  if (app.editor) return view::editor_click(app, width, height, scale, x, y);
  return main_click(app, x, y, width, height, scale);
}

void release_drag(app::App& app, float x, float y, float width, float height, float scale) {
  const view::MainLayout layout = view::main_layout(app, width, height, scale);
  app::release_board(app, geometry(layout.board()), x, y);
}

}  // namespace input
