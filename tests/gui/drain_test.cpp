// The event drain on events sent straight into the window's channel: which answers count, what
// they change, principal variations in SAN, detection and probe answers, and the match report.
#include <gtest/gtest.h>

#include "chess/fen.h"
#include "chess/san.h"
#include "gui/app/drain.h"
#include "gui/app/game.h"

namespace app {
namespace {

using chess::Color;
using events::MatchEvent;
using events::UiEvent;

// Dereferences the parse result without a check, so every text passed here must be legal SAN in
// that position.
chess::Move san(const chess::Position& pos, std::string_view text) { return *chess::parse_san(pos, text); }

// Builds search info with the depth fixed at 9; the side test reads that 9 back to show that a
// scored update carries the depth through.
engine::SearchInfo info(std::optional<engine::Score> score, std::vector<std::string> pv = {},
                        std::optional<uint32_t> multipv = std::nullopt) {
  engine::SearchInfo i;
  i.score = score;
  i.pv = std::move(pv);
  i.multipv = multipv;
  i.depth = 9;
  return i;
}
// Centipawn and mate scores, always given from the point of view of the engine's own side to move.
engine::Score cp(int32_t v) { return {engine::Score::Cp, v}; }
engine::Score mate(int32_t v) { return {engine::Score::Mate, v}; }

// Each event carries a slot and a generation after the info; the drain checks both against the
// pending request.
void send(App& app, UiEvent::SearchInfo e) { app.event_sender.send(UiEvent{std::move(e)}); }

// Black's engine to move after 1. e4, its request pending as generation 7.
App black_thinking() {
  // Slot 1 is the one Black's answers carry here: the resignation from slot 0 in the error test is
  // the wrong side.
  App app{events::UiWaker{}};
  (void)chess::play_move(app.game, san(app.game.current(), "e4"));
  app.pending_slot = 1;
  app.pending_generation = 7;
  return app;
}

// A principal variation may mix UCI and SAN. Black to move starts with "1...", and the text stops
// before the first move that is illegal where it falls. After e5 Nf3 it is Black's turn, so e2e4
// ends the line; a line that is illegal from its first move gives an empty text.
TEST(PvSanText, NumbersAndStopsAtTheFirstIllegalMove) {
  const chess::Position after_e4 = *chess::parse_fen("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1");
  struct Row {
    std::vector<std::string> texts;
    const char* expected;
  };
  const Row rows[] = {
      {{"e7e5", "g1f3", "b8c6"}, "1... e5 2. Nf3 Nc6"},
      {{"e5", "Nf3", "Nc6"}, "1... e5 2. Nf3 Nc6"},
      {{"e7e5", "g1f3", "e2e4", "b8c6"}, "1... e5 2. Nf3"},
      {{"e2e4", "e7e5"}, ""},
      {{}, ""},
  };
  for (const Row& r : rows) EXPECT_EQ(pv_san_text(after_e4, r.texts), r.expected);
  EXPECT_EQ(pv_san_text(chess::start_position(), std::vector<std::string>{"e2e4", "e7e5", "g1f3"}), "1. e4 e5 2. Nf3");
}

TEST(Drain, SideReportsTurnToWhitesView) {
  App app = black_thinking();
  // A depth-only update with no score and no line is consumed, so drain reports work, yet nothing
  // is stored.
  send(app, {info(std::nullopt), 1, 7});
  EXPECT_TRUE(drain_events(app));
  EXPECT_FALSE(app.side_info[1]) << "a depth alone changes nothing";
  send(app, {info(cp(35), {"e7e5", "g1f3"}), 1, 7});
  send(app, {info(cp(INT32_MIN)), 1, 6});  // stale
  // Mate in 2 for Black becomes mate -2 from White's view, while the line from the cp(35) update
  // stays because this one has none.
  send(app, {info(mate(2)), 1, 7});         // keeps the line
  EXPECT_TRUE(drain_events(app));
  ASSERT_TRUE(app.side_info[1]);
  EXPECT_EQ(app.side_info[1]->score, mate(-2));
  EXPECT_EQ(app.side_info[1]->pv_text, "1... e5 2. Nf3");
  EXPECT_EQ(app.side_info[1]->depth, 9u);
  // Lines shown for a player's engine keep only the text, never the parsed moves.
  EXPECT_TRUE(app.side_info[1]->pv_moves.empty());
  // With the channel empty, drain reports that nothing happened.
  EXPECT_FALSE(drain_events(app));
}

TEST(Drain, AnalysisLinesArePaddedAndScoredBySideToMove) {
  App app = black_thinking();
  app.pending_slot = 2;
  app.analysis = Analysis{};
  app.analysis->pending_generation = 4;
  send(app, {info(cp(10), {"g8f6"}, 3), 2, 4});
  send(app, {info(mate(3), {"e7e5", "Nf3"}, 1), 2, 4});
  send(app, {info(cp(99), {"d7d5"}, 5), 2, 4});   // beyond four lines
  send(app, {info(cp(77), {"d7d5"}, 2), 2, 3});   // stale
  EXPECT_TRUE(drain_events(app));
  const auto& lines = app.analysis->lines;
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].score, mate(-3));
  EXPECT_EQ(lines[0].pv_text, "1... e5 2. Nf3");
  ASSERT_EQ(lines[0].pv_moves.size(), 2u);
  // Analysis lines also keep the parsed moves, each one read in the position it is played from:
  // Nf3 after 1. e4 e5.
  EXPECT_EQ(lines[0].pv_moves[1], san(chess::parse_fen("rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2").value(), "Nf3"));
  EXPECT_FALSE(lines[1].score);
  EXPECT_TRUE(lines[1].pv_text.empty());
  EXPECT_EQ(lines[2].score, cp(-10));
  EXPECT_EQ(lines[2].pv_text, "1... Nf6");
  // Analysis off: everything of slot 2 is released.
  app.analysis.reset();
  // With the analysis closed, the event is still consumed, so drain returns true.
  send(app, {info(cp(1), {"e7e5"}), 2, 4});
  EXPECT_TRUE(drain_events(app));
}

