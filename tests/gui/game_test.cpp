/*
 * Tests the game functions on App: clocks from time-control presets, charging a move and losing on
 * time, asking an engine, take-back, stepping through an analysis line, choosing players, finding
 * legal moves, and loading and saving FEN and PGN text. Each test builds a fresh App through
 * game_app, which sets two UCI engine entries, the preset and the players before start_new_game.
 * Engine answers never arrive in these tests. Instead they check the request state the functions
 * leave behind: pending_slot, where 2 means nothing is pending, pending_generation,
 * next_generation and the per-slot sessions.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "chess/fen.h"
#include "chess/san.h"
#include "gui/app/app.h"
#include "gui/app/game.h"

namespace app {
namespace {

using chess::Color;

// Parses SAN against the game's current position. EXPECT_TRUE reports the text if it fails to
// parse.
chess::Move san(const App& app, std::string_view text) {
  auto m = chess::parse_san(app.game.current(), text);
  EXPECT_TRUE(m) << text;
  return *m;
}

// The command path is "/e/" followed by the name, for example "/e/One". Protocol defaults to UCI
// so that tests can place a Cecp entry in front of a UCI one.
EngineEntry engine_entry(std::string name, engine::Protocol protocol = engine::Protocol::Uci) {
  EngineEntry e;
  e.name = std::move(name);
  e.command.path = "/e/" + e.name;
  e.protocol = protocol;
  return e;
}

// A fresh state with the preset's clocks and the given players.
App game_app(uint64_t preset, PlayerChoice white = {}, PlayerChoice black = {}) {
  App app{events::UiWaker{}};
  app.engines = {engine_entry("One"), engine_entry("Two")};
  app.time_control = preset;
  app.players = {white, black};
  start_new_game(app);
  return app;
}

TEST(GameClocks, EachPresetSetsBothClocks) {
  struct Row {
    uint64_t preset;
    uint64_t base, increment, margin;
  };
  // Preset 3, for example, gives 300000 ms base and 3000 ms increment. Every preset has a 50 ms
  // margin and no fixed move time, and each clock starts with the full base.
  const Row rows[] = {{1, 60000, 0, 50}, {2, 180000, 2000, 50}, {3, 300000, 3000, 50}, {4, 600000, 5000, 50},
                      {5, 900000, 10000, 50}};
  for (const Row& r : rows) {
    // White is an engine and Black a person, yet both clocks are checked, so a timed preset gives
    // the same control to both sides.
    const App app = game_app(r.preset, PlayerChoice::engine_at(0));
    for (const tournament::Clock& c : app.clocks) {
      EXPECT_EQ(c.control.base_ms, r.base) << r.preset;
      EXPECT_EQ(c.control.increment_ms, r.increment);
      EXPECT_EQ(c.control.margin_ms, r.margin);
      EXPECT_EQ(c.control.move_time_ms, 0u);
      EXPECT_EQ(c.remaining, static_cast<int64_t>(r.base));
    }
  }
  // Untimed: an engine gets 2000 ms per move with as much margin, a person no clock at all.
  const App untimed = game_app(0, PlayerChoice::human(), PlayerChoice::engine_at(1));
  // Untimed, the person's clock has remaining 0 and no move time. The engine's remaining equals
  // its 2000 ms move time.
  EXPECT_EQ(untimed.clocks[0].control.move_time_ms, 0u);
  EXPECT_EQ(untimed.clocks[0].remaining, 0);
  EXPECT_EQ(untimed.clocks[1].control.move_time_ms, 2000u);
  EXPECT_EQ(untimed.clocks[1].control.margin_ms, 2000u);
  EXPECT_EQ(untimed.clocks[1].remaining, 2000);
  // An engine index outside the list plays no engine.
  EXPECT_EQ(game_app(0, PlayerChoice::engine_at(5)).clocks[0].remaining, 0);
}

TEST(GameClocks, AMoveChargesTheMoverAndALateOneLosesOnTime) {
  struct Row {
    const char* name;
    uint64_t preset;
    bool black_engine;
    std::optional<int64_t> remaining_before;
    uint64_t elapsed;
    int64_t remaining_after;
    bool lost;
  };
  // Worked rows: 300000 - 12345 + 3000 = 290655. In preset 1, 40 - 85 = -45 lies within the 50 ms
  // margin, so the clock reads 0 and the game goes on, while 40 - 95 = -55 is past it and loses.
  // The untimed engine has 2000 ms plus 2000 ms margin: 3900 ms gives -1900, refilled to 2000, and
  // 4100 ms gives -2100 and a loss. UINT64_MAX saturates to INT64_MIN rather than wrapping.
  const Row rows[] = {
      {"300+3 after 12.345 s", 3, false, std::nullopt, 12345, 290655, false},
      {"inside the margin", 1, false, 40, 85, 0, false},
      {"beyond the margin", 1, false, 40, 95, -55, true},
      {"a person without a clock", 0, false, std::nullopt, 50000, 0, false},
      {"untimed engine, late but inside", 0, true, std::nullopt, 3900, 2000, false},
      {"untimed engine, too late", 0, true, std::nullopt, 4100, -2100, true},
      {"a huge elapsed time", 2, false, std::nullopt, UINT64_MAX, INT64_MIN, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    App app = game_app(r.preset, PlayerChoice::human(), r.black_engine ? PlayerChoice::engine_at(0) : PlayerChoice::human());
    // White's e4 makes Black's engine the pending request. Clearing it here lets the test play
    // Black's Nf6 itself, charged to the engine's clock.
    if (r.black_engine) {
      play_game_move(app, san(app, "e4"), 1000);
      // The engine's answer arrives through the event drain, which clears the pending request.
      app.pending_slot = 2;
      app.pending_generation = 0;
    }
    // The move is picked by side to move so that one row shape serves White's and Black's moves
    // alike.
    const Color mover = app.game.current().side_to_move;
    tournament::Clock& clock = app.clocks[chess::index(mover)];
    if (r.remaining_before) clock.remaining = *r.remaining_before;
    const size_t moves = app.game.moves.size();
    play_game_move(app, san(app, mover == Color::White ? "Nf3" : "Nf6"), r.elapsed);
    EXPECT_EQ(app.game.moves.size(), moves + 1) << "the move is shown either way";
    EXPECT_EQ(app.clocks[chess::index(mover)].remaining, r.remaining_after);
    // An ASSERT, so the game_end dereferences below run only when a loss is expected.
    ASSERT_EQ(app.game_end.has_value(), r.lost);
    if (r.lost) {
      EXPECT_EQ(app.game_end->kind, GameEndKind::TimeForfeit);
      EXPECT_EQ(app.game_end->side, mover);
      EXPECT_EQ(app.pending_slot, 2) << "no engine is asked after the game ended";
    }
  }
}

// With a person as White, nothing is pending at the start. After d4, slot 1 (Black) is asked under
// the generation that next_generation held before the move, and next_generation then moves on by
// exactly one. A session for slot 1 exists, and its new-game flag has been consumed.
TEST(GameClocks, AnEngineToMoveIsAskedAtOnce) {
  App app = game_app(2, PlayerChoice::human(), PlayerChoice::engine_at(1));
  EXPECT_EQ(app.pending_slot, 2);
  const uint64_t generation = app.next_generation;
  play_game_move(app, san(app, "d4"), 10);
  EXPECT_EQ(app.pending_slot, 1);
  EXPECT_EQ(app.pending_generation, generation);
  EXPECT_TRUE(app.sessions[1]);
  EXPECT_FALSE(app.new_game[1]);
  EXPECT_EQ(app.next_generation, generation + 1);
}

TEST(GameControl, TakeBackGivesThePersonTheMoveBack) {
  // After the engine replied, two moves go.
  App app = game_app(0, PlayerChoice::human(), PlayerChoice::engine_at(0));
  play_game_move(app, san(app, "e4"), 0);
  play_game_move(app, san(app, "e5"), 0);
  play_game_move(app, san(app, "Nf3"), 0);
  app.game_end = GameEnd{GameEndKind::Resigned, Color::Black, {}};
  take_back(app);
  EXPECT_EQ(app.game.moves.size(), 2u);
  take_back(app);
  EXPECT_EQ(app.game.moves.size(), 0u);

  // While the engine thinks only the person's move goes and its answer is abandoned.
  play_game_move(app, san(app, "e4"), 0);
  ASSERT_EQ(app.pending_slot, 1);
  const uint64_t abandoned = app.pending_generation;
  take_back(app);
  EXPECT_TRUE(app.game.moves.empty());
  EXPECT_EQ(app.pending_slot, 2);
  // The abandoned request's generation has been pushed into the session's cancel counter, so the
  // counter is at least that number.
  EXPECT_GE(app.sessions[1]->cancel_counter()->load(), abandoned);
  EXPECT_FALSE(app.game_end);

  // Two people: one move.
  App people = game_app(0);
  play_game_move(people, san(people, "e4"), 0);
  play_game_move(people, san(people, "e5"), 0);
  take_back(people);
  EXPECT_EQ(people.game.moves.size(), 1u);

  // Two engines: nothing.
  App engines = game_app(0, PlayerChoice::engine_at(0), PlayerChoice::engine_at(1));
  play_game_move(engines, san(engines, "e4"), 0);
  take_back(engines);
  EXPECT_EQ(engines.game.moves.size(), 1u);
}

TEST(GameControl, AnalysisKeepsTheLineWhileStepping) {
  // Analysis works with no engines at all. After three moves and two steps back the board shows
  // one move, but the line keeps all three.
  App app = game_app(0);
  app.engines.clear();
  toggle_analysis(app);
  ASSERT_TRUE(app.analysis);
  for (const char* m : {"e4", "e5", "Nf3"}) play_analysis_move(app, san(app, m));
  step_ply(app, -1);
  step_ply(app, -1);
  EXPECT_EQ(app.game.moves.size(), 1u);
  // e5 is the line's own next move, so the line stays whole. Stepping forward then reaches the
  // position after Nf3.
  play_analysis_move(app, san(app, "e5"));
  EXPECT_EQ(app.analysis->line.size(), 3u) << "replaying the line's own move keeps it";
  step_ply(app, 1);
  EXPECT_EQ(chess::fen_text(app.game.current()), "rnbqkbnr/pppp1ppp/8/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R b KQkq - 1 2");
  go_to_ply(app, 1);
  // d5 departs from the line at ply 1, so the line is cut to e4 d5.
  play_analysis_move(app, san(app, "d5"));
  EXPECT_EQ(app.analysis->line.size(), 2u);
  EXPECT_EQ(app.analysis->line[1], app.game.moves[1]);

  // Large steps and a ply past the end clamp to the line's ends, which here are 0 and 2 moves.
  step_ply(app, -128);
  EXPECT_TRUE(app.game.moves.empty());
  step_ply(app, 127);
  EXPECT_EQ(app.game.moves.size(), 2u);
  step_ply(app, -100);
  EXPECT_TRUE(app.game.moves.empty());
  go_to_ply(app, 99);
  EXPECT_EQ(app.game.moves.size(), 2u);
}

// go_to_ply to the ply already shown takes no new generation. Moving to another ply asks the
// analysis engine again, which takes exactly one.
TEST(GameControl, StayingOnThePlyAsksNothingNew) {
  App app = game_app(0);
  toggle_analysis(app);
  ASSERT_EQ(app.analysis->engine, 0u);
  play_analysis_move(app, san(app, "e4"));
  const uint64_t next = app.next_generation;
  ASSERT_TRUE(app.analysis->pending_generation);
  go_to_ply(app, 1);
  EXPECT_EQ(app.next_generation, next);
  go_to_ply(app, 0);
  EXPECT_EQ(app.next_generation, next + 1);

  // Analysis moves and stepping do nothing in play mode.
  App play = game_app(0);
  play_analysis_move(play, san(play, "e4"));
  go_to_ply(play, 1);
  EXPECT_TRUE(play.game.moves.empty());
}

TEST(GameControl, AnalysisTakesTheFirstUciEngineAndLeavingResetsTheClocks) {
  App app = game_app(3);
  // The Cecp entry is skipped, so analysis takes index 1. Before entering, White's clock after e4
  // reads 300000 - 5000 + 3000 = 298000.
  app.engines = {engine_entry("Crafty", engine::Protocol::Cecp), engine_entry("Uci")};
  play_game_move(app, san(app, "e4"), 5000);
  app.game_end = GameEnd{GameEndKind::TimeForfeit, Color::Black, {}};
  // Entering analysis clears the time forfeit and copies the game's moves as the line. Leaving it
  // drops the session and restores both clocks to the preset's 300000, while keeping the moves.
  toggle_analysis(app);
  EXPECT_EQ(app.analysis->engine, 1u);
  EXPECT_FALSE(app.game_end);
  EXPECT_EQ(app.analysis->line, app.game.moves);
  EXPECT_TRUE(app.analysis_session);
  toggle_analysis(app);
  EXPECT_FALSE(app.analysis);
  EXPECT_FALSE(app.analysis_session);
  EXPECT_EQ(app.clocks[0].remaining, 300000);
  EXPECT_EQ(app.game.moves.size(), 1u) << "the game goes on from where analysis stood";
}

TEST(GameControl, PlayersPerSide) {
  App app = game_app(0);
  // Untimed, an engine side's clock is set to the 2000 ms move time. Making White an engine while
  // White is to move asks slot 0 at once. Handing White back to a person cancels that request,
  // drops the session and zeroes the clock.
  set_player(app, Color::Black, PlayerChoice::engine_at(1));
  EXPECT_EQ(app.players[1], PlayerChoice::engine_at(1));
  EXPECT_EQ(app.clocks[1].remaining, 2000);
  set_player(app, Color::White, PlayerChoice::engine_at(0));
  ASSERT_EQ(app.pending_slot, 0) << "White's engine is to move";
  EXPECT_TRUE(app.sessions[0]);
  set_player(app, Color::White, PlayerChoice::human());
  EXPECT_EQ(app.pending_slot, 2);
  EXPECT_FALSE(app.sessions[0]);
  EXPECT_EQ(app.clocks[0].remaining, 0);

  // Under preset 4 a player change leaves the running clock untouched.
  App timed = game_app(4);
  timed.clocks[1].remaining = 1234;
  set_player(timed, Color::Black, PlayerChoice::engine_at(0));
  EXPECT_EQ(timed.clocks[1].remaining, 1234) << "a timed clock stays as it is";
}

TEST(GameControl, FindLegalMove) {
  const App app = game_app(0);
  // This move is named e4, so 12 to 28 is e2-e4 and 12 to 36 is one rank further. A queen
  // promotion on the e4 move matches no legal move either.
  const chess::Move e4{chess::NO_PROMOTION, 12, 28};
  EXPECT_EQ(find_legal_move(app, e4), e4);
  EXPECT_FALSE(find_legal_move(app, chess::Move{chess::NO_PROMOTION, 12, 36}));
  EXPECT_FALSE(find_legal_move(app, chess::Move{chess::PieceKind::Queen, 12, 28}));
  EXPECT_FALSE(find_legal_move(app, std::nullopt));
}

TEST(GameText, PasteTakesFenOrPgn) {
  App app = game_app(0);
  // Surrounding spaces, a newline and a trailing CRLF are trimmed before the text is read as a
  // FEN.
  paste_text(app, "  \n8/8/8/4k3/8/8/4P3/4K3 w - - 0 1\r\n ");
  EXPECT_EQ(chess::fen_text(app.game.current()), "8/8/8/4k3/8/8/4P3/4K3 w - - 0 1");
  EXPECT_FALSE(app.analysis) << "a FEN leaves the mode as it was";
  EXPECT_FALSE(app.status);

  // Every text in the loop is neither a FEN nor a loadable PGN: plain words, empty text, a lone
  // result, invalid bytes, an illegal king move and an unfinished tag. Each one gets ui_text 92 as
  // status and loads no moves.
  const std::string not_chess = std::string(texts::ui_text(app.language, 92));
  for (std::string_view text : {"plain words here", "", "*", "\xFF\xFE\x80 [[[", "1. e4 e5 2. Ke3 *", "[Event"}) {
    App other = game_app(0);
    paste_text(other, text);
    EXPECT_EQ(other.status, not_chess) << text;
    EXPECT_TRUE(other.game.moves.empty());
  }

  // A byte-order mark, a brace comment and a NAG are all accepted. The game loads its three moves
  // and its two tags in order.
  paste_text(app, "\xEF\xBB\xBF[Event \"Club\"]\n[Result \"1-0\"]\n\n1. e4 e5 {a comment} 2. Nf3 $1 1-0\n");
  ASSERT_TRUE(app.analysis) << "a loaded game is shown in analysis mode";
  EXPECT_EQ(app.game.moves.size(), 3u);
  ASSERT_EQ(app.pgn_tags.size(), 2u);
  EXPECT_EQ(app.pgn_tags[0].value, "Club");
}

TEST(GameText, PgnTextWithSeveralGamesOpensTheChooser) {
  const std::string good = "[Event \"a\"]\n\n1. e4 e5 *\n\n[Event \"b\"]\n\n1. d4 *\n\n";
  const std::string broken = "[Event \"c\"]\n\n1. e4 Ke7 2. Qh5 Qxh5 *\n";
  App app = game_app(0);
  // Two loadable games open the chooser at scroll 0 and load nothing yet. With only one loadable
  // game it is loaded directly, and the broken one's error is not shown.
  load_pgn_text(app, good + broken);
  ASSERT_TRUE(app.dialog);
  const auto* chooser = std::get_if<dialog::GameChooser>(&*app.dialog);
  ASSERT_TRUE(chooser);
  EXPECT_EQ(chooser->games.size(), 2u);
  EXPECT_EQ(chooser->scroll, 0u);
  ASSERT_TRUE(app.status);
  EXPECT_TRUE(app.status->starts_with("line 11: ")) << *app.status;
  EXPECT_TRUE(app.game.moves.empty());

  App one = game_app(0);
  load_pgn_text(one, "[Event \"a\"]\n\n1. e4 e5 *\n\n" + broken);
  EXPECT_FALSE(one.status);
  EXPECT_FALSE(one.dialog);
  EXPECT_EQ(one.game.moves.size(), 2u);

  App none = game_app(0);
  // Empty text shows ui_text 91. Text whose only game is broken shows the parse error's line.
  load_pgn_text(none, "");
  EXPECT_EQ(none.status, std::string(texts::ui_text(none.language, 91)));
  load_pgn_text(none, broken);
  EXPECT_TRUE(none.status->starts_with("line ")) << *none.status;
}

TEST(GameText, AnIllegalRecordLoadsNothing) {
  App app = game_app(0);
  pgn::PgnGame record;
  // The record's only move, e2-e5 in the numbering used above, is illegal. The load then leaves
  // the open dialog and the mode as they were.
  record.moves.push_back({{}, std::nullopt, chess::Move{chess::NO_PROMOTION, 12, 36}});
  app.dialog = dialog::Engines{};
  load_pgn_game(app, record);
  EXPECT_TRUE(app.dialog);
  EXPECT_FALSE(app.analysis);
}

TEST(GameText, SavedPgnKeepsTagsAndTheWholeLine) {
  App app = game_app(0);
  app.language = texts::Language::English;
  load_pgn_text(app, "[Event \"Club\"]\n[Site \"Home\"]\n[Result \"1-0\"]\n[Annotator \"me\"]\n\n1. e4 e5 2. Nf3 1-0\n");
  // Only one move is shown, but the saved movetext still holds the whole line. English names the
  // person "Human".
  go_to_ply(app, 1);
  const std::string text = game_pgn_text(app);
  EXPECT_NE(text.find("[Event \"Club\"]"), std::string::npos) << text;
  EXPECT_NE(text.find("[Site \"Home\"]"), std::string::npos);
  EXPECT_NE(text.find("[White \"Human\"]"), std::string::npos);
  EXPECT_NE(text.find("[Annotator \"me\"]"), std::string::npos);
  EXPECT_NE(text.find("[Result \"1-0\"]"), std::string::npos);
  const size_t date = text.find("[Date \"");
  ASSERT_NE(date, std::string::npos) << text;
  // The Date value is checked by shape only: ten characters with dots at 4 and 7 and digits
  // elsewhere, then a closing quote.
  const std::string value = text.substr(date + 7, 11);
  for (size_t i = 0; i < 10; ++i) EXPECT_TRUE(i == 4 || i == 7 ? value[i] == '.' : std::isdigit(value[i])) << value;
  EXPECT_EQ(value[10], '"');
  EXPECT_NE(text.find("1. e4 e5 2. Nf3 1-0"), std::string::npos) << "the whole line, not only the shown moves";

  // A fresh game: velmora's event, the players' names, and the result of a loss on time.
  App timed = game_app(1, PlayerChoice::engine_at(1), PlayerChoice::human());
  timed.clocks[0].remaining = 10;
  play_game_move(timed, san(timed, "e4"), 500);
  ASSERT_TRUE(timed.game_end);
  const std::string lost = game_pgn_text(timed);
  EXPECT_NE(lost.find("[Event \"velmora\"]"), std::string::npos) << lost;
  EXPECT_NE(lost.find("[White \"Two\"]"), std::string::npos);
  EXPECT_NE(lost.find("[Black \"İnsan\"]"), std::string::npos);
  EXPECT_NE(lost.find("[Result \"0-1\"]"), std::string::npos);

  App mate = game_app(0);
  // Fool's mate ends the game with a checkmate of White, so the result is 0-1.
  for (const char* m : {"f3", "e5", "g4", "Qh4#"}) play_game_move(mate, san(mate, m), 0);
  EXPECT_NE(game_pgn_text(mate).find("[Result \"0-1\"]"), std::string::npos);

  App start = game_app(0);
  // A game set up from a FEN saves that FEN as a tag, and while unfinished its result is "*".
  paste_text(start, "8/8/8/4k3/8/8/4P3/4K3 w - - 0 1");
  const std::string from_fen = game_pgn_text(start);
  EXPECT_NE(from_fen.find("[FEN \"8/8/8/4k3/8/8/4P3/4K3 w - - 0 1\"]"), std::string::npos) << from_fen;
  EXPECT_NE(from_fen.find("[Result \"*\"]"), std::string::npos);
}

}  // namespace
}  // namespace app
