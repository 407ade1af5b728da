// Board clicks, drags, the promotion picker and the keyboard map, driven by points and keys.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "chess/fen.h"
#include "chess/san.h"
#include "gui/app/actions.h"
#include "gui/app/game.h"
#include "gui/app/input.h"

namespace app {
namespace {

using chess::Color;
using chess::Square;

// From the square_at checks below, the board's top-left corner is at (16, 22) and each square is
// 92 px wide.
constexpr BoardGeometry BOARD{16, 22, 92};

// Turns a name such as "e2" into file 4, rank 1 for make_square.
Square sq(std::string_view name) { return chess::make_square(name[0] - 'a', name[1] - '1'); }

// Builds an App with one engine entry, set to the given FEN, by default the starting position.
App position_app(std::string_view fen = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1") {
  App app{events::UiWaker{}};
  EngineEntry e;
  e.name = "Engine";
  e.command.path = "/nonexistent/engine";
  app.engines = {e};
  set_game(app, chess::Game(*chess::parse_fen(fen)));
  return app;
}

// A press and a release on squares, as the window sends them.
void press(App& app, std::string_view square) {
  // These helpers hit the square's centre for the current flip, so the tests work on either
  // orientation.
  const BoardPoint p = square_centre(BOARD, app.flipped, sq(square));
  press_board(app, BOARD, p.x, p.y);
}
void release(App& app, std::string_view square) {
  const BoardPoint p = square_centre(BOARD, app.flipped, sq(square));
  release_board(app, BOARD, p.x, p.y);
}
void click(App& app, std::string_view square) {
  press(app, square);
  release(app, square);
}

std::string last_move(const App& app) {
  return app.game.moves.empty() ? "" : chess::move_text(app.game.moves.back());
}

TEST(BoardInput, SquaresUnderThePointHonourTheFlip) {
  // (17, 23) is just inside the top-left corner, which is a8 normally and h1 when flipped. Half a
  // pixel before the far edge is still h1. A point left of or at the right edge, a NaN coordinate
  // and a zero-sized board all give no square.
  EXPECT_EQ(square_at(BOARD, false, 17, 23), sq("a8"));
  EXPECT_EQ(square_at(BOARD, true, 17, 23), sq("h1"));
  EXPECT_EQ(square_at(BOARD, false, 16 + 8 * 92 - 0.5f, 22 + 8 * 92 - 0.5f), sq("h1"));
  EXPECT_FALSE(square_at(BOARD, false, 15.9f, 100));
  EXPECT_FALSE(square_at(BOARD, false, 16 + 8 * 92, 100));
  EXPECT_FALSE(square_at(BOARD, false, std::nanf(""), 100));
  EXPECT_FALSE(square_at({0, 0, 0}, false, 0, 0));
  for (bool flipped : {false, true}) {
    // Every square's centre maps back to that square, for both orientations.
    for (Square s = 0; s < 64; ++s) {
      const BoardPoint p = square_centre(BOARD, flipped, s);
      EXPECT_EQ(square_at(BOARD, flipped, p.x, p.y), s);
    }
  }
}

TEST(BoardInput, SelectingAndMovingWithTwoClicks) {
  App app = position_app();
  // e7 holds the opponent's piece, so nothing is selected. Clicking g1 selects it, and b1, another
  // own piece, takes over the selection. b4 is empty and no selected piece moves there, so the
  // selection is cleared. From g1, clicking f3 plays the knight move.
  click(app, "e7");  // the opponent's piece: nothing selected
  EXPECT_FALSE(app.selection);
  click(app, "g1");
  EXPECT_EQ(app.selection, sq("g1"));
  EXPECT_FALSE(app.drag.active());  // the release on the same square ended the drag
  click(app, "b1");                 // another own piece takes the selection
  EXPECT_EQ(app.selection, sq("b1"));
  click(app, "b4");  // no move joins them, an empty square: cleared
  EXPECT_FALSE(app.selection);
  click(app, "g1");
  click(app, "f3");
  EXPECT_EQ(last_move(app), "g1f3");
  EXPECT_FALSE(app.selection);
  // Off the board the selection is cleared.
  click(app, "e7");
  EXPECT_EQ(app.selection, sq("e7"));
  // (2, 2) lies above and left of the board, which clears even a selection of the opponent's
  // piece.
  press_board(app, BOARD, 2, 2);
  EXPECT_FALSE(app.selection);
}

TEST(BoardInput, DragsAndDrops) {
  App app = position_app();
  press(app, "e2");
  ASSERT_TRUE(app.drag.active());
  // A release off the board ends the drag but keeps the piece selected. An illegal drop keeps it
  // selected as well.
  release_board(app, BOARD, 900, 300);  // off the board: still selected
  EXPECT_FALSE(app.drag.active());
  EXPECT_EQ(app.selection, sq("e2"));
  press(app, "e2");
  release(app, "e5");  // illegal: still selected
  EXPECT_EQ(app.selection, sq("e2"));
  EXPECT_TRUE(app.game.moves.empty());
  press(app, "e2");
  release(app, "e4");
  EXPECT_EQ(last_move(app), "e2e4");
}

TEST(BoardInput, PromotionPickerForBothColours) {
  struct Row {
    const char* fen;
    const char* from;
    const char* to;
    std::array<const char*, 4> picker;
    const char* choice;
    const char* move;
  } rows[] = {
      {"7k/4P3/8/8/8/8/8/K7 w - - 0 1", "e7", "e8", {"e8", "e7", "e6", "e5"}, "e6", "e7e8r"},
      {"7k/4P3/8/8/8/8/8/K7 w - - 0 1", "e7", "e8", {"e8", "e7", "e6", "e5"}, "e8", "e7e8q"},
      {"k7/8/8/8/8/8/3p4/7K b - - 0 1", "d2", "d1", {"d1", "d2", "d3", "d4"}, "d2", "d2d1n"},
      {"k7/8/8/8/8/8/3p4/7K b - - 0 1", "d2", "d1", {"d1", "d2", "d3", "d4"}, "d4", "d2d1b"},
  };
  // The picker's four squares run from the promotion square back toward the mover's side,
  // independent of the flip. The rows show index 0 giving a queen, 1 a knight, 2 a rook and 3 a
  // bishop.
  for (const Row& r : rows) {
    for (bool flipped : {false, true}) {
      App app = position_app(r.fen);
      app.flipped = flipped;
      const auto squares = picker_squares(sq(r.to));
      for (size_t i = 0; i < 4; ++i) EXPECT_EQ(squares[i], sq(r.picker[i]));
      click(app, r.from);
      click(app, r.to);
      // Reaching the last rank plays nothing yet. The move is made only by a picker choice.
      EXPECT_TRUE(app.game.moves.empty());
      ASSERT_TRUE(app.promotion.open);
      EXPECT_EQ(app.promotion.from, sq(r.from));
      click(app, r.choice);
      EXPECT_EQ(last_move(app), r.move) << r.fen << flipped;
      EXPECT_FALSE(app.promotion.open);
    }
  }
  // Any other square cancels the picker without a move.
  App app = position_app(rows[0].fen);
  press(app, "e7");
  release(app, "e8");  // a drop opens the picker too
  ASSERT_TRUE(app.promotion.open);
  click(app, "a4");
  EXPECT_FALSE(app.promotion.open);
  EXPECT_TRUE(app.game.moves.empty());
}

TEST(BoardInput, ClicksAreIgnoredWhenTheBoardIsNotThePersons) {
  // The side to move is an engine's, the side to move is mated, or the game has ended: in each
  // case a click selects nothing.
  App engine_to_move = position_app();
  set_player(engine_to_move, Color::White, PlayerChoice::engine_at(0));
  click(engine_to_move, "e2");
  EXPECT_FALSE(engine_to_move.selection);

  App mated = position_app("rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3");
  click(mated, "e2");
  EXPECT_FALSE(mated.selection);

  App ended = position_app();
  ended.game_end = GameEnd{GameEndKind::Resigned, Color::White, ""};
  click(ended, "e2");
  EXPECT_FALSE(ended.selection);

  // Analysis takes every click: a mated side's piece can be selected, but it has no move.
  App analysed = position_app("rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3");
  // Analysis selects the mated side's piece. e3 is not a legal target, so no move is played.
  perform_action(analysed, {ActionCode::ToggleAnalysis});
  click(analysed, "e2");
  EXPECT_EQ(analysed.selection, sq("e2"));
  click(analysed, "e3");
  EXPECT_TRUE(analysed.game.moves.empty());
}

// When an engine takes White in the middle of a drag, the release plays nothing and clears both
// the drag and the selection.
TEST(BoardInput, ADragEndsWithoutAMoveWhenAnEngineTookTheSide) {
  App app = position_app();
  press(app, "e2");
  ASSERT_TRUE(app.drag.active());
  set_player(app, Color::White, PlayerChoice::engine_at(0));
  release(app, "e4");
  EXPECT_TRUE(app.game.moves.empty());
  EXPECT_FALSE(app.drag.active());
  EXPECT_FALSE(app.selection);
}

TEST(KeyMap, MainWindowKeys) {
  App app = position_app();
  struct Row {
    Key key;
    bool ctrl, shift;
    std::optional<Effect::Kind> effect;
  } effects[] = {
      {'C', true, false, Effect::CopyText}, {'C', true, true, Effect::CopyText}, {'V', true, false, Effect::Paste},
      {'O', true, false, Effect::OpenPgn},  {'S', true, false, Effect::SavePgn}, {'S', true, true, Effect::SavePgn},
      {'C', false, false, std::nullopt},    {'N', false, false, std::nullopt},   {keys::Enter, false, false, std::nullopt},
      {keys::PageUp, false, false, std::nullopt}, {'5', true, false, std::nullopt},
  };
  for (const Row& r : effects) {
    const auto e = key_action(app, r.key, r.ctrl, r.shift);
    EXPECT_EQ(e ? std::optional(e->kind) : std::nullopt, r.effect) << r.key << r.ctrl << r.shift;
  }
  EXPECT_EQ(key_action(app, 'C', true, true)->text, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
  EXPECT_NE(key_action(app, 'C', true, false)->text.find("[Event"), std::string::npos);

  struct Change {
    Key key;
    bool ctrl;
    std::function<bool(const App&)> done;
  } changes[] = {
      {'F', false, [](const App& a) { return a.flipped; }},
      {'L', false, [](const App& a) { return a.language == Language::English; }},
      {'E', false, [](const App& a) { return a.dialog && std::holds_alternative<dialog::Engines>(*a.dialog); }},
      {keys::F2, false, [](const App& a) { return a.dialog && std::holds_alternative<dialog::Settings>(*a.dialog); }},
      {keys::F1, false, [](const App& a) { return a.dialog && std::holds_alternative<dialog::Shortcuts>(*a.dialog); }},
      {'M', false, [](const App& a) { return a.dialog && std::holds_alternative<dialog::MatchSetup>(*a.dialog); }},
      {'2', true, [](const App& a) { return a.players[1] == PlayerChoice::engine_at(0); }},
      {'A', false, [](const App& a) { return a.analysis.has_value(); }},
  };
  // Each key runs on a fresh App set to Turkish, so 'L' switching the language shows as English.
  // Ctrl+2 sets Black to engine 0.
  for (const Change& c : changes) {
    App fresh = position_app();
    fresh.language = Language::Turkish;
    key_action(fresh, c.key, c.ctrl, false);
    EXPECT_TRUE(c.done(fresh)) << c.key;
  }
}

TEST(KeyMap, UndoNewGameAndStepping) {
  App app = position_app();
  perform_action(app, {ActionCode::NewGame});
  for (std::string_view m : {"e4", "e5", "Nf3"}) play_game_move(app, *chess::parse_san(app.game.current(), m), 0);
  // In play mode the arrow keys do not step. Ctrl+Backspace takes nothing back, while Backspace
  // and Ctrl+Z each take back one move between the two default players.
  key_action(app, keys::Left, false, false);  // play mode: stepping does nothing
  EXPECT_EQ(app.game.moves.size(), 3u);
  key_action(app, keys::Backspace, true, false);
  EXPECT_EQ(app.game.moves.size(), 3u);
  key_action(app, keys::Backspace, false, false);
  EXPECT_EQ(app.game.moves.size(), 2u);
  key_action(app, 'Z', true, false);
  EXPECT_EQ(app.game.moves.size(), 1u);
  key_action(app, 'N', false, false);  // N alone, or AltGr+N (no Ctrl), starts nothing
  EXPECT_EQ(app.game.moves.size(), 1u);
  // Only Ctrl+N starts a new game. It empties the move list.
  key_action(app, 'N', true, false);
  EXPECT_TRUE(app.game.moves.empty());

  for (std::string_view m : {"d4", "d5", "c4"}) play_game_move(app, *chess::parse_san(app.game.current(), m), 0);
  // In analysis, Up and Home go to the line's start, Down and End to its end, and Right steps one
  // move.
  key_action(app, 'A', false, false);
  key_action(app, keys::Up, false, false);  // the start of the line, not one move back
  EXPECT_TRUE(app.game.moves.empty());
  key_action(app, keys::Right, false, false);
  EXPECT_EQ(app.game.moves.size(), 1u);
  key_action(app, keys::End, false, false);
  EXPECT_EQ(app.game.moves.size(), 3u);
  key_action(app, keys::Home, false, false);
  EXPECT_TRUE(app.game.moves.empty());
  key_action(app, keys::Down, false, false);
  EXPECT_EQ(app.game.moves.size(), 3u);
}

TEST(KeyMap, DialogsEditorAndMatchViewTakeTheirOwnKeys) {
  App app = position_app();
  dialog::GameChooser chooser;
  chooser.games.resize(20);
  app.dialog = chooser;
  // With 20 games, six visible rows give a last scroll of 14. In this window PageUp and PageDown
  // move the scroll by 8, and the scroll never goes below 0.
  app.client = {520, 400, 1};  // the smallest window: six rows
  const struct {
    Key key;
    size_t scroll;
  } scrolls[] = {{keys::End, 14}, {keys::Up, 13}, {keys::PageUp, 5}, {keys::Home, 0}, {keys::PageDown, 8}, {keys::Down, 9}};
  for (const auto& s : scrolls) {
    key_action(app, s.key, false, false);
    EXPECT_EQ(std::get<dialog::GameChooser>(*app.dialog).scroll, s.scroll) << s.key;
  }
  EXPECT_FALSE(key_action(app, 'V', true, false));  // no paste into a dialog without an edited field
  // An open dialog takes the main-window keys, so F does not flip the board. Escape closes the
  // dialog.
  key_action(app, 'F', false, false);
  EXPECT_FALSE(app.flipped);
  key_action(app, keys::Escape, false, false);
  EXPECT_FALSE(app.dialog);

  app.dialog = dialog::MatchSetup{};
  std::get<dialog::MatchSetup>(*app.dialog).settings.rounds = 2;
  // Escape first stores the dialog's settings in match_settings, then closes it.
  key_action(app, keys::Escape, false, false);  // remembered, then closed
  EXPECT_FALSE(app.dialog);
  EXPECT_EQ(app.match_settings->rounds, 2u);

  app.editor.emplace();
  // In the editor Ctrl+V pastes and F flips, while E opens no dialog. F1 still opens the shortcuts
  // over the editor, and Enter closes them.
  EXPECT_EQ(key_action(app, 'V', true, false)->kind, Effect::Paste);
  key_action(app, 'F', false, false);
  EXPECT_TRUE(app.flipped);
  key_action(app, 'E', false, false);  // main-window keys do nothing in the editor
  EXPECT_FALSE(app.dialog);
  key_action(app, keys::F1, false, false);
  EXPECT_TRUE(app.dialog && std::holds_alternative<dialog::Shortcuts>(*app.dialog));
  key_action(app, keys::Enter, false, false);  // the dialog over the editor takes the keys
  EXPECT_FALSE(app.dialog);
  app.editor.reset();

  app.running_match.emplace();
  app.match_view_shown = true;
  // While the match view is shown, A starts no analysis. Escape only hides the view and leaves the
  // match running.
  key_action(app, 'A', false, false);
  EXPECT_FALSE(app.analysis);
  key_action(app, keys::Escape, false, false);
  EXPECT_FALSE(app.match_view_shown);
  EXPECT_TRUE(app.running_match);
}

}  // namespace
}  // namespace app
