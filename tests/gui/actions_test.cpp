// The dispatcher: every row from a few states, checked on the state it leaves behind.
#include <gtest/gtest.h>

#include "chess/fen.h"
#include "chess/san.h"
#include "gui/app/actions.h"
#include "gui/app/game.h"
#include "gui/app/input.h"
#include "support/temp_folder.h"

namespace app {
namespace {

using chess::Color;
using dialog::OptionField;
using Kind = engine::EngineOptionKind;

// Makes a UCI engine entry by default, whose command path is the name under /nonexistent/, so
// entries built here differ by path as they do by name.
EngineEntry entry(std::string name, engine::Protocol protocol = engine::Protocol::Uci) {
  EngineEntry e;
  e.name = std::move(name);
  e.command.path = "/nonexistent/" + e.name;
  e.protocol = protocol;
  return e;
}

// Builds the state the rows act on: three UCI engines unless the caller passes a list, which may
// be empty, and start_new_game already run so the game and clocks are set before any action is
// performed.
App make_app(std::vector<EngineEntry> engines = {entry("One"), entry("Two"), entry("Three")}) {
  App app{events::UiWaker{}};
  app.engines = std::move(engines);
  start_new_game(app);
  return app;
}

// Performs one row with the third field of the action left at 0; tests pass a side, step or scroll
// amount as argument and an index as payload. The result is empty when the row hands the caller
// nothing to do, as FlipBoard shows further down.
std::optional<Effect> act(App& app, ActionCode code, int8_t argument = 0, uint64_t payload = 0) {
  return perform_action(app, {code, argument, 0, payload});
}

template <typename D>
bool shows(const App& app) {
  // True only when a dialog is open and it is of type D; a closed dialog counts as no match.
  return app.dialog && std::holds_alternative<D>(*app.dialog);
}

void play(App& app, std::string_view san) {
  // The SAN is read against the position shown now, so calls in turn play moves one after another;
  // a failing fatal assertion ends only this helper, not the test that called it.
  auto m = chess::parse_san(app.game.current(), san);
  ASSERT_TRUE(m) << san;
  play_game_move(app, *m, 0);
}

TEST(Actions, EveryActionClearsTheStatusFirst) {
  App app = make_app();
  // Every code below ACTION_CODE_COUNT runs with payload 99, an index past any list here, so rows
  // that take an index meet the out-of-range case; dialog and match are dropped after each row so
  // one row cannot shape the next.
  for (uint8_t code = 0; code < ACTION_CODE_COUNT; ++code) {
    app.status = "old";
    perform_action(app, {static_cast<ActionCode>(code), 0, 0, 99});
    EXPECT_FALSE(app.status) << int(code);
    app.dialog.reset();
    app.running_match.reset();
  }
}

TEST(Actions, DialogsReplaceEachOther) {
  App app = make_app();
  act(app, ActionCode::OpenSettings);
  EXPECT_TRUE(shows<dialog::Settings>(app));
  // Opening one dialog over another replaces it, and a second ToggleShortcuts closes the shortcuts
  // list rather than returning to Settings.
  act(app, ActionCode::ToggleShortcuts);
  EXPECT_TRUE(shows<dialog::Shortcuts>(app));
  act(app, ActionCode::ToggleShortcuts);
  EXPECT_FALSE(app.dialog);
  act(app, ActionCode::OpenEngines);
  act(app, ActionCode::OpenSettings);
  EXPECT_TRUE(shows<dialog::Settings>(app));
  act(app, ActionCode::CloseDialog);
  EXPECT_FALSE(app.dialog);
  // Rows that need their own dialog do nothing under another one.
  act(app, ActionCode::OpenEngines);
  // StartMatch belongs to the match setup and SaveOptions to the engine options; with the engine
  // list open both leave it in place.
  act(app, ActionCode::StartMatch);
  act(app, ActionCode::SaveOptions);
  EXPECT_TRUE(shows<dialog::Engines>(app));
}

TEST(Actions, TogglesAndCyclesOfTheWindow) {
  App app = make_app();
  const bool flipped = app.flipped;
  act(app, ActionCode::FlipBoard);
  EXPECT_NE(app.flipped, flipped);
  // Turkish toggles to English; theme 3 and time control 5 are the last of their cycles, so one
  // step wraps each to 0.
  app.language = Language::Turkish;
  act(app, ActionCode::ToggleLanguage);
  EXPECT_EQ(app.language, Language::English);
  app.board_theme = 3;
  act(app, ActionCode::NextBoardTheme);
  EXPECT_EQ(app.board_theme, 0u);
  app.check_updates = true;
  act(app, ActionCode::ToggleUpdateCheck);
  EXPECT_FALSE(app.check_updates);

  app.time_control = 5;
  play(app, "e4");
  // Changing the time control starts a new game, which drops the e4 just played; control 1 then
  // gives each side 60000 ms.
  act(app, ActionCode::NextTimeControl);
  EXPECT_EQ(app.time_control, 0u);
  EXPECT_TRUE(app.game.moves.empty());
  act(app, ActionCode::NextTimeControl);
  EXPECT_EQ(app.time_control, 1u);
  EXPECT_EQ(app.clocks[0].remaining, 60'000);
}

TEST(Actions, NextPlayerCyclesThroughTheEnginesAndBackToHuman) {
  App app = make_app();
  // Argument 1 is Black: each step takes the next engine, then a person after the last of the
  // three, then the first engine again, while White stays human throughout.
  const PlayerChoice expected[] = {PlayerChoice::engine_at(0), PlayerChoice::engine_at(1), PlayerChoice::engine_at(2),
                                   PlayerChoice::human(), PlayerChoice::engine_at(0)};
  for (const PlayerChoice& p : expected) {
    act(app, ActionCode::NextPlayer, 1);
    EXPECT_EQ(app.players[1], p);
  }
  EXPECT_EQ(app.players[0], PlayerChoice::human());
  act(app, ActionCode::NextPlayer, 2);  // no such side
  EXPECT_EQ(app.players[1], PlayerChoice::engine_at(0));

  // With no engines the cycle has nothing to offer and White stays human.
  App empty = make_app({});
  act(empty, ActionCode::NextPlayer, 0);
  EXPECT_EQ(empty.players[0], PlayerChoice::human());
}

TEST(Actions, AnalysisLineCountAndEngine) {
  App app = make_app({entry("A"), entry("B", engine::Protocol::Cecp), entry("C")});
  // Outside analysis the line count cannot change, and asking for it starts no analysis.
  act(app, ActionCode::NextLineCount);
  EXPECT_FALSE(app.analysis);  // play mode: nothing
  act(app, ActionCode::ToggleAnalysis);
  ASSERT_TRUE(app.analysis);
  EXPECT_EQ(app.analysis->engine, 0u);
  // Counts run 1 to 4 and wrap, starting from the single line that ToggleAnalysis opens with.
  const uint32_t counts[] = {2, 3, 4, 1};
  for (uint32_t c : counts) {
    act(app, ActionCode::NextLineCount);
    EXPECT_EQ(app.analysis->line_count, c);
  }
  act(app, ActionCode::NextAnalysisEngine);
  EXPECT_EQ(app.analysis->engine, 2u);  // the CECP engine is passed over
  act(app, ActionCode::NextAnalysisEngine);
  EXPECT_EQ(app.analysis->engine, 0u);  // wrapping

  // With one UCI engine beside a CECP entry, the step comes back to the same UCI engine.
  App one = make_app({entry("Only"), entry("Old", engine::Protocol::Cecp)});
  act(one, ActionCode::ToggleAnalysis);
  act(one, ActionCode::NextAnalysisEngine);
  EXPECT_EQ(one.analysis->engine, 0u);  // the only UCI engine is chosen again

  // A list of only CECP entries leaves the analysis with no engine at all rather than the CECP
  // one.
  App none = make_app({entry("Old", engine::Protocol::Cecp)});
  act(none, ActionCode::ToggleAnalysis);
  act(none, ActionCode::NextAnalysisEngine);
  EXPECT_FALSE(none.analysis->engine);
}

TEST(Actions, PlayLineMovePlaysTheLinesFirstMoveWhenLegal) {
  App app = make_app({});
  act(app, ActionCode::PlayLineMove);  // play mode: nothing
  act(app, ActionCode::ToggleAnalysis);
  InfoLine line;
  line.pv_moves = {*chess::parse_san(app.game.current(), "Nf3")};
  app.analysis->lines = {InfoLine{}, line};
  act(app, ActionCode::PlayLineMove, 0, 0);  // no variation
  act(app, ActionCode::PlayLineMove, 0, 5);  // no such line
  EXPECT_TRUE(app.game.moves.empty());
  act(app, ActionCode::PlayLineMove, 0, 1);
  ASSERT_EQ(app.game.moves.size(), 1u);
  // The played move is the line's first, shown in coordinate form as g1f3.
  EXPECT_EQ(chess::move_text(app.game.moves[0]), "g1f3");
}

TEST(Actions, MatchDialogAndRunningMatch) {
  App app = make_app();
  settings::MatchSettings remembered;
  // The remembered first engine 5 lies past the three entries and the dialog shows 2, the last,
  // while the valid second engine 1 is kept.
  remembered.first = 5;
  remembered.second = 1;
  app.match_settings = remembered;
  act(app, ActionCode::OpenMatch);
  ASSERT_TRUE(shows<dialog::MatchSetup>(app));
  EXPECT_EQ(std::get<dialog::MatchSetup>(*app.dialog).settings.first, 2u);
  EXPECT_EQ(std::get<dialog::MatchSetup>(*app.dialog).settings.second, 1u);
  std::get<dialog::MatchSetup>(*app.dialog).settings.rounds = 6;
  act(app, ActionCode::CloseDialog);  // the choice is remembered
  EXPECT_EQ(app.match_settings->rounds, 6u);
  EXPECT_EQ(app.match_settings->first, 2u);

  // With no engines both sides default to index 0, and StartMatch then refuses, keeps the dialog
  // and puts the reason in the status.
  App empty = make_app({});
  act(empty, ActionCode::OpenMatch);
  ASSERT_TRUE(shows<dialog::MatchSetup>(empty));
  EXPECT_EQ(std::get<dialog::MatchSetup>(*empty.dialog).settings.first, 0u);
  EXPECT_EQ(std::get<dialog::MatchSetup>(*empty.dialog).settings.second, 0u);
  act(empty, ActionCode::StartMatch);  // refused: the dialog stays with the reason
  EXPECT_TRUE(shows<dialog::MatchSetup>(empty));
  EXPECT_TRUE(empty.status);

  // A running match changes OpenMatch: it shows the match view instead of the setup dialog.
  app.running_match.emplace();
  const matchrun::StopFlag stop = app.running_match->stop;
  act(app, ActionCode::OpenMatch);
  EXPECT_TRUE(app.match_view_shown);
  EXPECT_FALSE(app.dialog);
  act(app, ActionCode::HideMatch);
  EXPECT_FALSE(app.match_view_shown);
  // StopMatch only raises the shared stop flag; the match state stays until CloseMatch drops it.
  act(app, ActionCode::StopMatch);
  EXPECT_TRUE(*stop);
  EXPECT_TRUE(app.running_match);
  // Payload 0 names the first finished game; with none yet the row does nothing, and once one is
  // added it loads that game's single move and hides the match view.
  act(app, ActionCode::OpenMatchGame, 0, 0);  // no finished game yet
  matchrun::FinishedGame finished;
  finished.game.start = app.game.current();
  finished.game.moves = {{{}, {}, *chess::parse_san(app.game.current(), "e4")}};
  app.running_match->finished_games.push_back(finished);
  app.match_view_shown = true;
  act(app, ActionCode::OpenMatchGame, 0, 0);
  EXPECT_EQ(app.game.moves.size(), 1u);
  EXPECT_FALSE(app.match_view_shown);
  act(app, ActionCode::CloseMatch);
  EXPECT_FALSE(app.running_match);
}

TEST(Actions, GameChooserScrollsAndChooses) {
  App app = make_app();
  dialog::GameChooser chooser;
  // Ten games with only game 7 holding a move, so a load can be told apart from the empty game
  // already shown.
  for (int i = 0; i < 10; ++i) {
    pgn::PgnGame g;
    g.start = chess::start_position();
    if (i == 7) g.moves = {{{}, {}, *chess::parse_san(g.start, "d4")}};
    chooser.games.push_back(g);
  }
  chooser.scroll = 3;
  app.dialog = chooser;
  app.client = {520, 400, 1};  // the smallest window: six rows
  // With six rows shown, ten games allow a scroll of at most 4: 3 plus 3 stops there, and a large
  // step back stops at 0.
  act(app, ActionCode::Scroll, 3);
  EXPECT_EQ(std::get<dialog::GameChooser>(*app.dialog).scroll, 4u);
  act(app, ActionCode::Scroll, -128);
  EXPECT_EQ(std::get<dialog::GameChooser>(*app.dialog).scroll, 0u);
  act(app, ActionCode::ChooseGame, 0, 10);  // beyond the list: closes, loads nothing
  EXPECT_FALSE(app.dialog);
  EXPECT_TRUE(app.game.moves.empty());
  app.dialog = chooser;
  // Choosing game 7 closes the chooser and loads its one move, d4.
  act(app, ActionCode::ChooseGame, 0, 7);
  EXPECT_FALSE(app.dialog);
  EXPECT_EQ(app.game.moves.size(), 1u);
}

TEST(Actions, EffectsCarryTheirTexts) {
  App app = make_app();
  // One move is played so the PGN text and the FEN differ from the start.
  play(app, "e4");
  EXPECT_EQ(act(app, ActionCode::OpenPgn)->kind, Effect::OpenPgn);
  EXPECT_EQ(act(app, ActionCode::ChooseBook)->kind, Effect::ChooseBook);
  EXPECT_EQ(act(app, ActionCode::AddEngine)->kind, Effect::AddEngine);
  const auto saved = act(app, ActionCode::SavePgn);
  EXPECT_EQ(saved->kind, Effect::SavePgn);
  EXPECT_NE(saved->text.find("1. e4"), std::string::npos);
  // Copying the PGN carries the same text that saving does.
  EXPECT_EQ(act(app, ActionCode::CopyPgn)->text, saved->text);
  const auto fen = act(app, ActionCode::CopyFen);
  EXPECT_EQ(fen->kind, Effect::CopyText);
  EXPECT_EQ(fen->text, "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1");
  // A row that needs nothing from the caller returns no effect.
  EXPECT_FALSE(act(app, ActionCode::FlipBoard));
}

TEST(Actions, RemoveEngineRefusesTheBuiltIn) {
  App app = make_app();
  // Index 0 is marked built-in so removing it is refused, and index 3 lies past the list; only
  // index 1, Two, goes, and Three moves down to 1.
  app.engines[0].builtin = settings::BuiltinBuild::Avx2;
  act(app, ActionCode::RemoveEngine, 0, 0);
  act(app, ActionCode::RemoveEngine, 0, 3);
  EXPECT_EQ(app.engines.size(), 3u);
  act(app, ActionCode::RemoveEngine, 0, 1);
  ASSERT_EQ(app.engines.size(), 2u);
  EXPECT_EQ(app.engines[1].name, "Three");
}

TEST(Actions, UpdateRowsFollowThePhase) {
  App app = make_app();
  // While a check runs, asking again opens nothing, and SkipVersion has no version to record.
  app.update_phase.value = update::UpdatePhase::Checking{};
  act(app, ActionCode::CheckForUpdates);
  EXPECT_FALSE(app.dialog);
  act(app, ActionCode::SkipVersion);  // only while a version is offered
  EXPECT_FALSE(app.skipped_version);

  update::UpdateManifest manifest;
  manifest.version = {1, 2, 3};
  // Once version 1.2.3 is offered, CheckForUpdates shows it, and skipping records it, returns the
  // phase to Idle and closes the dialog.
  app.update_phase.value = update::UpdatePhase::Available{manifest};
  act(app, ActionCode::CheckForUpdates);
  EXPECT_TRUE(shows<dialog::Update>(app));
  act(app, ActionCode::SkipVersion);
  EXPECT_EQ(app.skipped_version, (update::Version{1, 2, 3}));
  EXPECT_TRUE(std::holds_alternative<update::UpdatePhase::Idle>(app.update_phase.value));
  EXPECT_FALSE(app.dialog);
}

// The options dialog with its fields arrived, for engine `index`.
void open_options(App& app, uint64_t index, std::vector<OptionField> fields) {
  // Puts the options dialog straight into the state where the engine's fields have arrived, so
  // tests skip the Waiting state that OpenEngineOptions starts in.
  app.dialog = dialog::EngineOptions{std::nullopt, {dialog::OptionsProbe::Fields{std::move(fields)}}, index, 0};
}

std::vector<OptionField> sample_fields() {
  // Eight fields: Hash spins from 1 to 1024 starting at 16, then a check, a combo, a string, and
  // four spins A to D that only fill rows, so eight rows exceed the six of the smallest window and
  // the list can scroll by 2.
  return {{"Hash", {Kind::Spin{16, 1, 1024}}, "16"},
          {"Ponder", {Kind::Check{false}}, "false"},
          {"Style", {Kind::Combo{"Normal", {"Solid", "Normal", "Risky"}}}, "Normal"},
          {"Book", {Kind::String{""}}, ""},
          {"A", {Kind::Spin{0, 0, 9}}, "0"}, {"B", {Kind::Spin{0, 0, 9}}, "0"}, {"C", {Kind::Spin{0, 0, 9}}, "0"},
          {"D", {Kind::Spin{0, 0, 9}}, "0"}};
}

const std::vector<OptionField>& fields_of(App& app) {
  // Dereferences the fields without a check, so the open dialog must be EngineOptions with its
  // fields present.
  return *dialog::option_fields(std::get<dialog::EngineOptions>(*app.dialog));
}

TEST(Actions, OptionsDialogEditsAndStoresOnlyChangedValues) {
  App app = make_app();
  act(app, ActionCode::OpenEngineOptions, 0, 3);  // no such engine
  EXPECT_FALSE(app.dialog);
  act(app, ActionCode::OpenEngineOptions, 0, 1);
  ASSERT_TRUE(shows<dialog::EngineOptions>(app));
  const auto& waiting = std::get<dialog::EngineOptions>(*app.dialog);
  EXPECT_EQ(waiting.engine, 1u);
  EXPECT_TRUE(std::holds_alternative<dialog::OptionsProbe::Waiting>(waiting.probe.value));
  act(app, ActionCode::PressOption, 0, 1);  // waiting: nothing to press
  act(app, ActionCode::SaveOptions);        // stores nothing, back to the list
  EXPECT_TRUE(shows<dialog::Engines>(app));
  EXPECT_TRUE(app.engines[1].options.empty());

  open_options(app, 1, sample_fields());
  // Pressing the check turns Ponder to true, pressing the combo moves Style from Normal to Risky,
  // and field 99 does not exist; a step up then takes Hash from 16 to 32.
  act(app, ActionCode::PressOption, 0, 1);
  act(app, ActionCode::PressOption, 0, 2);
  act(app, ActionCode::PressOption, 0, 99);
  act(app, ActionCode::StepOption, 1, 0);
  EXPECT_EQ(fields_of(app)[0].value, "32");
  act(app, ActionCode::EditOption, 0, 1);  // a check takes no typing
  EXPECT_FALSE(std::get<dialog::EngineOptions>(*app.dialog).edited);
  app.client = {520, 400, 1};  // the smallest window: six rows
  // Eight fields in six rows scroll at most 2, so a step of 5 stops there.
  act(app, ActionCode::Scroll, 5);
  EXPECT_EQ(std::get<dialog::EngineOptions>(*app.dialog).scroll, 2u);
  act(app, ActionCode::EditOption, 0, 3);
  // The literal's terminating zero is passed too and leaves the typed x.bin as it is.
  for (char32_t c : U"x.bin") type_option_character(app, c);
  act(app, ActionCode::EditOption, 0, 0);
  // Editing Hash starts from its 32: two backspaces empty it and 5000 is typed, which is stored as
  // 1024, the field's maximum.
  type_option_character(app, '\b');
  type_option_character(app, '\b');
  for (char32_t c : U"5000") type_option_character(app, c);
  act(app, ActionCode::SaveOptions);  // commits the typed text first
  EXPECT_TRUE(shows<dialog::Engines>(app));
  using Saved = std::vector<std::pair<std::string, std::string>>;
  // Only fields that differ from their defaults are stored, so A to D, still 0, are left out.
  EXPECT_EQ(app.engines[1].options,
            (Saved{{"Hash", "1024"}, {"Ponder", "true"}, {"Style", "Risky"}, {"Book", "x.bin"}}));

  open_options(app, 1, sample_fields());
  // DefaultOptions sets every field back, undoing the pressed Ponder, so nothing is stored.
  act(app, ActionCode::PressOption, 0, 1);
  act(app, ActionCode::DefaultOptions);
  act(app, ActionCode::SaveOptions);
  EXPECT_TRUE(app.engines[1].options.empty());

  // The engine vanished from the list while the dialog was open: nothing is stored.
  open_options(app, 7, sample_fields());
  act(app, ActionCode::SaveOptions);
  EXPECT_TRUE(shows<dialog::Engines>(app));
}

TEST(Actions, SavedOptionsRestartTheEnginesSessions) {
  App app = make_app();
  // An engine playing Black is asked for a reply after e4, which opens session 1 and a pending
  // request whose generation the test keeps.
  set_player(app, Color::Black, PlayerChoice::engine_at(1));
  play(app, "e4");
  ASSERT_EQ(app.pending_slot, 1);
  ASSERT_TRUE(app.sessions[1]);
  const auto old_counter = app.sessions[1]->cancel_counter();
  const uint64_t old_generation = app.pending_generation;

  open_options(app, 0, sample_fields());  // another engine: nothing restarts
  act(app, ActionCode::SaveOptions);
  EXPECT_EQ(app.pending_generation, old_generation);

  open_options(app, 1, sample_fields());
  act(app, ActionCode::SaveOptions);
  EXPECT_EQ(old_counter->load(), UINT64_MAX);  // the old session was released
  EXPECT_EQ(app.pending_slot, 1);
  EXPECT_GT(app.pending_generation, old_generation);  // and the engine is asked again
  EXPECT_FALSE(app.new_game[1]);                      // the fresh request carried the new game
}

TEST(Actions, EscapeAndEnterInTheOptionsDialog) {
  App app = make_app();
  open_options(app, 0, sample_fields());
  // Editing Hash and typing 7 after its 16 gives 167.
  act(app, ActionCode::EditOption, 0, 0);
  type_option_character(app, '7');
  app.status = "kept";
  // The first Escape only ends the edit: it counts as no action, so it returns no effect and the
  // status set just before survives.
  EXPECT_FALSE(key_action(app, keys::Escape, false, false));
  ASSERT_TRUE(shows<dialog::EngineOptions>(app));
  EXPECT_FALSE(std::get<dialog::EngineOptions>(*app.dialog).edited);
  EXPECT_EQ(fields_of(app)[0].value, "167");  // left as typed
  EXPECT_EQ(app.status, "kept");
  key_action(app, keys::Escape, false, false);
  EXPECT_TRUE(shows<dialog::Engines>(app));
  EXPECT_EQ(app.status, "kept");  // Escape is no action

  // A default-built dialog is still waiting for its fields; Enter there only returns to the engine
  // list.
  app.dialog = dialog::EngineOptions{};
  key_action(app, keys::Enter, false, false);  // still waiting: back to the list
  EXPECT_TRUE(shows<dialog::Engines>(app));
  open_options(app, 0, sample_fields());
  // With fields present Enter saves and returns to the list, and Enter on the list closes it.
  key_action(app, keys::Enter, false, false);
  EXPECT_TRUE(shows<dialog::Engines>(app));
  key_action(app, keys::Enter, false, false);
  EXPECT_FALSE(app.dialog);
}

}  // namespace
}  // namespace app