// A best move in UCI or SAN is played if it is legal for Black. A null move, a White move, an
// impossible king move or an empty text ends the game as an illegal move by Black and keeps the
// text as sent. Either way pending_slot becomes 2.
TEST(Drain, BestMovesPlayOrEndTheGame) {
  struct Row {
    const char* text;
    bool played;
  };
  const Row rows[] = {{"e7e5", true}, {"Nf6", true}, {"0000", false}, {"e2e4", false}, {"Ke2", false}, {"", false}};
  for (const Row& r : rows) {
    App app = black_thinking();
    // Generation 6 does not match the pending 7; if it counted, e7e6 would be played and would
    // change the move count.
    app.event_sender.send(UiEvent{UiEvent::BestMove{{"e7e6", {}, {}}, 1, 6, 10}});  // stale
    app.event_sender.send(UiEvent{UiEvent::BestMove{{r.text, {}, {}}, 1, 7, 10}});
    EXPECT_TRUE(drain_events(app));
    EXPECT_EQ(app.pending_slot, 2) << r.text;
    if (r.played) {
      EXPECT_EQ(app.game.moves.size(), 2u) << r.text;
      EXPECT_FALSE(app.game_end);
    } else {
      EXPECT_EQ(app.game.moves.size(), 1u) << r.text;
      ASSERT_TRUE(app.game_end) << r.text;
      EXPECT_EQ(app.game_end->kind, GameEndKind::IllegalMove);
      EXPECT_EQ(app.game_end->side, Color::Black);
      EXPECT_EQ(app.game_end->text, r.text);
    }
  }
}

