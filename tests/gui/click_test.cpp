// Presses and releases routed by the screen in force: main window, match view, editor, dialog.
#include <gtest/gtest.h>

#include <algorithm>

#include "chess/san.h"
#include "gui/app/actions.h"
#include "gui/app/game.h"
#include "gui/app/input.h"
#include "gui/input/input.h"
#include "gui/view/dialog_layout.h"
#include "gui/view/layout.h"

namespace {

using app::ActionCode;

constexpr float W = 1120, H = 780, S = 1;

app::App fresh_app() {
  app::App app{events::UiWaker{}};
  settings::EngineEntry e;
  e.name = "Engine";
  e.command.path = "/nonexistent/engine";
  app.engines = {e};
  app::start_new_game(app);
  return app;
}

struct Point {
  float x, y;
};
Point centre(const view::Rect& r) { return {r.x + r.width / 2, r.y + r.height / 2}; }

Point button_of(const app::App& app, ActionCode code) {
  for (const auto& b : view::main_layout(app, W, H, S).buttons)
    if (b.action.code == code) return centre(b.rect);
  ADD_FAILURE() << "no button " << int(code);
  return {-1, -1};
}

Point square_point(const app::App& app, std::string_view name) {
  const view::MainLayout l = view::main_layout(app, W, H, S);
  const int file = name[0] - 'a', rank = name[1] - '1';
  const int column = app.flipped ? 7 - file : file, row = app.flipped ? rank : 7 - rank;
  return {l.board_left + (column + 0.5f) * l.square, l.board_top + (row + 0.5f) * l.square};
}

void press(app::App& app, Point p) { input::click_action(app, p.x, p.y, W, H, S); }
void release(app::App& app, Point p) { input::release_drag(app, p.x, p.y, W, H, S); }

TEST(Clicks, MainWindowButtonsPlayerBoxesAndBoard) {
  app::App app = fresh_app();
  press(app, button_of(app, ActionCode::FlipBoard));
  EXPECT_TRUE(app.flipped);
  const auto boxes = view::main_layout(app, W, H, S).player_boxes;
  ASSERT_FALSE(boxes.empty());
  press(app, centre(boxes[0].rect));
  EXPECT_EQ(app.players[chess::index(boxes[0].side)], app::PlayerChoice::engine_at(0));
  press(app, centre(boxes[0].rect));
  EXPECT_EQ(app.players[chess::index(boxes[0].side)], app::PlayerChoice::human());

  // A drag on the flipped board.
  press(app, square_point(app, "g1"));
  EXPECT_TRUE(app.drag.active());
  release(app, square_point(app, "f3"));
  ASSERT_EQ(app.game.moves.size(), 1u);
  EXPECT_EQ(chess::move_text(app.game.moves[0]), "g1f3");

  // Effects come back from the buttons that have them.
  const auto effect = input::click_action(app, button_of(app, ActionCode::OpenPgn).x,
                                          button_of(app, ActionCode::OpenPgn).y, W, H, S);
  ASSERT_TRUE(effect);
  EXPECT_EQ(effect->kind, app::Effect::OpenPgn);
}

TEST(Clicks, AnOpenDialogKeepsClicksFromTheBoard) {
  app::App app = fresh_app();
  app.dialog = dialog::Settings{};
  const auto layout = view::dialog_layout(app, W, H, S);
  ASSERT_TRUE(layout);
  // The board's corner square lies outside the dialog box: nothing happens, the dialog stays.
  press(app, square_point(app, "a2"));
  EXPECT_FALSE(app.selection);
  EXPECT_TRUE(app.dialog);
  // Between the footer buttons.
  ASSERT_GE(layout->footer.size(), 1u);
  const view::Rect& first = layout->footer.front().rect;
  press(app, {first.x - 2, first.y + first.height / 2});
  EXPECT_TRUE(app.dialog);
  // A footer button runs its action.
  const auto close = std::ranges::find_if(layout->footer, [](const auto& b) { return b.action.code == ActionCode::CloseDialog; });
  ASSERT_NE(close, layout->footer.end());
  press(app, centre(close->rect));
  EXPECT_FALSE(app.dialog);
}

TEST(Clicks, MatchViewRowsOpenFinishedGames) {
  app::App app = fresh_app();
  app.running_match.emplace();
  matchrun::FinishedGame g;
  g.game.start = app.game.current();
  g.game.moves = {{{}, {}, *chess::parse_san(app.game.current(), "c4")}};
  app.running_match->finished_games.push_back(g);
  app.match_view_shown = true;
  const auto rows = view::match_view_layout(app, W, H, S).game_rows;
  ASSERT_EQ(rows.size(), 1u);
  press(app, centre(rows[0].rect));
  EXPECT_FALSE(app.match_view_shown);
  EXPECT_EQ(app.game.moves.size(), 1u);
}

TEST(Clicks, TheDragIsCheckedAgainOnRelease) {
  app::App app = fresh_app();
  press(app, square_point(app, "e2"));
  ASSERT_TRUE(app.drag.active());
  app::set_player(app, chess::Color::White, app::PlayerChoice::engine_at(0));
  release(app, square_point(app, "e4"));
  EXPECT_TRUE(app.game.moves.empty());
  EXPECT_FALSE(app.drag.active());
}

// Every engine of a long list can be reached: scrolled into view, the 13th of 14 opens its options
// and is removed from its own row.
TEST(Clicks, TheThirteenthOfFourteenEnginesOpensAndGoes) {
  app::App app = fresh_app();
  app.engines.clear();
  for (int i = 1; i <= 14; ++i) {
    settings::EngineEntry e;
    e.name = "Engine " + std::to_string(i);
    e.command.path = "/nonexistent/engine";
    app.engines.push_back(e);
  }
  app::key_action(app, 'E', false, false);
  auto row_control = [&](ActionCode code, uint64_t engine) -> std::optional<Point> {
    const auto layout = view::dialog_layout(app, W, H, S);
    for (const auto& c : layout->controls)
      if (c.action.code == code && c.action.payload == engine) return centre(c.rect);
    return std::nullopt;
  };
  ASSERT_FALSE(row_control(ActionCode::OpenEngineOptions, 12)) << "not shown before scrolling";
  app::key_action(app, app::keys::PageDown, false, false);
  const auto options = row_control(ActionCode::OpenEngineOptions, 12);
  ASSERT_TRUE(options);
  press(app, *options);
  ASSERT_TRUE(app::open_engine_options(app));
  EXPECT_EQ(app::open_engine_options(app)->engine, 12u);
  app::key_action(app, app::keys::Escape, false, false);  // back to the list, the engine in view
  const auto remove = row_control(ActionCode::RemoveEngine, 12);
  ASSERT_TRUE(remove);
  press(app, *remove);
  ASSERT_EQ(app.engines.size(), 13u);
  EXPECT_EQ(app.engines[11].name, "Engine 12");
  EXPECT_EQ(app.engines[12].name, "Engine 14");
  // The wheel scrolls the list too.
  EXPECT_EQ(std::get<dialog::Engines>(*app.dialog).scroll, 1u);  // twelve rows of thirteen
  app::perform_action(app, {ActionCode::Scroll, -3, 0, 0});
  EXPECT_EQ(std::get<dialog::Engines>(*app.dialog).scroll, 0u);
}

// No press or release passes through an open dialog: one that opens mid-drag ends the drag, and
// a release over it plays nothing, however the dialog came.
TEST(Clicks, ADialogOpenedMidDragEndsTheDrag) {
  app::App app = fresh_app();
  press(app, square_point(app, "e2"));
  ASSERT_TRUE(app.drag.active());
  app::key_action(app, app::keys::F1, false, false);
  ASSERT_TRUE(app.dialog);
  EXPECT_FALSE(app.drag.active()) << "the piece stays in the hand behind the dialog";
  app.pointer = {square_point(app, "e4").x, square_point(app, "e4").y};
  release(app, square_point(app, "e4"));
  EXPECT_TRUE(app.game.moves.empty());

  // A dialog an event opens (an update offer, say) while the button is held.
  app.dialog.reset();
  press(app, square_point(app, "d2"));
  ASSERT_TRUE(app.drag.active());
  app.dialog = dialog::Update{};
  release(app, square_point(app, "d4"));
  EXPECT_TRUE(app.game.moves.empty());
  EXPECT_FALSE(app.drag.active());
}

}  // namespace
