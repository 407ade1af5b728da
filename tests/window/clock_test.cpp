#include <gtest/gtest.h>

#include <algorithm>

#include "gui/app/game.h"
#include "gui/painted.h"
#include "gui/view/paint.h"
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

// The loser's clock shows what it had left when the flag fell, not what it had when its turn began.
TEST(WindowClock, TheFlaggedClockShowsZeroAfterTheLoss) {
  app::App app{events::UiWaker{}};
  app.language = texts::Language::English;
  app.time_control = 1;  // 60 s: White, a person, lets it run out
  app::start_new_game(app);
  const app::Instant start = app.turn_start;
  EXPECT_TRUE(clock_tick(app, start + milliseconds(60'100)));
  ASSERT_TRUE(app.game_end);
  EXPECT_LT(app.clocks[0].remaining, -static_cast<int64_t>(app.clocks[0].control.margin_ms));
  const gui_test::Painted p = gui_test::paint(app, 1120, 780, 1, milliseconds(75'000));
  ASSERT_TRUE(p.find("Black wins (on time)"));
  // Black's untouched minute is the only "1:00" left.
  EXPECT_EQ(std::count_if(p.texts.begin(), p.texts.end(), [](const canvas::DrawnText& t) { return t.text == "1:00"; }), 1);
  const canvas::DrawnText* flagged = p.find("0:00.0");
  ASSERT_TRUE(flagged);
  EXPECT_EQ(flagged->color, view::WARNING_COLOR);
  // Black's clock did not run.
  EXPECT_EQ(app.clocks[1].remaining, 60'000);
}

}  // namespace
}  // namespace window