TEST(Drain, ErrorsAndResignations) {
  App app = black_thinking();
  app.new_game[1] = false;
  app.event_sender.send(UiEvent{UiEvent::EngineError{"old", 1, 3}});  // stale: releases nothing
  app.event_sender.send(UiEvent{UiEvent::Resigned{0, 7}});           // wrong side
  EXPECT_TRUE(drain_events(app));
  EXPECT_FALSE(app.game_end);
  EXPECT_EQ(app.pending_slot, 1);
  // A matching error ends the game with the engine's message, marks Black's engine as needing a
  // new game and moves pending_slot on to 2.
  app.event_sender.send(UiEvent{UiEvent::EngineError{"the engine exited unexpectedly", 1, 7}});
  EXPECT_TRUE(drain_events(app));
  ASSERT_TRUE(app.game_end);
  EXPECT_EQ(app.game_end->kind, GameEndKind::EngineFailure);
  EXPECT_EQ(app.game_end->text, "the engine exited unexpectedly");
  EXPECT_TRUE(app.new_game[1]);
  EXPECT_EQ(app.pending_slot, 2);

  App resigned = black_thinking();
  resigned.event_sender.send(UiEvent{UiEvent::Resigned{1, 7}});
  drain_events(resigned);
  ASSERT_TRUE(resigned.game_end);
  EXPECT_EQ(resigned.game_end->kind, GameEndKind::Resigned);

  // An error answering the analysis request puts its text in the status line, marks the analysis
  // engine as needing a new game and clears the generation it waited for.
  App analysing{events::UiWaker{}};
  analysing.analysis = Analysis{};
  analysing.analysis->pending_generation = 2;
  analysing.analysis_new_game = false;
  analysing.event_sender.send(UiEvent{UiEvent::EngineError{"gone", 2, 2}});
  drain_events(analysing);
  EXPECT_EQ(analysing.status, "gone");
  EXPECT_TRUE(analysing.analysis_new_game);
  EXPECT_FALSE(analysing.analysis->pending_generation);
}

// A failed detection only reports "path: message" in the status. A found engine without a name is
// named after its file name with the extension dropped ("/x/my.engine" gives "my"), and an engine
// that gives a name keeps it.
TEST(Drain, DetectedEnginesJoinTheList) {
  App app{events::UiWaker{}};
  using Detected = UiEvent::EngineDetected;
  app.event_sender.send(UiEvent{Detected{"/x/broken", std::string("could not start the engine: nope")}});
  app.event_sender.send(UiEvent{Detected{"/x/my.engine", Detected::Found{"", engine::Protocol::Uci}}});
  app.event_sender.send(UiEvent{Detected{"/x/other", Detected::Found{"Crafty", engine::Protocol::Cecp}}});
  EXPECT_TRUE(drain_events(app));
  EXPECT_EQ(app.status, "/x/broken: could not start the engine: nope");
  ASSERT_EQ(app.engines.size(), 2u);
  EXPECT_EQ(app.engines[0].name, "my");
  EXPECT_EQ(app.engines[0].command.path, "/x/my.engine");
  EXPECT_EQ(app.engines[1].name, "Crafty");
  EXPECT_EQ(app.engines[1].protocol, engine::Protocol::Cecp);
  // The first engine of a fresh game between two people takes Black; the second changes nothing.
  EXPECT_EQ(app.players[1], PlayerChoice::engine_at(0));
  EXPECT_EQ(app.players[0], PlayerChoice::human());
}

TEST(Drain, ProbeAnswersFillOnlyTheWaitingDialogOfTheirEngine) {
  App app{events::UiWaker{}};
  settings::EngineEntry e;
  e.options = {{"hash", "4096"}};
  app.engines = {e, e};
  // A dialog still waiting on the probe of engine 1.
  app.dialog = dialog::EngineOptions{std::nullopt, {dialog::OptionsProbe::Waiting{}}, 1, 0};
  std::vector<engine::EngineOption> options = {{"Hash", {engine::EngineOptionKind::Spin{16, 1, 1024}}},
                                               {"Clear Hash", {engine::EngineOptionKind::Button{}}}};
  // Engine 0's answer is ignored because the dialog waits for engine 1.
  app.event_sender.send(UiEvent{UiEvent::EngineOptions{false, options, {}, 0}});  // another engine
  app.event_sender.send(UiEvent{UiEvent::EngineOptions{false, options, {}, 1}});
  // By this point engine 1's answer has filled the dialog, so this failure finds nothing waiting
  // and changes nothing.
  app.event_sender.send(UiEvent{UiEvent::EngineOptions{true, {}, "late", 1}});  // already answered
  EXPECT_TRUE(drain_events(app));
  const auto& probe = std::get<dialog::EngineOptions>(*app.dialog).probe;
  const auto* fields = std::get_if<dialog::OptionsProbe::Fields>(&probe.value);
  ASSERT_TRUE(fields);
  // Only the spin option becomes a field, and the button is left out. The saved "hash" matches
  // "Hash" despite the case, and 4096 is shown as 1024, the spin's upper bound.
  ASSERT_EQ(fields->fields.size(), 1u);
  EXPECT_EQ(fields->fields[0].value, "1024");

  app.dialog = dialog::EngineOptions{std::nullopt, {dialog::OptionsProbe::Waiting{}}, 0, 0};
  // A failed probe turns the waiting dialog into a failure carrying the engine's text.
  app.event_sender.send(UiEvent{UiEvent::EngineOptions{true, {}, "could not start the engine: x", 0}});
  drain_events(app);
  const auto* failed = std::get_if<dialog::OptionsProbe::Failed>(&std::get<dialog::EngineOptions>(*app.dialog).probe.value);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->text, "could not start the engine: x");
}

