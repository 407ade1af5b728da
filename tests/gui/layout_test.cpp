/*
 * Tests the layout functions that turn the app state and a window size and scale into pixel
 * rectangles. These are the main view, the move rows and their scrolling, and the match view. Each
 * test builds an App with the view_states.h helpers, sets players, engines, status or analysis,
 * and calls main_layout or match_view_layout with width, height and scale. Some tests check exact
 * figures at one size. Others check rules that must hold at any size: scale 2 doubles everything,
 * tiny windows give no negative sizes, and nothing covers the status.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "chess/fen.h"
#include "chess/san.h"
#include "gui/view/layout.h"
#include "view_states.h"

namespace view {
namespace {

using app::ActionCode;
using chess::Color;
using gui_test::engine_entry;
using gui_test::new_app;
using gui_test::play;

testing::AssertionResult rect_is(const Rect& r, Rect want, float tolerance = 0.01f) {
  if (std::abs(r.x - want.x) <= tolerance && std::abs(r.y - want.y) <= tolerance &&
      std::abs(r.width - want.width) <= tolerance && std::abs(r.height - want.height) <= tolerance)
    return testing::AssertionSuccess();
  return testing::AssertionFailure() << "rect (" << r.x << ", " << r.y << ", " << r.width << ", " << r.height
                                     << "), expected (" << want.x << ", " << want.y << ", " << want.width << ", "
                                     << want.height << ")";
}

TEST(MainLayout, PlayModeAt1120By780) {
  app::App app = new_app();
  // The board is limited by width here: 1120 − 336 (panel) − 48 (three 16-pixel margins) = 736,
  // and 736 / 8 = 92. The board is centred in the 748-pixel height, so board_top = 16 + (748 −
  // 736) / 2 = 22.
  const MainLayout l = main_layout(app, 1120, 780, 1);
  EXPECT_EQ(l.square, 92);
  EXPECT_EQ(l.board_left, 16);
  EXPECT_EQ(l.board_top, 22);
  // The panel starts 16 to the right of the board, 16 + 8 × 92 + 16 = 768, and spans the window
  // height less two 16-pixel margins.
  EXPECT_TRUE(rect_is(l.panel, {768, 16, 336, 748}));
  EXPECT_FALSE(l.eval_bar);
  EXPECT_FALSE(l.analysis_header);

  // Four rows of buttons at 600, 640, 680 and 720; play mode has two in its third row.
  ASSERT_EQ(l.buttons.size(), 11u);
  // The panel's inner width is 336 − 2 × 12 = 312, split into three columns with two 8-pixel gaps,
  // so each button is about 98.67 wide.
  const float button_w = (312 - 16) / 3.0f;
  const ActionCode codes[] = {ActionCode::NewGame,        ActionCode::Undo,        ActionCode::FlipBoard,
                              ActionCode::NextTimeControl, ActionCode::OpenEngines, ActionCode::OpenSettings,
                              ActionCode::ToggleAnalysis,  ActionCode::OpenMatch,   ActionCode::OpenPgn,
                              ActionCode::SavePgn,         ActionCode::OpenEditor};
  // Rows are 40 apart, a 32-pixel button plus an 8-pixel gap, so the last row ends at 752, the
  // panel bottom 764 less its 12-pixel padding.
  const float tops[] = {600, 600, 600, 640, 640, 640, 680, 680, 720, 720, 720};
  const int columns[] = {0, 1, 2, 0, 1, 2, 0, 1, 0, 1, 2};
  for (size_t i = 0; i < l.buttons.size(); ++i) {
    EXPECT_EQ(l.buttons[i].action.code, codes[i]) << i;
    // Content starts at 768 + 12 = 780, and each further column adds one button width plus the
    // 8-pixel gap.
    EXPECT_TRUE(rect_is(l.buttons[i].rect, {780 + columns[i] * (button_w + 8), tops[i], button_w, 32})) << i;
  }

  // White at the bottom; two humans get information boxes of height 0 and no gaps.
  ASSERT_EQ(l.player_boxes.size(), 2u);
  EXPECT_EQ(l.player_boxes[0].side, Color::Black);
  // The top box sits at the panel's padded top, 16 + 12 = 28. The bottom box sits at 600 − 8 − 50
  // = 542, just above the first button row.
  EXPECT_TRUE(rect_is(l.player_boxes[0].rect, {780, 28, 312, 50}));
  EXPECT_EQ(l.player_boxes[1].side, Color::White);
  EXPECT_TRUE(rect_is(l.player_boxes[1].rect, {780, 542, 312, 50}));
  ASSERT_EQ(l.engine_boxes.size(), 2u);
  EXPECT_EQ(l.engine_boxes[0].rect.height, 0);
  EXPECT_EQ(l.engine_boxes[1].rect.height, 0);
  // The status starts 8 below the top player box at 28 + 50 + 8 = 86, because both zero-height
  // engine boxes take no gap.
  EXPECT_TRUE(rect_is(l.status, {780, 86, 312, 46}));
  // The move list fills the space from the status to 8 above the bottom player box: 534 − 132 =
  // 402.
  EXPECT_TRUE(rect_is(l.move_list, {780, 132, 312, 402}));
  // With 21-pixel rows, 402 / 21 ≈ 19.1, and the partial row is not counted.
  EXPECT_EQ(visible_move_rows(l.move_list.height, 1), 19u);
}

TEST(MainLayout, EngineBoxesAndStatusMessage) {
  app::App app = new_app();
  app.engines = {engine_entry("Korvane"), engine_entry("Other")};
  app.players[1] = app::PlayerChoice::engine_at(0);  // Black, at the top
  // An engine index outside app.engines yields a zero-height box for White, not a failure.
  app.players[0] = app::PlayerChoice::engine_at(7);  // beyond the list: no box
  app.status = "Something went wrong";
  const MainLayout l = main_layout(app, 1120, 780, 1);
  // Black's engine box goes under Black's player box at 86. The status then moves to 86 + 66 + 8 =
  // 160 and grows to 100 to hold the message.
  EXPECT_TRUE(rect_is(l.engine_boxes[0].rect, {780, 86, 312, 66}));
  EXPECT_EQ(l.engine_boxes[1].rect.height, 0);
  EXPECT_TRUE(rect_is(l.status, {780, 160, 312, 100}));
  EXPECT_TRUE(rect_is(l.move_list, {780, 260, 312, 274}));

  app.players[0] = app::PlayerChoice::engine_at(1);
  app.flipped = true;  // White now at the top
  const MainLayout f = main_layout(app, 1120, 780, 1);
  EXPECT_EQ(f.player_boxes[0].side, Color::White);
  // Once flipped, White's engine box sits above White's player box at the bottom: 542 − 8 − 66 =
  // 468.
  EXPECT_TRUE(rect_is(f.engine_boxes[1].rect, {780, 542 - 8 - 66, 312, 66}));
  // The move list now ends 8 above that engine box.
  EXPECT_TRUE(rect_is(f.move_list, {780, 260, 312, 468 - 8 - 260}));
}

// At the smallest window, engine boxes and analysis lines make room for the status: whose turn
// it is, or the result with its reason, never hidden behind them.
TEST(MainLayout, TheStatusKeepsItsRoomAtTheSmallestWindow) {
  // Covers each mix of engine boxes and analysis lines that competes with the status for panel
  // height.
  struct Case {
    const char* name;
    int engines;  // players that are engines: 0, Black, or both
    uint32_t analysis_lines;  // 0: play mode
  } cases[] = {{"humans", 0, 0}, {"one engine", 1, 0}, {"two engines", 2, 0}, {"analysis, 4 lines", 1, 4}};
  for (const Case& c : cases) {
    for (const float s : {1.0f, 2.0f}) {
      app::App app = new_app();
      app.engines = {engine_entry("Korvane")};
      if (c.engines >= 1) app.players[1] = app::PlayerChoice::engine_at(0);
      if (c.engines >= 2) app.players[0] = app::PlayerChoice::engine_at(0);
      if (c.analysis_lines) {
        app.analysis.emplace();
        app.analysis->line_count = c.analysis_lines;
      }
      // The smallest window is 520 × 400, multiplied by the scale, so both scales must keep the
      // same rules.
      const MainLayout l = main_layout(app, 520 * s, 400 * s, s);
      const std::string what = std::string(c.name) + " at scale " + std::to_string(s);
      EXPECT_GE(l.status.height, 46 * s) << what;
      // It lies in the panel and overlaps none of the boxes and buttons around it.
      EXPECT_GE(l.status.y, l.panel.y) << what;
      std::vector<Rect> others;
      for (const SideRect& b : l.player_boxes) others.push_back(b.rect);
      for (const SideRect& b : l.engine_boxes) {
        // Zero-height engine boxes are hidden and take no room, so they are left out of the
        // overlap check.
        if (b.rect.height == 0) continue;
        EXPECT_GE(b.rect.height, 20 * s) << what;  // at least the header line, or no box
        others.push_back(b.rect);
      }
      for (const IndexRect& line : l.line_boxes) others.push_back(line.rect);
      for (const HitTarget& b : l.buttons) others.push_back(b.rect);
      for (const Rect& r : others)
        EXPECT_TRUE(r.bottom() <= l.status.y || r.y >= l.status.bottom()) << what << ": a box at " << r.y;
      if (c.analysis_lines) {
        // Analysis may drop line boxes to make room, but at least one must remain.
        EXPECT_GE(l.line_boxes.size(), 1u) << what;
      }
    }
  }
  // From 560 x 480 on, the full boxes are back.
  app::App app = new_app();
  app.engines = {engine_entry("Korvane")};
  app.players[1] = app::PlayerChoice::engine_at(0);
  // At 560 × 480 the engine box regains its full 66-pixel height.
  EXPECT_EQ(main_layout(app, 560, 480, 1).engine_boxes[0].rect.height, 66);
  app.analysis.emplace();
  app.analysis->line_count = 4;
  // At the main test size, all four requested analysis lines get boxes.
  EXPECT_EQ(main_layout(app, 1120, 780, 1).line_boxes.size(), 4u);
}

TEST(MainLayout, AnalysisMode) {
  app::App app = new_app();
  app.analysis.emplace();
  // A line_count of 0 still gives one line box.
  app.analysis->line_count = 0;  // still one line box
  MainLayout l = main_layout(app, 1120, 780, 1);
  // The bar and its gap move the board right; the panel follows the board.
  EXPECT_EQ(l.square, 89);
  EXPECT_EQ(l.board_left, 39);  // floor(16 + 22 + (714 - 712) / 2)
  // The bar is 14 wide at x = 17, as tall as the board and level with it.
  EXPECT_TRUE(rect_is(*l.eval_bar, {17, l.board_top, 14, 8 * 89}));
  // Here that is 39 + 712 + 16 = 767.
  EXPECT_EQ(l.panel.x, 39 + 8 * 89 + 16);
  ASSERT_EQ(l.line_boxes.size(), 1u);
  EXPECT_TRUE(rect_is(*l.analysis_header, {l.panel.x + 12, 28, 312, 66}));
  // Analysis mode shows no player or engine boxes.
  EXPECT_TRUE(l.player_boxes.empty());
  EXPECT_TRUE(l.engine_boxes.empty());
  // Analysis mode puts its own actions in the third button row.
  EXPECT_EQ(l.buttons[7].action.code, ActionCode::NextLineCount);
  EXPECT_EQ(l.buttons[8].action.code, ActionCode::NextAnalysisEngine);

  app.analysis->line_count = 3;
  l = main_layout(app, 1120, 780, 1);
  ASSERT_EQ(l.line_boxes.size(), 3u);
  EXPECT_EQ(l.line_boxes[2].index, 2u);
  // Line box i starts at 54 + 40·i and is 36 high, so index 2 starts at 134.
  EXPECT_TRUE(rect_is(l.line_boxes[2].rect, {l.panel.x + 12, 28 + 26 + 80, 312, 36}));
  // The status follows the three 40-pixel line slots plus an 8-pixel gap: 54 + 120 + 8 = 182.
  EXPECT_EQ(l.status.y, 28 + 26 + 120 + 8);
  // The move list ends 8 above the first button row at 600.
  EXPECT_EQ(l.move_list.bottom(), 600 - 8);
}

// Every rectangle of a window twice as large at scale 2 is twice as large, up to a pixel of
// rounding in the board's place.
TEST(MainLayout, ScaleTwoDoublesEverything) {
  for (bool analysis : {false, true}) {
    app::App app = new_app();
    app.engines = {engine_entry("Korvane")};
    app.players[1] = app::PlayerChoice::engine_at(0);
    app.status = "note";
    // Played moves make move_cells non-empty, so cell rectangles are compared too.
    play(app, "e4 e5 Nf3 Nc6 Bb5 a6");
    if (analysis) {
      app.analysis.emplace();
      app.analysis->line = app.game.moves;
      app.analysis->line_count = 2;
    }
    const MainLayout a = main_layout(app, 1120, 780, 1);
    const MainLayout b = main_layout(app, 2240, 1560, 2);
    auto twice = [](const Rect& r) { return Rect{2 * r.x, 2 * r.y, 2 * r.width, 2 * r.height}; };
    EXPECT_EQ(b.square, 2 * a.square);
    // Board placement is floored after centring, so the scaled value may differ by a pixel from
    // twice the unscaled one.
    EXPECT_NEAR(b.board_left, 2 * a.board_left, 1);
    EXPECT_NEAR(b.board_top, 2 * a.board_top, 1);
    EXPECT_TRUE(rect_is(b.panel, twice(a.panel), 1));
    EXPECT_TRUE(rect_is(b.status, twice(a.status), 1));
    EXPECT_TRUE(rect_is(b.move_list, twice(a.move_list), 1));
    ASSERT_EQ(a.buttons.size(), b.buttons.size());
    for (size_t i = 0; i < a.buttons.size(); ++i) EXPECT_TRUE(rect_is(b.buttons[i].rect, twice(a.buttons[i].rect), 1));
    ASSERT_EQ(a.player_boxes.size(), b.player_boxes.size());
    for (size_t i = 0; i < a.player_boxes.size(); ++i)
      EXPECT_TRUE(rect_is(b.player_boxes[i].rect, twice(a.player_boxes[i].rect), 1));
    for (size_t i = 0; i < a.engine_boxes.size(); ++i)
      EXPECT_TRUE(rect_is(b.engine_boxes[i].rect, twice(a.engine_boxes[i].rect), 1));
    ASSERT_EQ(a.line_boxes.size(), b.line_boxes.size());
    for (size_t i = 0; i < a.line_boxes.size(); ++i)
      EXPECT_TRUE(rect_is(b.line_boxes[i].rect, twice(a.line_boxes[i].rect), 1));
    ASSERT_EQ(a.move_cells.size(), b.move_cells.size());
    for (size_t i = 0; i < a.move_cells.size(); ++i) {
      EXPECT_EQ(a.move_cells[i].index, b.move_cells[i].index);
      EXPECT_TRUE(rect_is(b.move_cells[i].rect, twice(a.move_cells[i].rect), 1));
    }
    if (analysis) {
      EXPECT_TRUE(rect_is(*b.eval_bar, twice(*a.eval_bar), 1));
    }
  }
}

// Degenerate sizes: zero, tiny, tall and narrow, wide and short. Every rectangle must keep a
// non-negative size, and the square stays at least 1.
TEST(MainLayout, TinyClientDrawsNothingNegative) {
  app::App app = new_app();
  app.engines = {engine_entry("Korvane")};
  app.players[1] = app::PlayerChoice::engine_at(0);
  play(app, "e4 e5");
  for (bool analysis : {false, true}) {
    // emplace is only reached once, so the second pass keeps analysis on for every size.
    if (analysis) app.analysis.emplace();
    for (auto [w, h] : {std::pair{0.0f, 0.0f}, {10.0f, 10.0f}, {60.0f, 900.0f}, {900.0f, 40.0f}}) {
      const MainLayout l = main_layout(app, w, h, 1);
      EXPECT_GE(l.square, 1);
      EXPECT_GE(l.panel.width, 0);
      EXPECT_GE(l.panel.height, 0);
      auto sane = [&](const Rect& r) { EXPECT_TRUE(r.width >= 0 && r.height >= 0) << w << " x " << h; };
      sane(l.status);
      sane(l.move_list);
      for (const auto& b : l.buttons) sane(b.rect);
      for (const auto& b : l.player_boxes) sane(b.rect);
      for (const auto& b : l.engine_boxes) sane(b.rect);
      for (const auto& b : l.line_boxes) sane(b.rect);
      for (const auto& c : l.move_cells) sane(c.rect);
    }
  }
  const MainLayout tiny = main_layout(app, 10, 10, 1);
  // At 10 × 10 the panel collapses to zero width rather than going negative.
  EXPECT_EQ(tiny.panel.width, 0);
}

TEST(MainLayout, WideWindowCentresTheBoard) {
  app::App app = new_app();
  const MainLayout l = main_layout(app, 3000, 780, 1);
  // (780 − 32) / 8 = 93.5, which floors to 93, so 8 × 93 = 744 is the board width.
  EXPECT_EQ(l.square, 93);                            // the height limits the board
  EXPECT_EQ(l.panel.width, 380);                      // 0.3 × 3000 clamped
  // The board is centred in the width left over after the panel and the three margins.
  EXPECT_EQ(l.board_left, std::floor(16 + (3000 - 380 - 48 - 744) / 2.0f));
  EXPECT_EQ(l.panel.x, l.board_left + 744 + 16);     // not at the window's right edge
}

TEST(MoveRows, WriteTheShownLine) {
  // The start position after 1.e4 with Black to move, so the first move played is Black's.
  auto pos = chess::parse_fen("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1");
  ASSERT_TRUE(pos);
  app::App app = new_app(*pos);
  play(app, "e5 Nf3 Nc6");
  const MainLayout l = main_layout(app, 1120, 780, 1);
  ASSERT_EQ(l.move_rows.size(), 2u);
  // The first row has no White move, so white_san is empty and the row starts at ply 1.
  EXPECT_FALSE(l.move_rows[0].white_san);
  EXPECT_EQ(l.move_rows[0].black_san, "e5");
  EXPECT_EQ(l.move_rows[0].black_ply, 1u);
  EXPECT_EQ(l.move_rows[0].number, 1u);
  EXPECT_EQ(l.move_rows[1].white_san, "Nf3");
  EXPECT_EQ(l.move_rows[1].black_san, "Nc6");
  EXPECT_EQ(l.move_rows[1].number, 2u);
  // No White cell in the first row.
  ASSERT_EQ(l.move_cells.size(), 3u);
  EXPECT_EQ(l.move_cells[0].index, 1u);
  // Move rows have a 46-pixel number column and 125-pixel cells, so Black's cell is one cell width
  // further right.
  EXPECT_EQ(l.move_cells[0].rect.x, 780 + 46 + 125);
  EXPECT_EQ(l.move_cells[1].index, 2u);
  EXPECT_EQ(l.move_cells[1].rect.x, 780 + 46);
  // The second row starts one 21-pixel row below the list top.
  EXPECT_EQ(l.move_cells[1].rect.y, 132 + 21);
  EXPECT_EQ(l.move_cells[1].rect.width, 125);
}

// The row that holds the current ply is kept in the middle of the visible rows.
TEST(MoveRows, ScrollAroundTheCurrentPly) {
  // Builds 40 full rows in which row i holds plies 2i + 1 and 2i + 2.
  std::vector<MoveRow> rows(40);
  for (uint64_t i = 0; i < rows.size(); ++i) {
    rows[i].white_ply = 2 * i + 1;
    rows[i].black_ply = 2 * i + 2;
    rows[i].white_san = rows[i].black_san = "x";
  }
  struct Case {
    uint64_t ply, visible, first;
  };
  const Case cases[] = {
      {40, 10, 14},  // ply 40 is in row 19, the sixth visible row
      {0, 10, 0},    {1, 10, 0}, {80, 10, 30}, {200, 10, 30}, {40, 40, 0}, {40, 60, 0}, {40, 0, 19}, {41, 11, 15},
  };
  for (const Case& c : cases)
    EXPECT_EQ(first_visible_move_row(rows, c.ply, c.visible), c.first) << c.ply << " " << c.visible;
}

TEST(MoveRows, AnalysisLineScrollsInTheLayout) {
  app::App app = new_app();
  play(app, "e4 e5 Nf3 Nc6 Bb5 a6 Ba4 Nf6 O-O Be7 Re1 b5 Bb3 d6 c3 O-O h3 Nb8 d4 Nbd7 c4 c6 cxb5 axb5 Nc3 Bb7 "
            "Bg5 b4 Nb1 h6 Bh4 c5 dxe5 Nxe5 Nxe5 dxe5 Qxd8 Rfxd8 Bxf6 Bxf6");
  app.analysis.emplace();
  // The layout shows the analysis line, not the shorter game.
  app.analysis->line = app.game.moves;  // 40 plies; the game stands at ply 20
  while (app.game.moves.size() > 20) {
    app.game.moves.pop_back();
    app.game.positions.pop_back();
  }
  // A list with room for 10 rows: ply 20 is in row 9, shown as the sixth.
  // The list spans 148 to H - 188 in analysis mode with one line.
  const MainLayout l = main_layout(app, 1120, 336 + 215, 1);
  ASSERT_EQ(visible_move_rows(l.move_list.height, 1), 10u) << l.move_list.height;
  // All 40 plies of the line make 20 rows, although the game has only 20 plies.
  EXPECT_EQ(l.move_rows.size(), 20u);
  // Ply 20 is in row 9 (2 × 9 + 2 = 20), and 9 − 5 = 4 puts it sixth.
  EXPECT_EQ(l.first_visible_row, 4u);
  ASSERT_EQ(l.move_cells.size(), 20u);
  // Cells cover the 10 visible rows, rows 4 to 13, from row 4's White ply 9 to row 13's Black ply
  // 28.
  EXPECT_EQ(l.move_cells.front().index, 9u);
  EXPECT_EQ(l.move_cells.back().index, 28u);
}

TEST(MatchViewLayout, ButtonsAndRows) {
  app::App app = new_app();
  MatchViewLayout l = match_view_layout(app, 1120, 780, 1);
  EXPECT_EQ(l.square, 83);
  EXPECT_EQ(l.board_left, 18);
  EXPECT_EQ(l.board_top, 58);
  // The match panel is 403.2 wide, which is 0.36 × 1120, and its inner width is 403.2 − 24 =
  // 379.2.
  EXPECT_TRUE(rect_is(l.panel, {698, 16, 403.2f, 748}, 0.01f));
  EXPECT_EQ(l.header_height, 232);
  ASSERT_EQ(l.buttons.size(), 2u);
  EXPECT_EQ(l.buttons[0].action.code, ActionCode::CloseMatch);  // no match
  EXPECT_EQ(l.buttons[1].action.code, ActionCode::HideMatch);
  const float bw = (403.2f - 24 - 8) / 2;
  // Buttons sit at the bottom of the padded panel: 28 + 724 − 32 = 720.
  EXPECT_TRUE(rect_is(l.buttons[0].rect, {710, 28 + 724 - 32, bw, 32}));
  EXPECT_TRUE(rect_is(l.buttons[1].rect, {710 + bw + 8, 28 + 724 - 32, bw, 32}));
  EXPECT_TRUE(l.game_rows.empty());

  app.running_match.emplace();
  // 200 finished games are far more than fit, so the row count is set by height.
  app.running_match->finished_games.resize(200);
  l = match_view_layout(app, 1120, 780, 1);
  EXPECT_EQ(l.buttons[0].action.code, ActionCode::StopMatch);
  // Rows from 28 + 240 down to 8 above the buttons at 720: floor(444 / 24) = 18.
  ASSERT_EQ(l.game_rows.size(), 18u);
  // Rows are 24 apart and 22 high, and they span the inner width.
  EXPECT_TRUE(rect_is(l.game_rows[1].rect, {710, 268 + 24, 379.2f, 22}));
  // Rows are numbered from the first game, so row 17 shows game 17.
  EXPECT_EQ(l.game_rows[17].index, 17u);

  app.running_match->finished = true;
  app.running_match->finished_games.resize(3);
  l = match_view_layout(app, 1120, 780, 1);
  // A finished match offers Close again instead of Stop.
  EXPECT_EQ(l.buttons[0].action.code, ActionCode::CloseMatch);
  EXPECT_EQ(l.game_rows.size(), 3u);

  const MatchViewLayout tiny = match_view_layout(app, 20, 20, 1);
  EXPECT_TRUE(tiny.game_rows.empty());
  EXPECT_GE(tiny.buttons[0].rect.width, 0);
}

}  // namespace
}  // namespace view
