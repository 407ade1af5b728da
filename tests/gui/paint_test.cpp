/*
 * Tests the view painter by painting an app state into a bitmap and checking sampled pixel colours
 * together with the texts recorded while painting: their colour, size, style, alignment and
 * position. Most view tests build an App with gui_test helpers, may play moves, call paint, and
 * compare the recorded coordinates against main_layout or match_view_layout, so layout and painter
 * are held to the same numbers. The pure helpers are tested directly: the clock, score, speed and
 * match-field formatters, text fitting, paragraph drawing and action comparison. Further tests
 * check that render_png refuses bad sizes and scales, that cached piece sprites match direct
 * drawing, and that a TextRecorder captures draws only while it lives, with the innermost live
 * recorder taking them.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>

#include "gui/view/paint.h"
#include "gui/view/piece_sprites.h"
#include "gui/canvas/piece.h"
#include "gui/view/render.h"
#include "painted.h"
#include "pixels.h"
#include "support/temp_folder.h"
#include "sys/text.h"
#include "chess/fen.h"
#include "view_states.h"

namespace view {
namespace {

using app::ActionCode;
using canvas::DrawnText;
using canvas::TextRecorder;
using chess::Color;
using gui_test::engine_entry;
using gui_test::new_app;
using gui_test::pixel_is;
using gui_test::play;
using texts::Language;

// Renders through render_view with app.turn_start as the drawing time. A failed render is reported
// with its error text by the expectation before the value is taken.
canvas::PixelBitmap render(const app::App& app, uint32_t w = 1120, uint32_t h = 780, double s = 1) {
  auto b = render_view(app, w, h, s, app.turn_start);
  EXPECT_TRUE(b) << b.error();
  return std::move(b).value();
}

TEST(PaintView, ProbesAt1120By780) {
  app::App app = new_app();
  const canvas::PixelBitmap b = render(app);
  // Three probes: the window background at the corner, the light a8 square inside the board, and
  // the panel to the right of the board.
  EXPECT_TRUE(pixel_is(b, 5, 5, BACKGROUND_COLOR));
  EXPECT_TRUE(pixel_is(b, 100, 40, 0xFFEBDDBF));  // a8, light
  EXPECT_TRUE(pixel_is(b, 770, 18, PANEL_COLOR));
}

using gui_test::paint;
using gui_test::Painted;

TEST(Formatters, ClocksScoresAndSpeeds) {
  // clock_text shows tenths only below ten seconds, and cuts them off instead of rounding: 9950
  // gives "0:09.9" and 99 gives "0:00.0". From 10000 it shows whole seconds, and from 3600000
  // hours as well. Zero, negative values and INT64_MIN all clamp to "0:00.0".
  const std::pair<int64_t, const char*> clocks[] = {
      {9950, "0:09.9"}, {10000, "0:10"}, {61000, "1:01"}, {3599999, "59:59"}, {3600000, "1:00:00"},
      {3 * 3600000 + 2 * 60000 + 5000, "3:02:05"}, {0, "0:00.0"}, {-1, "0:00.0"}, {INT64_MIN, "0:00.0"},
      {99, "0:00.0"}, {100, "0:00.1"}};
  for (auto [ms, text] : clocks) EXPECT_EQ(clock_text(ms), text) << ms;

  using engine::Score;
  // Mate scores print "#" with the sign only when negative, and INT32_MIN prints its full
  // magnitude. Centipawns print as pawns with two decimals and an explicit sign, so 0 gives
  // "+0.00" and -120 gives "-1.20".
  const std::pair<Score, const char*> scores[] = {
      {{Score::Mate, -3}, "-#3"}, {{Score::Mate, 5}, "#5"},     {{Score::Mate, 0}, "#0"},
      {{Score::Cp, 35}, "+0.35"}, {{Score::Cp, -120}, "-1.20"}, {{Score::Cp, 0}, "+0.00"},
      {{Score::Mate, INT32_MIN}, "-#2147483648"}};
  for (auto [score, text] : scores) EXPECT_EQ(score_text(score), text) << text;

  // Below a million nodes per second the speed is whole thousands, cut off, so 999999 gives "999
  // kn/s". From a million it is millions with one decimal: 2340000 gives "2.3 Mn/s".
  EXPECT_EQ(speed_text(850000), "850 kn/s");
  EXPECT_EQ(speed_text(999999), "999 kn/s");
  EXPECT_EQ(speed_text(2340000), "2.3 Mn/s");
  EXPECT_EQ(speed_text(0), "0 kn/s");

  // An empty info line gives an empty header. Fields that are present join with three spaces in
  // the order score, depth, speed, and only the depth word follows the language.
  app::InfoLine line;
  EXPECT_EQ(info_header(line, Language::English), "");
  line.depth = 12;
  EXPECT_EQ(info_header(line, Language::English), "depth 12");
  line.score = Score{Score::Cp, -5};
  line.nps = 1500000;
  EXPECT_EQ(info_header(line, Language::Turkish), "-0.05   derinlik 12   1.5 Mn/s");

  // The argument is a preset index: 0 is untimed, 2 gives "3+2" and 5 gives "15+10".
  EXPECT_EQ(time_control_label(0, Language::English), "Untimed");
  EXPECT_EQ(time_control_label(2, Language::English), "3+2");
  EXPECT_EQ(time_control_label(5, Language::English), "15+10");
}

// The clocks as the player boxes show them: the running clock counts down from the turn's start,
// and below ten seconds, or past zero, it turns to the warning colour.
TEST(PaintView, PlayerBoxesAndClocks) {
  app::App app = gui_test::engine_game_state();  // Black (an engine) to move, thinking
  app.clocks[0].remaining = 61000;
  app.clocks[1].remaining = 12000;
  // The fifth argument is the time since the turn started. Black's running clock shows 12000 -
  // 2050 = 9950 ms, so "0:09.9". That is below ten seconds, which picks the warning colour.
  // White's clock is not running and keeps its stored 61000.
  Painted p = paint(app, 1120, 780, 1, std::chrono::milliseconds(2050));
  const DrawnText* black = p.find("0:09.9");
  ASSERT_TRUE(black);
  EXPECT_EQ(black->color, WARNING_COLOR);
  EXPECT_EQ(black->align, canvas::TextAlign::Right);
  EXPECT_EQ(black->size, 22);
  EXPECT_EQ(black->style, canvas::BOLD);
  // The expected coordinates are written as a box edge plus an inner offset: 12 in from 1092 on
  // the right, 10 below 28.
  EXPECT_EQ(black->x, 1092 - 12);
  EXPECT_EQ(black->y, 28 + 10);
  const DrawnText* white = p.find("1:01");
  ASSERT_TRUE(white);
  EXPECT_EQ(white->color, SECONDARY_TEXT_COLOR);  // not to move: the name's colour
  const DrawnText* name = p.find("Korvane 1.0 (avx2)");
  ASSERT_TRUE(name);
  EXPECT_EQ(name->color, MAIN_TEXT_COLOR);
  // The engine's name sits 22 below the same top that the clock is measured from.
  EXPECT_EQ(name->y, 28 + 22);
  ASSERT_TRUE(p.find("Human"));
  EXPECT_EQ(p.find("Human")->color, SECONDARY_TEXT_COLOR);
  // The side to move's box carries the accent strip at its left edge.
  EXPECT_TRUE(pixel_is(p.bitmap, 781, 50, ACCENT_COLOR));
  // Inside the strip the highlighted box colour follows. The other player's box, lower down, has
  // the plain box colour at the same x.
  EXPECT_TRUE(pixel_is(p.bitmap, 790, 50, HIGHLIGHT_BOX_COLOR));
  EXPECT_TRUE(pixel_is(p.bitmap, 781, 560, BOX_COLOR));

  // A clock past zero shows zero in the warning colour; a stopped game stops the clock.
  app.clocks[1].remaining = 1000;
  // With 5000 ms elapsed against 1000 remaining, the running clock goes below zero and is drawn as
  // zero.
  p = paint(app, 1120, 780, 1, std::chrono::milliseconds(5000));
  ASSERT_TRUE(p.find("0:00.0"));
  EXPECT_EQ(p.find("0:00.0")->color, WARNING_COLOR);
  app.clocks[0].remaining = -20;
  app.game_end = app::GameEnd{app::GameEndKind::TimeForfeit, Color::White, ""};
  // Once game_end is set, the elapsed time is no longer taken off. Black's stored 1000 shows as
  // "0:01.0", still under ten seconds and so in the warning colour. White's -20 clamps to zero.
  p = paint(app, 1120, 780, 1, std::chrono::milliseconds(5000));
  ASSERT_TRUE(p.find("0:01.0"));
  EXPECT_EQ(p.find("0:01.0")->color, WARNING_COLOR);
  ASSERT_TRUE(p.find("0:00.0"));
  EXPECT_EQ(p.find("0:00.0")->color, WARNING_COLOR);

  // Untimed: no clocks at all.
  app.time_control = 0;
  p = paint(app);
  // Searching for ":0" catches any clock text, because every clock format holds a colon followed
  // by a digit.
  EXPECT_FALSE(p.containing(":0"));
  EXPECT_TRUE(p.find("Untimed"));
}

TEST(PaintView, EngineInformation) {
  app::App app = gui_test::engine_game_state();
  Painted p = paint(app);
  // The header line joins score, depth and speed. The variation sits 22 below it in the secondary
  // colour.
  const DrawnText* header = p.find("-0.24   depth 21   2.3 Mn/s");
  ASSERT_TRUE(header);
  EXPECT_EQ(header->y, 86 + 2);
  EXPECT_EQ(header->style, canvas::BOLD);
  const DrawnText* pv = p.containing("d6 c3 O-O");
  ASSERT_TRUE(pv);
  EXPECT_EQ(pv->y, 86 + 24);
  EXPECT_EQ(pv->color, SECONDARY_TEXT_COLOR);
  EXPECT_FALSE(p.find("thinking\u2026"));

  // Without a line yet, the engine to move is thinking.
  app.side_info[1].reset();
  p = paint(app);
  ASSERT_TRUE(p.find("thinking\u2026"));
  EXPECT_EQ(p.find("thinking\u2026")->y, 86 + 4);
  app.pending_slot = 2;
  // Setting pending_slot to 2 removes the thinking text.
  EXPECT_FALSE(paint(app).find("thinking\u2026"));
}

// Every game end and every status of the position, in the status box.
TEST(PaintView, StatusOfEveryGameEnd) {
  // fen null means the standard start; moves are played in order before end is applied; text is
  // the expected game_status_text; over says whether the status takes the accent colour.
  struct Case {
    const char* fen;
    const char* moves;
    std::optional<app::GameEnd> end;
    const char* text;
    bool over;
  };
  const char* START = nullptr;
  // The position cases derive their result from the board: a halfmove clock of 100 gives the
  // fifty-move draw, and knights going out and back twice bring the start position back a third
  // time.
  const Case cases[] = {
      {START, "", std::nullopt, "White to move", false},
      {START, "e4 e5 Qh5 Nc6 Bc4 Nf6 Qxf7#", std::nullopt, "White wins (checkmate)", true},
      {START, "f3 e5 g4 Qh4#", std::nullopt, "Black wins (checkmate)", true},
      {START, "e4 f5 Qh5+", std::nullopt, "Black to move (check)", false},
      {"7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", "", std::nullopt, "Draw (stalemate)", true},
      {"7k/8/6K1/8/8/8/8/8 w - - 0 1", "", std::nullopt, "Draw (insufficient material)", true},
      {"7k/8/6K1/8/8/8/8/R7 w - - 100 80", "", std::nullopt, "Draw (fifty-move rule)", true},
      {START, "Nf3 Nf6 Ng1 Ng8 Nf3 Nf6 Ng1 Ng8", std::nullopt, "Draw (threefold repetition)", true},
      {START, "e4", app::GameEnd{app::GameEndKind::TimeForfeit, Color::Black, ""}, "White wins (on time)", true},
      {START, "", app::GameEnd{app::GameEndKind::Resigned, Color::White, ""}, "Black wins (resignation)", true},
      {START, "e4", app::GameEnd{app::GameEndKind::IllegalMove, Color::Black, "e7e9"},
       "White wins (illegal move: e7e9)", true},
      {START, "", app::GameEnd{app::GameEndKind::EngineFailure, Color::White, "gone"},
       "Black wins (the engine stopped responding)", true},
  };
  for (const Case& c : cases) {
    // A null fen falls back to chess::START_FEN, so START stands for the starting position.
    auto start = chess::parse_fen(c.fen ? std::string_view(c.fen) : chess::START_FEN);
    ASSERT_TRUE(start) << c.fen;
    app::App app = new_app(*start);
    app.language = Language::English;
    play(app, c.moves);
    app.game_end = c.end;
    EXPECT_EQ(game_status_text(app), c.text);
    Painted p = paint(app);
    // Long ones take two lines; the first starts with the result.
    const std::string_view head = std::string_view(c.text).substr(0, std::string_view(c.text).find(" ("));
    const DrawnText* t = p.containing(head);
    ASSERT_TRUE(t) << c.text;
    EXPECT_EQ(t->color, c.over ? ACCENT_COLOR : MAIN_TEXT_COLOR) << c.text;
    EXPECT_EQ(t->size, 15);
    EXPECT_EQ(t->y, 86 + 2);
    // A side is highlighted exactly while the game is still going.
    EXPECT_EQ(highlighted_side(app).has_value(), !c.over) << c.text;
  }
  app::App app = new_app();
  // A fresh app that leaves the language alone gets the status in Turkish.
  EXPECT_EQ(game_status_text(app), "Sıra beyazda");
}

// The smallest window with an engine playing still says how the game ended, on both lines.
TEST(PaintView, TheResultAtTheSmallestWindow) {
  app::App app = new_app();
  app.language = Language::English;
  app.engines = {engine_entry("Korvane")};
  app.players[1] = app::PlayerChoice::engine_at(0);
  play(app, "e4 e5 Qh5 Nc6 Bc4 Nf6 Qxf7#");
  for (const float s : {1.0f, 2.0f}) {
    // Both the window size and the scale are multiplied by s, so scale 2 paints a 1040x800 bitmap.
    const Painted p = paint(app, static_cast<uint32_t>(520 * s), static_cast<uint32_t>(400 * s), s);
    std::string status;
    for (const DrawnText& t : p.texts)
      if (t.color == ACCENT_COLOR && t.size == 15 * s) status += (status.empty() ? "" : " ") + t.text;
    EXPECT_EQ(status, "White wins (checkmate)") << "scale " << s;
  }
}

TEST(PaintView, StatusMessageUnderTheStatus) {
  app::App app = new_app();
  app.language = Language::English;
  app.status = "The clipboard holds neither a FEN nor a PGN.";
  Painted p = paint(app);
  const DrawnText* t = p.find("The clipboard holds neither a FEN nor a PGN.");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->color, WARNING_COLOR);
  // The message is size 12 in the warning colour.
  EXPECT_EQ(t->y, 86 + 25);  // on the game status's second line, which "White to move" leaves free
  EXPECT_EQ(t->size, 12);
  play(app, "f3 e5 g4 Qh4#");  // a result on two lines: the message goes below them
  p = paint(app, 520, 400);
  t = p.containing("The clipboard holds");
  ASSERT_TRUE(t);
  // After a mate the result takes two lines, and the message moves 46 below the top of the status
  // box.
  EXPECT_EQ(t->y, main_layout(app, 520, 400, 1).status.y + 46);
}

// A failure keeps its reason readable at every size: whole where it fits, the path shortened in
// the middle where it does not, the reason alone and first in a single line.
TEST(PaintView, AFailureKeepsItsReasonAtEverySize) {
  // The reason follows the last ": ": a folder's name may hold one too.
  for (const std::string path : {"/tmp/velmora-4711/save/loop/game.pgn", "/home/u/Club games: 2024/loop/game.pgn"}) {
    // The reason always goes last in the status, after ": ", so only the path part can be
    // shortened.
    const std::string reason = "Too many levels of symbolic links (os error 40)";
    struct Case {
      uint32_t width, height;
      float scale;
      // whole: the message is drawn in full. path_end: the path is shortened with an ellipsis but
      // keeps its start and its ".pgn" end. Neither: only the reason is shown, first.
      const char* moves;  // "": White to move, one line; a mate: the result on two lines
      bool whole, path_end;
    } cases[] = {{1120, 780, 1, "", true, true},         {520, 400, 1, "", false, true},
                 {1040, 800, 2, "", false, true},        {1120, 780, 1, "f3 e5 g4 Qh4#", true, true},
                 {520, 400, 1, "f3 e5 g4 Qh4#", false, false}};
    for (const Case& c : cases) {
      // The path with its own ": " is checked only where the text gets shortened, because there
      // the split must happen at the last ": ".
      if (c.whole && path.find(": ") != std::string::npos) continue;  // only where it is cut
      const std::string what = fmt::format("{} at {}x{} at {} after '{}'", path, c.width, c.height, c.scale, c.moves);
      app::App app = new_app();
      app.language = Language::English;
      if (*c.moves) play(app, c.moves);
      app.status = path + ": " + reason;
      const Painted p = paint(app, c.width, c.height, c.scale);
      const MainLayout l = main_layout(app, static_cast<float>(c.width), static_cast<float>(c.height), c.scale);
      std::string shown;
      // Status texts are the warning-colour texts of size 12*scale. Each must end within 12*scale
      // of the box's right edge. Its bottom, y plus a 17*scale line, must stay inside the box.
      // Both checks allow half a pixel.
      for (const DrawnText& t : p.texts) {
        if (t.color != WARNING_COLOR || t.size != 12 * c.scale) continue;
        shown += (shown.empty() ? "" : " ") + t.text;
        EXPECT_LE(t.left + t.width, l.status.right() - 12 * c.scale + 0.5f) << what << ": " << t.text;
        EXPECT_LE(t.y + 17 * c.scale, l.status.bottom() + 0.5f) << what << ": " << t.text;
      }
      // At 520x400 after a mate, the two result lines leave room for one line, and that line
      // starts with the reason.
      if (c.whole) {
        EXPECT_EQ(shown, path + ": " + reason) << what;
      } else if (c.path_end) {
        EXPECT_TRUE(shown.ends_with(".pgn: " + reason)) << what << ": " << shown;
        EXPECT_NE(shown.find("\u2026"), std::string::npos) << what << ": " << shown;
        EXPECT_TRUE(shown.starts_with(path.substr(0, 3))) << what << ": " << shown;
      } else {
        EXPECT_TRUE(shown.starts_with("Too many levels of")) << what << ": " << shown;
      }
    }
  }
}

TEST(PaintView, EvaluationBarShare) {
  app::App app = gui_test::analysis_state(1);
  // Sets the first line's score and reads the share of the bar given to White.
  auto share_at = [&](std::optional<engine::Score> score) {
    app.analysis->lines[0].score = score;
    return white_share(app);
  };
  // Plus and minus 300 centipawns give shares symmetric about one half: 0.731 and 0.269.
  EXPECT_NEAR(share_at(engine::Score{engine::Score::Cp, 300}), 0.731, 0.001);
  EXPECT_NEAR(share_at(engine::Score{engine::Score::Cp, -300}), 0.269, 0.001);
  // A mate for either side fills or empties the bar completely. A missing score, like having no
  // lines at all, gives one half.
  EXPECT_EQ(share_at(engine::Score{engine::Score::Mate, -2}), 0.0);
  EXPECT_EQ(share_at(engine::Score{engine::Score::Mate, 4}), 1.0);
  EXPECT_EQ(share_at(std::nullopt), 0.5);
  app.analysis->lines.clear();
  EXPECT_EQ(white_share(app), 0.5);

  // The bar: White's share at the bottom, at the top when flipped.
  app.analysis->lines.push_back(gui_test::info_line(app.game.current(), "d4", {engine::Score::Cp, 300}, 10, 1000));
  const MainLayout l = main_layout(app, 1120, 780, 1);
  const Rect bar = *l.eval_bar;
  // White's part of the bar is 0.731 of its height, rounded. The probes sit two pixels either side
  // of the boundary.
  const float white = std::round(0.731f * bar.height);
  const float cx = bar.x + bar.width / 2;
  Painted p = paint(app);
  EXPECT_TRUE(pixel_is(p.bitmap, cx, bar.bottom() - white + 2, EVAL_WHITE_COLOR));
  EXPECT_TRUE(pixel_is(p.bitmap, cx, bar.bottom() - white - 2, EVAL_BAR_COLOR));
  // Flipping the board also flips the bar, so White's part grows down from the top.
  app.flipped = true;
  p = paint(app);
  EXPECT_TRUE(pixel_is(p.bitmap, cx, bar.y + white - 2, EVAL_WHITE_COLOR));
  EXPECT_TRUE(pixel_is(p.bitmap, cx, bar.y + white + 2, EVAL_BAR_COLOR));
  // A mate against White leaves no White share at all.
  app.analysis->lines[0].score = engine::Score{engine::Score::Mate, -1};
  p = paint(app);
  EXPECT_TRUE(pixel_is(p.bitmap, cx, bar.y + 1, EVAL_BAR_COLOR));
  EXPECT_TRUE(pixel_is(p.bitmap, cx, bar.bottom() - 1, EVAL_BAR_COLOR));
}

TEST(PaintView, BestMoveArrow) {
  // A polygon from the shaft's start round the head; none for coinciding centres.
  EXPECT_FALSE(arrow_polygon({50, 50}, {50.5f, 50.5f}, 80));
  const auto a = arrow_polygon({40, 40}, {40, 200}, 80);
  ASSERT_TRUE(a);
  // For a shaft from (40,40) down to (40,200) with q = 80: the start sits 0.2 q = 16 along the
  // shaft from the first centre. The head base lies 0.34 q = 27.2 before the tip, and the tip is
  // the end centre itself.
  EXPECT_NEAR((*a)[0].x, 40 - 6, 1e-4);  // shaft start S + 0.075 q n, n = (-1, 0)
  EXPECT_NEAR((*a)[0].y, 40 + 16, 1e-4);
  EXPECT_NEAR((*a)[2].x, 40 - 16, 1e-4);  // head base, half-width 0.2 q
  EXPECT_NEAR((*a)[2].y, 200 - 27.2, 1e-4);
  EXPECT_EQ((*a)[3].x, 40);
  EXPECT_EQ((*a)[3].y, 200);

  // Drawn over the board from the first line's first move: here d5-d4 for Black.
  app::App app = gui_test::analysis_state(1);
  const MainLayout l = main_layout(app, 1120, 780, 1);
  // square_origin with an unflipped board. Files and ranks count from zero, so (3,3) is d4 and
  // (3,4) is d5.
  const Point d4 = square_origin(l.board(), false, chess::make_square(3, 3));
  const Point d5 = square_origin(l.board(), false, chess::make_square(3, 4));
  const uint32_t dark = 0xFFA9794F;  // d4
  Painted p = paint(app);
  // The shaft where it enters d4 from d5, and beside it.
  EXPECT_TRUE(pixel_is(p.bitmap, d4.x + l.square / 2, d4.y + 0.05f * l.square, gui_test::over(ARROW_COLOR, dark)));
  EXPECT_TRUE(pixel_is(p.bitmap, d4.x + 0.2f * l.square, d4.y + 0.05f * l.square, dark));
  EXPECT_EQ(d5.y + l.square, d4.y);
  // With no moves in the first line's variation, no arrow is drawn.
  app.analysis->lines[0].pv_moves.clear();
  p = paint(app);
  EXPECT_TRUE(pixel_is(p.bitmap, d4.x + l.square / 2, d4.y + 0.05f * l.square, dark));
}

TEST(PaintView, AnalysisLines) {
  app::App app = gui_test::analysis_state(3);
  Painted p = paint(app);
  const MainLayout l = main_layout(app, 1120, 780, 1);
  const DrawnText* header = p.find("Korvane 1.0 (avx2)   depth 24   1.9 Mn/s");
  ASSERT_TRUE(header);
  // Layout and painter agree: the header is 3 below its rect, score texts are 3 below their line
  // box, and variations are 19 below.
  EXPECT_EQ(header->y, l.analysis_header->y + 3);
  const DrawnText* first = p.find("+3.12");
  ASSERT_TRUE(first);
  // The first line's score is in the accent colour and the others are in the main text colour.
  EXPECT_EQ(first->color, ACCENT_COLOR);
  EXPECT_EQ(first->y, l.line_boxes[0].rect.y + 3);
  ASSERT_TRUE(p.find("+0.18"));
  EXPECT_EQ(p.find("+0.18")->color, MAIN_TEXT_COLOR);
  const DrawnText* pv = p.find("Rhe8 Nxd5 Nbxd5 exd5 Qd6 Re3");
  ASSERT_TRUE(pv);
  EXPECT_EQ(pv->y, l.line_boxes[1].rect.y + 19);
  // The first line's long variation is cut to one line that stays inside its box.
  const DrawnText* cut = p.containing("d4 Nd5 Nbxd5");
  ASSERT_TRUE(cut);
  // A variation too long for its box is cut at a word and ends with a space and an ellipsis. Its
  // right edge stays 12 in from the box's edge, with half a pixel allowed.
  EXPECT_TRUE(cut->text.ends_with(" \u2026"));
  EXPECT_LE(cut->left + cut->width, l.line_boxes[0].rect.right() - 12 + 0.5f);

  // Without an analysis engine, the scores give way to a prompt to add one. The lines count and
  // the buttons are still drawn.
  app.analysis->engine.reset();
  p = paint(app);
  ASSERT_TRUE(p.containing("Add a UCI engine"));
  EXPECT_FALSE(p.find("+3.12"));
  EXPECT_TRUE(p.find("\u2014"));  // the analysis engine's button
  EXPECT_TRUE(p.find("Lines: 3"));
  EXPECT_TRUE(p.find("Back to play"));
  EXPECT_TRUE(p.find("Back"));
}

// Every visible move's SAN is drawn in its cell at every scale: layout and painter pair cells
// and rows by ply, never by comparing coordinates.
TEST(PaintView, MoveTextsAtEveryScale) {
  app::App app = gui_test::analysis_state(1);
  // The scales include fractions such as 1.1 and 4/3, where rounding would show if cells were
  // matched by position.
  for (double s : {1.0, 1.1, 1.25, 4.0 / 3.0, 1.5, 1.75, 2.0, 2.5, 3.0}) {
    const auto w = static_cast<uint32_t>(1120 * s), h = static_cast<uint32_t>(780 * s);
    const MainLayout l = main_layout(app, static_cast<float>(w), static_cast<float>(h), static_cast<float>(s));
    ASSERT_FALSE(l.move_cells.empty());
    Painted p = paint(app, w, h, s);
    // Each cell's index is a ply. The row holding that ply gives the SAN, white or black, that is
    // expected in the cell.
    for (const IndexRect& cell : l.move_cells) {
      const MoveRow* row = nullptr;
      for (const MoveRow& r : l.move_rows)
        if (r.white_ply == cell.index || r.black_ply == cell.index) row = &r;
      ASSERT_TRUE(row);
      const std::string& san = row->white_ply == cell.index ? *row->white_san : *row->black_san;
      bool found = false;
      for (const DrawnText& t : p.texts)
        found |= t.text == san && t.x == cell.rect.x + 4 * static_cast<float>(s) && t.y == cell.rect.y;
      EXPECT_TRUE(found) << san << " at scale " << s;
    }
    // The current move in the accent colour on a highlighted cell.
    const DrawnText* current = p.find("Rhe1");
    ASSERT_TRUE(current);
    EXPECT_EQ(current->color, ACCENT_COLOR);
    // Just to the right of the current move's text, the pixel shows the highlighted cell behind
    // it.
    EXPECT_TRUE(pixel_is(p.bitmap, current->x + current->width + 3 * s, current->y + 10 * s, HIGHLIGHT_BOX_COLOR));
  }
}

TEST(PaintView, MoveNumbersAndBlackFirst) {
  // Black is to move first, so the move list has to start on Black's side.
  auto pos = chess::parse_fen("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1");
  ASSERT_TRUE(pos);
  app::App app = new_app(*pos);
  play(app, "e5 Nf3");
  Painted p = paint(app);
  // The move number "1." is right-aligned at 42 into the panel. An ellipsis at 50 fills White's
  // empty first cell, on the same row.
  const DrawnText* one = p.find("1.");
  ASSERT_TRUE(one);
  EXPECT_EQ(one->align, canvas::TextAlign::Right);
  EXPECT_EQ(one->x, 780 + 42);
  EXPECT_EQ(one->y, 132);
  EXPECT_EQ(one->color, SECONDARY_TEXT_COLOR);
  const DrawnText* dots = p.find("\u2026");
  ASSERT_TRUE(dots);
  EXPECT_EQ(dots->x, 780 + 50);
  EXPECT_EQ(dots->y, 132);
  EXPECT_TRUE(p.find("2."));
  ASSERT_TRUE(p.find("e5"));
  EXPECT_EQ(p.find("e5")->color, MAIN_TEXT_COLOR);
  // The move played last is the current one, in the accent colour.
  EXPECT_EQ(p.find("Nf3")->color, ACCENT_COLOR);
}

TEST(PaintView, ButtonLabels) {
  app::App app = new_app();
  app.language = Language::English;
  app.time_control = 2;
  Painted p = paint(app);
  const MainLayout l = main_layout(app, 1120, 780, 1);
  // time_control 2 shows its label, "3+2", on its button.
  for (const char* label : {"New game", "Undo", "Flip", "3+2", "Engines\u2026", "Settings\u2026", "Analysis",
                            "Match\u2026", "Open PGN\u2026", "Save\u2026", "Set up"})
    EXPECT_TRUE(p.find(label)) << label;
  const DrawnText* flip = p.find("Flip");
  const Rect& r = l.buttons[2].rect;
  EXPECT_EQ(flip->align, canvas::TextAlign::Centre);
  EXPECT_EQ(flip->x, r.x + r.width / 2);
  // The label is centred: a size-13 line, 1.35 times its size high, centred in 32 gives (32 -
  // 17.55) / 2 = 7.225 below the button top.
  EXPECT_FLOAT_EQ(flip->y, r.y + (32 - 1.35f * 13) / 2);
  EXPECT_TRUE(pixel_is(p.bitmap, r.x + 2, r.y + 2, BUTTON_COLOR));
}

TEST(PaintView, NarrowPanelShowsOnlyTheBoard) {
  app::App app = gui_test::engine_game_state();
  // With a 140-wide window the panel is cut away and only the board is painted.
  Painted p = paint(app, 140, 700, 1);  // panel narrower than 120
  EXPECT_TRUE(p.texts.size() <= 16u);   // the board's coordinates only
  EXPECT_FALSE(p.find("Korvane 1.0 (avx2)"));
}

TEST(PaintMatchView, ReportRowsAndButtons) {
  // The results text mixes CRLF and LF line ends and has an empty line. Its first line is not
  // drawn.
  app::App app = gui_test::match_state(12);
  app.running_match->results = "Results of A vs B (8+0.08, 1t, 16MB):\r\nElo: 10.00 +/- 5.00\r\n\r\nGames: 12\n";
  Painted p = paint(app);
  const MatchViewLayout l = match_view_layout(app, 1120, 780, 1);
  EXPECT_FALSE(p.containing("Results of"));
  const DrawnText* elo = p.find("Elo: 10.00 +/- 5.00");
  ASSERT_TRUE(elo);
  const DrawnText* games = p.find("Games: 12");
  ASSERT_TRUE(games);
  // Rows are 17 apart, so the empty line between Elo and Games makes them 34 apart.
  EXPECT_EQ(games->y - elo->y, 34);  // the empty line takes its place too
  const DrawnText* title = p.find("Korvane 1.0 (avx2) \u2013 Korvane 1.0 (base)");
  ASSERT_TRUE(title);
  EXPECT_EQ(title->y, l.inner_top);
  const DrawnText* status = p.find("Match in progress  \u00b7  12 / 200 games");
  ASSERT_TRUE(status);
  EXPECT_EQ(status->color, ACCENT_COLOR);
  EXPECT_EQ(status->y, l.inner_top + 22);
  // Below the 22 offset of the status, the results start 18 + 6 further down.
  EXPECT_EQ(elo->y, l.inner_top + 22 + 18 + 6);
  const DrawnText* warning = p.containing("took 1250 ms");
  ASSERT_TRUE(warning);
  EXPECT_EQ(warning->color, WARNING_COLOR);
  const DrawnText* watching = p.find("Watching: 13. Korvane 1.0 (avx2) \u2013 Korvane 1.0 (base)");
  ASSERT_TRUE(watching);
  EXPECT_EQ(watching->y, l.inner_top + 232 - 18);

  // Finished games: number and players on the left, result and reason on the right.
  ASSERT_EQ(l.game_rows.size(), 12u);
  const DrawnText* right = p.find("1/2-1/2  Draw by 3-fold repetition");
  ASSERT_TRUE(right);
  EXPECT_EQ(right->align, canvas::TextAlign::Right);
  // The right text is right-aligned 8 in from the row's right edge and 3 below its top. The left
  // text shares its y and ends at least 8 before it.
  EXPECT_EQ(right->x, l.game_rows[2].rect.right() - 8);
  EXPECT_EQ(right->y, l.game_rows[2].rect.y + 3);
  const DrawnText* left = p.containing("10. Korvane");
  ASSERT_TRUE(left);
  EXPECT_EQ(left->y, right->y);
  EXPECT_LE(left->left + left->width, right->left - 8);  // never into the right text
  EXPECT_TRUE(p.find("Stop"));
  EXPECT_TRUE(p.find("Hide"));

  // A finished match swaps Stop for Close and shows its final text as a warning.
  app.running_match->finished = true;
  app.running_match->final_text = "The engine Korvane 1.0 (base) could not be started";
  p = paint(app);
  EXPECT_TRUE(p.find("Close"));
  EXPECT_FALSE(p.find("Stop"));
  ASSERT_TRUE(p.containing("could not be started"));
  EXPECT_EQ(p.containing("could not be started")->color, WARNING_COLOR);
}

TEST(PaintMatchView, StatusWords) {
  app::App app = gui_test::match_state(2);
  // Looks the status line up by its games count, which stays the same while the leading words
  // change.
  auto status = [&] { return paint(app).containing("2 / 200 games")->text; };
  EXPECT_TRUE(status().starts_with("Match in progress"));
  app.running_match->finished = true;
  EXPECT_TRUE(status().starts_with("Match finished"));
  app.running_match->outcome = 1;
  // When the match is finished, an outcome of 1 or 0 changes the leading words to name the
  // accepted hypothesis.
  EXPECT_TRUE(status().starts_with("H1 accepted"));
  app.running_match->outcome = 0;
  EXPECT_TRUE(status().starts_with("H0 accepted"));
}

TEST(PaintMatchView, SprtTrack) {
  app::App app = gui_test::match_state(2);
  app.running_match->results = "Elo: 1\nLOS: 2";
  const MatchViewLayout l = match_view_layout(app, 1120, 780, 1);
  Painted p = paint(app);
  const DrawnText* los = p.find("LOS: 2");
  ASSERT_TRUE(los);
  // Below the last results line (plus its 17): the track starts 6 lower and is 10 high.
  const float top = los->y + 17 + 6;
  const float middle = l.inner_left + l.inner_width / 2;
  // The fill reaches 0.37 of the half width right of the centre, in the positive colour. Left of
  // the centre the track stays plain.
  const float reach = 0.5f * l.inner_width * 0.37f;
  EXPECT_TRUE(pixel_is(p.bitmap, middle + reach - 3, top + 5, POSITIVE_COLOR));
  EXPECT_TRUE(pixel_is(p.bitmap, middle + reach + 3, top + 5, TRACK_COLOR));
  EXPECT_TRUE(pixel_is(p.bitmap, middle - 10, top + 5, TRACK_COLOR));
  EXPECT_TRUE(pixel_is(p.bitmap, middle - 0.5, top - 1.5, SECONDARY_TEXT_COLOR));  // the centre tick

  // Progress is clamped to [-1, 1]. Negative progress fills leftwards in the warning colour.
  app.running_match->sprt_progress = -2.5;  // clamped to -1: the whole left half
  p = paint(app);
  EXPECT_TRUE(pixel_is(p.bitmap, l.inner_left + 2, top + 5, WARNING_COLOR));
  EXPECT_TRUE(pixel_is(p.bitmap, middle + 10, top + 5, TRACK_COLOR));

  // Without progress no track is drawn at all, and the panel shows through.
  app.running_match->sprt_progress.reset();
  p = paint(app);
  EXPECT_TRUE(pixel_is(p.bitmap, middle - 10, top + 5, PANEL_COLOR));
}

TEST(PaintMatchView, NarrowPanelShowsOnlyTheBoard) {
  app::App app = gui_test::match_state(3);
  // A 180-wide window leaves a panel too narrow for the match view, so none of its texts or
  // buttons appear.
  Painted p = paint(app, 180, 500, 1);  // panel narrower than 160
  EXPECT_FALSE(p.find("Stop"));
  EXPECT_FALSE(p.containing("Korvane"));
}

TEST(MatchFields, Texts) {
  // Two entries, so the engine index 5 in m.second refers to none of them.
  std::vector<settings::EngineEntry> engines = {engine_entry("Korvane"), engine_entry("Stockfish")};
  settings::MatchSettings m;
  m.first = 1;
  m.second = 5;
  m.tc = 3;
  m.rounds = 3;
  m.concurrency = 6;
  m.sprt = 4;
  m.adjudicate = true;
  const Language en = Language::English;
  // Field indices run from 0 to 7: first engine, second engine, time preset, rounds, concurrency,
  // SPRT bounds, book and adjudication. A missing engine shows as a dash.
  EXPECT_EQ(match_field_text(m, engines, en, 0), "Stockfish");
  EXPECT_EQ(match_field_text(m, engines, en, 1), "\u2014");
  EXPECT_EQ(match_field_text(m, engines, en, 2), "8+0.08");
  // The rounds field also shows the games they make, in the chosen language.
  EXPECT_EQ(match_field_text(m, engines, en, 3), "50 (100 games)");
  EXPECT_EQ(match_field_text(m, engines, Language::Turkish, 3), "50 (100 oyun)");
  EXPECT_EQ(match_field_text(m, engines, en, 4), "6");
  EXPECT_EQ(match_field_text(m, engines, en, 5), "[-10, 0] Elo");
  m.sprt = 1;
  EXPECT_EQ(match_field_text(m, engines, en, 5), "[0, 5] Elo");
  m.sprt = 0;
  EXPECT_EQ(match_field_text(m, engines, en, 5), "off");
  EXPECT_EQ(match_field_text(m, engines, en, 6), "none");
  m.book = "/home/user/books/eco-8ply.pgn";
  // The book field shows the file's base name. A path ending in a slash has none, and shows
  // "none".
  EXPECT_EQ(match_field_text(m, engines, en, 6), "eco-8ply.pgn");
  m.book = "/home/user/books/";
  EXPECT_EQ(match_field_text(m, engines, en, 6), "none");
  EXPECT_EQ(match_field_text(m, engines, en, 7), "on");
  m.adjudicate = false;
  EXPECT_EQ(match_field_text(m, engines, Language::Turkish, 7), "kapalı");
}

TEST(MatchFields, PresetOutsideItsTableIsFatal) {
  settings::MatchSettings m;
  m.tc = 6;
  // A time preset index past the table stops the process, with a message that mentions "preset".
  EXPECT_DEATH(match_field_text(m, {}, Language::English, 2), "preset");
}

TEST(SameAction, ComparesWhatTheCodeCarries) {
  // Builds an Action from its code and its three arguments, leaving every other field at its
  // default.
  auto act = [](ActionCode code, int8_t argument = 0, uint64_t payload = 0, uint8_t argument2 = 0) {
    app::Action a;
    a.code = code;
    a.argument = argument;
    a.payload = payload;
    a.argument2 = argument2;
    return a;
  };
  struct Case {
    app::Action a, b;
    bool same;
  };
  // The cases show what each code compares. NewGame compares nothing beyond the code. NextPlayer
  // and Scroll compare argument. GoToPly and RemoveEngine compare payload. StepOption compares
  // argument and payload. EditorPiece compares argument, and argument2 only when argument is 0.
  const Case cases[] = {
      {act(ActionCode::NewGame, 1, 5), act(ActionCode::NewGame, 2, 9), true},
      {act(ActionCode::NewGame), act(ActionCode::Undo), false},
      {act(ActionCode::NextPlayer, 0), act(ActionCode::NextPlayer, 1), false},
      {act(ActionCode::NextPlayer, 1, 3), act(ActionCode::NextPlayer, 1, 4), true},
      {act(ActionCode::GoToPly, 0, 4), act(ActionCode::GoToPly, 1, 4), true},
      {act(ActionCode::GoToPly, 0, 4), act(ActionCode::GoToPly, 0, 5), false},
      {act(ActionCode::StepOption, 0, 4), act(ActionCode::StepOption, 1, 4), false},
      {act(ActionCode::StepOption, 1, 4), act(ActionCode::StepOption, 1, 4), true},
      {act(ActionCode::EditorPiece, 2, 0, 1), act(ActionCode::EditorPiece, 2, 0, 5), true},
      {act(ActionCode::EditorPiece, 0, 0, 1), act(ActionCode::EditorPiece, 0, 0, 5), false},
      {act(ActionCode::EditorPiece, 0, 0, 1), act(ActionCode::EditorPiece, 2, 0, 1), false},
      {act(ActionCode::EditorPiece, 1, 0, 3), act(ActionCode::EditorPiece, 1, 0, 3), true},
      {act(ActionCode::RemoveEngine, 0, 1), act(ActionCode::RemoveEngine, 0, 2), false},
      {act(ActionCode::Scroll, -1), act(ActionCode::Scroll, 1), false},
  };
  for (const Case& c : cases) EXPECT_EQ(same_action(c.a, c.b), c.same) << static_cast<int>(c.a.code);
}

TEST(DrawParagraph, StopsAtTheBottom) {
  auto b = gui_test::bitmap(400, 200);
  auto cr = canvas::create_context(b);
  // The recorder captures every draw_text made while it is alive, including those inside
  // draw_paragraph.
  TextRecorder recorder;
  float y = 10;
  // Width 40, bottom 40, scale 1: lines are 18 apart. The first line is drawn at y = 10 and y
  // moves on to 28. The second line would end at 46, past the bottom, so drawing stops there.
  draw_paragraph(cr.get(), "alpha beta gamma delta", 5, y, 12, canvas::REGULAR, 40, 0, 10 + 30, 1, MAIN_TEXT_COLOR);
  ASSERT_EQ(recorder.texts().size(), 1u);  // the second line would end 36 below
  EXPECT_EQ(recorder.texts()[0].y, 10);
  EXPECT_EQ(y, 28);
  recorder.clear();
  y = 0;
  // At scale 2 lines are 36 apart. The argument after the width limits the paragraph to 2 lines,
  // so the second line is cut with an ellipsis and y ends at 72.
  draw_paragraph(cr.get(), "alpha beta gamma delta", 5, y, 12, canvas::BOLD, 40, 2, 1000, 2, MAIN_TEXT_COLOR);
  ASSERT_EQ(recorder.texts().size(), 2u);
  EXPECT_EQ(recorder.texts()[1].y, 36);
  EXPECT_TRUE(recorder.texts()[1].text.ends_with("\u2026"));
  EXPECT_EQ(y, 72);
}

TEST(FitLines, CutTextsStayWithinTheirWidth) {
  auto b = gui_test::bitmap(10, 10);
  auto cr = canvas::create_context(b);
  auto width = [&](const std::string& t) { return canvas::measure_text(cr.get(), t, 12, canvas::REGULAR); };
  const std::string text = "Korvane 1.0 (avx2) \u2013 Stockfish 16 (x86-64-v3) with a long name";
  for (float w : {30.0f, 60.0f, 100.0f, 150.0f, 300.0f}) {
    for (size_t n : {1u, 2u}) {
      // For every width and line count, fit_lines returns at least one line and at most n, and
      // each line measures no wider than the width.
      auto lines = fit_lines(cr.get(), text, 12, canvas::REGULAR, w, n);
      ASSERT_FALSE(lines.empty());
      EXPECT_LE(lines.size(), n);
      for (const std::string& line : lines) EXPECT_LE(width(line), w + 0.01f) << line << " in " << w;
    }
  }
  // A single word too wide loses characters, not bytes of a character.
  auto lines = fit_lines(cr.get(), "İstanbulÇağlayanŞükrüoğlu", 12, canvas::REGULAR, 60, 1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].ends_with("\u2026"));
  EXPECT_TRUE(sys::is_valid_utf8(lines[0]));
  EXPECT_LE(width(lines[0]), 60);
  // What fits is left alone.
  EXPECT_EQ(fit_lines(cr.get(), "a b", 12, canvas::REGULAR, 300, 1), std::vector<std::string>{"a b"});
  // Text made only of spaces yields no lines at all.
  EXPECT_TRUE(fit_lines(cr.get(), "  ", 12, canvas::REGULAR, 300, 1).empty());
}

TEST(RenderPng, WritesTheViewAndRefusesBadSizes) {
  test_support::TempFolder dir("velmora-render");
  app::App app = new_app();
  const auto path = dir.path() / "view.png";
  // A fractional scale renders and writes a non-trivial PNG.
  ASSERT_TRUE(render_png(app, path, 300, 200, 1.5));
  EXPECT_GT(std::filesystem::file_size(path), 100u);

  struct Case {
    uint64_t w, h;
    double s;
    const char* part;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // Each side must lie in 1..32767, and the total pixel count is capped. The scale must be
  // positive and finite, and 1e300 is refused. Each error message holds the limit or the word that
  // names the problem.
  const Case cases[] = {
      {32768, 10, 1, "32767"}, {10, 40000, 1, "32767"}, {0, 10, 1, "32767"}, {32767, 32767, 1, "268435456"},
      {10, 10, 0, "scale"},    {10, 10, -1, "scale"},   {10, 10, inf, "scale"},
      {10, 10, std::nan(""), "scale"}, {10, 10, 1e300, "scale"},
  };
  for (const Case& c : cases) {
    auto r = render_png(app, dir.path() / "bad.png", c.w, c.h, c.s);
    ASSERT_FALSE(r) << c.w << " " << c.h << " " << c.s;
    EXPECT_NE(r.error().find(c.part), std::string::npos) << r.error();
  }
  // A refused render leaves no file behind.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "bad.png"));

  // The extremes that are allowed draw without trouble.
  for (auto [w, h, scale] : {std::tuple{32767u, 8u, 1.0}, {1u, 1u, 1.0}, {300u, 200u, 1e-6}, {300u, 200u, 1e6}}) {
    auto b = render_view(gui_test::engine_game_state(), w, h, scale, app.turn_start);
    ASSERT_TRUE(b) << b.error();
    EXPECT_EQ(b->width(), w);
  }

  // A folder that does not exist makes the write fail, with the file name in the error.
  auto missing = render_png(app, dir.path() / "no" / "view.png", 30, 20, 1);
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("view.png"), std::string::npos) << missing.error();
}

}  // namespace
}  // namespace view

namespace view {
namespace {

// A piece copied from the cache looks as the piece drawn directly, at the sizes a board uses.
TEST(PieceSprites, MatchDirectDrawing) {
  // Sizes range from a tiny 7 to 184, each with opaque and translucent alpha, for both colours and
  // all six kinds.
  for (float size : {7.0f, 40.0f, 92.0f, 184.0f}) {
    for (uint8_t alpha : {uint8_t{255}, uint8_t{70}}) {
      for (auto color : {chess::Color::White, chess::Color::Black}) {
        for (int k = 0; k < 6; ++k) {
          const auto kind = static_cast<chess::PieceKind>(k);
          // 4 pixels of margin on each side around the piece.
          const auto side = static_cast<uint32_t>(size) + 8;
          auto direct = gui_test::bitmap(side, side), cached = gui_test::bitmap(side, side);
          auto a = canvas::create_context(direct), b = canvas::create_context(cached);
          canvas::fill_rect(a.get(), 0, 0, side, side, 0xFFEBDDBF);
          canvas::fill_rect(b.get(), 0, 0, side, side, 0xFFEBDDBF);
          canvas::draw_piece(a.get(), color, kind, 4, 4, size, alpha);
          draw_cached_piece(b.get(), color, kind, 4, 4, size, alpha);
          draw_cached_piece(b.get(), color, kind, 4, 4, size, 0);  // a second copy of nothing changes nothing
          int worst = 0;
          // Only the three colour channels are compared, at shifts 0, 8 and 16. The alpha byte is
          // left out, and each channel may differ by at most 3.
          for (uint32_t y = 0; y < side; ++y)
            for (uint32_t x = 0; x < side; ++x)
              for (int shift : {0, 8, 16}) {
                const int d = static_cast<int>((direct.pixel(x, y) >> shift) & 0xFF) -
                              static_cast<int>((cached.pixel(x, y) >> shift) & 0xFF);
                worst = std::max(worst, std::abs(d));
              }
          EXPECT_LE(worst, 3) << "size " << size << " kind " << k << " alpha " << int{alpha};
        }
      }
    }
  }
}

}  // namespace
}  // namespace view

namespace canvas {
namespace {

TEST(TextRecorder, RecordsWhileAliveAndNests) {
  auto b = gui_test::bitmap(200, 50);
  auto cr = create_context(b);
  // Drawn before any recorder exists, so no recorder ever sees it.
  draw_text(cr.get(), "before", 1, 1, 12, REGULAR, TextAlign::Left, 0xFF000000);
  TextRecorder outer;
  draw_text(cr.get(), "outer", 100, 5, 12, BOLD, TextAlign::Right, 0xFF112233);
  {
    // While the inner recorder lives, it alone receives draws. The outer one does not see "inner".
    TextRecorder inner;
    draw_text(cr.get(), "inner", 50, 7, 10, REGULAR, TextAlign::Centre, 0xFF445566);
    ASSERT_EQ(inner.texts().size(), 1u);
    const DrawnText& t = inner.texts()[0];
    EXPECT_EQ(t.x, 50);
    EXPECT_EQ(t.y, 7);
    EXPECT_EQ(t.size, 10);
    EXPECT_EQ(t.color, 0xFF445566u);
    EXPECT_FLOAT_EQ(t.width, measure_text(cr.get(), "inner", 10, REGULAR));
    // Centre alignment puts the text's left at x minus half its measured width. Right alignment,
    // below, puts it at x minus the whole width.
    EXPECT_FLOAT_EQ(t.left, 50 - t.width / 2);
  }
  draw_text(cr.get(), "again", 1, 1, 12, REGULAR, TextAlign::Left, 0xFF000000);
  // Once the inner recorder is gone, the outer one records again, so it holds exactly "outer" and
  // "again".
  ASSERT_EQ(outer.texts().size(), 2u);
  EXPECT_EQ(outer.texts()[0].text, "outer");
  EXPECT_FLOAT_EQ(outer.texts()[0].left, 100 - outer.texts()[0].width);
  EXPECT_EQ(outer.texts()[1].text, "again");
  EXPECT_TRUE(outer.find("again"));
  EXPECT_TRUE(outer.find_containing("gai"));
  EXPECT_FALSE(outer.find("before"));
}

}  // namespace
}  // namespace canvas