void match_send(App& app, uint64_t match, decltype(MatchEvent::value) value) {
  app.event_sender.send(UiEvent{UiEvent::Match{MatchEvent{std::move(value), match}}});
}

// Games between "A" and "B" from the start position, with an optional opening played before the
// engines move.
MatchEvent::GameStarted started(uint64_t number, std::vector<chess::Move> opening = {}) {
  return {"A", "B", chess::start_position(), std::move(opening), number};
}

TEST(Drain, MatchReportOfTheRunningMatchOnly) {
  App app{events::UiWaker{}};
  // With no match running, match events are consumed and ignored.
  match_send(app, 1, MatchEvent::Warning{"no match yet"});
  EXPECT_TRUE(drain_events(app));
  app.running_match.emplace();
  app.running_match->number = 2;
  const chess::Position start = chess::start_position();
  // Events of match 1 are dropped while match 2 runs.
  match_send(app, 1, MatchEvent::Warning{"older match"});
  match_send(app, 1, MatchEvent::Finished{std::string("older"), 0});
  // An opening that does not play is dropped with its game.
  match_send(app, 2, started(1, {san(start, "e4"), san(start, "e4")}));
  match_send(app, 2, started(2, {san(start, "d4")}));
  match_send(app, 2, started(3));  // the watched game is still going
  // Only moves of the watched game, number 2, are applied; this one for game 3 is dropped.
  match_send(app, 2, MatchEvent::MoveMade{3, san(start, "e4")});
  match_send(app, 2, MatchEvent::MoveMade{2, chess::parse_uci_move(*chess::parse_fen("rnbqkbnr/pppppppp/8/8/3P4/8/PPP1PPPP/RNBQKBNR b KQkq - 0 1"), "d7d5").value()});
  match_send(app, 2, MatchEvent::MoveMade{2, san(start, "d4")});  // not legal there
  match_send(app, 2, MatchEvent::Warning{"w"});
  EXPECT_TRUE(drain_events(app));
  const matchrun::RunningMatch& m = *app.running_match;
  EXPECT_FALSE(m.finished);
  EXPECT_EQ(m.warnings, std::vector<std::string>{"w"});
  ASSERT_TRUE(m.watched);
  EXPECT_EQ(m.watched->number, 2u);
  // Two moves: the opening's d4 and the reply d5. The repeated d4 is refused.
  EXPECT_EQ(m.watched->game.moves.size(), 2u);

  // 201 finished games go through, but the list keeps the newest 200, newest first: 201 at the
  // front and 2 at the back. The count still reaches 201.
  for (uint64_t n = 1; n <= 201; ++n) match_send(app, 2, MatchEvent::GameFinished{"A", "B", "r", {}, n, 2});
  match_send(app, 2, MatchEvent::Results{0.5, "Results of A vs B\n", 150});
  match_send(app, 2, started(202));
  match_send(app, 2, MatchEvent::Finished{std::nullopt, 1});
  EXPECT_TRUE(drain_events(app));
  EXPECT_EQ(m.finished_games.size(), 200u);
  EXPECT_EQ(m.finished_games.front().number, 201u);
  EXPECT_EQ(m.finished_games.back().number, 2u);
  EXPECT_EQ(m.finished_count, 201u);
  EXPECT_EQ(m.sprt_progress, 0.5);
  EXPECT_EQ(m.results, "Results of A vs B\n");
  // Game 2, the watched game, finished in the loop above, so game 202 takes its place when it
  // starts.
  EXPECT_EQ(m.watched->number, 202u) << "after the watched game finished the next one is watched";
  EXPECT_TRUE(m.finished);
  EXPECT_EQ(m.outcome, 1);
  EXPECT_FALSE(m.final_text);
}

}  // namespace
}  // namespace app
