#include <gtest/gtest.h>

#include "gui/app/game.h"
#include "gui/window/clock.h"

namespace window {
namespace {

using std::chrono::milliseconds;

TEST(WindowClock, ALossOnTimeIsFoundAtTheNextTickAndEndsBoardInput) {
  app::App app{events::UiWaker{}};
  app.time_control = 1;  // 60 s
  app::start_new_game(app);
  app.selection = 12;
  app.clocks[0].remaining = 500;
  app.clocks[0].control.margin_ms = 100;
  const app::Instant start = app.turn_start;
  EXPECT_TRUE(clock_tick(app, start + milliseconds(600)));  // exactly at the margin: still on
  EXPECT_FALSE(app.game_end);
  EXPECT_TRUE(clock_tick(app, start + milliseconds(650)));
  ASSERT_TRUE(app.game_end);
  EXPECT_EQ(app.game_end->kind, app::GameEndKind::TimeForfeit);
  EXPECT_EQ(app.game_end->side, chess::Color::White);
  EXPECT_FALSE(app.selection);
  EXPECT_EQ(app.pending_slot, 2);
  EXPECT_FALSE(clock_tick(app, start + milliseconds(700)));  // over: no more repaints
}

TEST(WindowClock, UntimedGamesAnalysisAndTheEditorCauseNoRepaint) {
  app::App app{events::UiWaker{}};
  app::start_new_game(app);
  EXPECT_FALSE(clock_tick(app, app.turn_start + milliseconds(100)));
  app.time_control = 2;
  app::start_new_game(app);
  EXPECT_TRUE(clock_tick(app, app.turn_start + milliseconds(100)));
  EXPECT_TRUE(clock_tick(app, app.turn_start - milliseconds(100)));  // clock read before the turn
  app.analysis = app::Analysis{};
  EXPECT_FALSE(clock_tick(app, app.turn_start + milliseconds(100)));
}

}  // namespace
}  // namespace window
