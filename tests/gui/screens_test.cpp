// The match dialog's choice (defaults and cycling of every field), remembering it, and the
// match it starts: a refused start, stopping, and closing during a run; the position editor
// opened on the game, applied as a new game, refused, and cancelled.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "chess/game.h"
#include "gui/app/actions.h"
#include "gui/app/drain.h"
#include "gui/app/screens.h"
#include "gui/matchrun/matchrun.h"
#include "pump.h"
#include "support/temp_folder.h"
#include "support/wait.h"

namespace {

using namespace std::chrono_literals;
using app::Action;
using app::ActionCode;
using app::App;
using settings::MatchSettings;

// Each row gives an engine count and a processor count with the expected second index and
// concurrency. The second engine defaults to index 1 only when there are at least two engines.
// Concurrency is half the processors but at least one, so 16 gives 8, 3 gives 1 and 0 gives 1.
// Every other field takes the same preset whatever the row.
TEST(MatchChoice, DefaultsFollowEnginesAndProcessors) {
  struct Row {
    size_t engines;
    uint64_t processors;
    uint64_t second, concurrency;
  };
  for (const Row& r : {Row{1, 16, 0, 8}, Row{0, 1, 0, 1}, Row{3, 3, 1, 1}, Row{2, 0, 1, 1}}) {
    const MatchSettings m = settings::match_settings_defaults(r.engines, r.processors);
    EXPECT_EQ(m.first, 0u);
    EXPECT_EQ(m.second, r.second) << r.engines;
    EXPECT_EQ(m.concurrency, r.concurrency) << r.processors;
    EXPECT_EQ(m.tc, 3u);
    EXPECT_EQ(m.rounds, 4u);
    EXPECT_EQ(m.sprt, 0u);
    EXPECT_TRUE(m.adjudicate);
    EXPECT_FALSE(m.book);
  }
}

// Cycling steps a field to its next value and wraps. Engine indices wrap at the engine count and
// stay 0 with no engines. There are six time-control presets (4 → 5 → 0), eight round presets (6 →
// 7 → 0) and five SPRT presets (3 → 4 → 0). Concurrency doubles, is capped at the processor count,
// and wraps to 1 after reaching it: with 6 processors it goes 3 → 6 → 1 → 2 → 4 → 6. With one
// processor or none it stays 1.
TEST(MatchChoice, CyclingEveryField) {
  // Field, engines, processors, the start value, then the values it takes.
  struct Row {
    uint8_t field;
    size_t engines;
    uint64_t processors;
    uint64_t start;
    std::vector<uint64_t> values;
  };
  const Row rows[] = {
      {0, 3, 4, 0, {1, 2, 0}},
      {0, 0, 4, 0, {0, 0}},
      {1, 2, 4, 1, {0, 1}},
      {2, 2, 4, 4, {5, 0, 1}},
      {3, 2, 4, 6, {7, 0}},
      {4, 2, 16, 8, {16, 1, 2, 4, 8, 16, 1}},
      {4, 2, 6, 3, {6, 1, 2, 4, 6}},
      {4, 2, 1, 1, {1, 1}},
      {4, 2, 0, 1, {1}},
      {5, 2, 4, 3, {4, 0, 1}},
  };
  for (const Row& r : rows) {
    MatchSettings m;
    // The array follows the field numbers that next_match_choice takes, so value aliases the
    // member each row cycles: field 4 is concurrency and field 5 the SPRT preset.
    uint64_t* fields[] = {&m.first, &m.second, &m.tc, &m.rounds, &m.concurrency, &m.sprt};
    uint64_t& value = *fields[r.field];
    value = r.start;
    for (uint64_t want : r.values) {
      matchrun::next_match_choice(m, r.field, r.engines, r.processors);
      EXPECT_EQ(value, want) << "field " << int(r.field);
    }
  }
  // Field 6 clears a chosen book, field 7 toggles adjudication, and an unknown field number such
  // as 8 leaves every member as it was.
  MatchSettings m;
  m.book = "/books/x.pgn";
  matchrun::next_match_choice(m, 6, 2, 4);
  EXPECT_FALSE(m.book);
  matchrun::next_match_choice(m, 7, 2, 4);
  EXPECT_FALSE(m.adjudicate);
  matchrun::next_match_choice(m, 7, 2, 4);
  EXPECT_TRUE(m.adjudicate);
  const MatchSettings before = m;
  matchrun::next_match_choice(m, 8, 2, 4);
  EXPECT_EQ(m, before);
}

// Each refused text goes one step past the largest accepted case below. 18446744073709552 seconds
// times 1000 is more than 18446744073709551615. 307445734561826 minutes times 60000 overflows,
// while 307445734561825 fits. An increment of 1e17 seconds is 1e20 ms. A count of 4294967296
// before the slash is one more than the 4294967295 accepted below.
TEST(MatchChoice, LargeNumbersInTheTimeControlAreRefused) {
  // Anything whose milliseconds do not fit 64 bits, and minutes whose product overflows.
  for (const char* text : {"18446744073709552", "1e300+0", "1+1e17", "307445734561826:0", "4294967296/1"}) {
    auto tc = matchrun::parse_match_time_control(text);
    ASSERT_FALSE(tc) << text;
    EXPECT_EQ(tc.error(), "invalid time control");
  }
  // Each part is at its largest accepted value: 307445734561825 minutes give a base of
  // 18446744073709500000 ms, and 18446744073709 increment seconds give 18446744073709000 ms.
  auto tc = matchrun::parse_match_time_control("4294967295/307445734561825:0+18446744073709");
  ASSERT_TRUE(tc);
  EXPECT_EQ(tc->base_ms, 307445734561825ull * 60000);
  EXPECT_EQ(tc->increment_ms, 18446744073709000ull);
}

// Thinks forever: every game of a run is lost on time unless the run stops first.
constexpr const char* THINKER = "uci => say id name Fake ; say uciok\nisready => say readyok";

// The engines are A, B and a second A. The second player's name gets " (2)" whenever it repeats
// the first's, whether by the same index (B against B) or by the same name at another index (A
// against the third entry). Each row pairs presets with the numbers they give: tc 0 is 1000+10 ms,
// tc 4 is 20000+200 and tc 5 is 60000+600; rounds presets 0, 3 and 7 give 1, 50 and 5000 rounds of
// two games.
TEST(MatchChoice, TournamentFromEveryPresetCombination) {
  std::vector<settings::EngineEntry> engines(3);
  for (size_t i = 0; i < engines.size(); ++i) engines[i].name = i == 2 ? "A" : std::string(1, char('A' + i));
  struct Row {
    uint64_t first, second, tc, rounds, sprt, concurrency;
    bool adjudicate;
    const char* book;
    const char* second_name;
    uint64_t base, increment, games_rounds;
  };
  const Row rows[] = {
      {0, 1, 0, 0, 0, 1, true, nullptr, "B", 1000, 10, 1},
      {0, 2, 5, 7, 2, 3, false, "/b/suite.PGN", "A (2)", 60000, 600, 5000},
      {1, 1, 4, 3, 3, 2, true, "", "B (2)", 20000, 200, 50},
  };
  for (const Row& r : rows) {
    MatchSettings m;
    m.first = r.first;
    m.second = r.second;
    m.tc = r.tc;
    m.rounds = r.rounds;
    m.sprt = r.sprt;
    m.concurrency = r.concurrency;
    m.adjudicate = r.adjudicate;
    if (r.book) m.book = r.book;
    auto config = matchrun::match_config(m, engines);
    ASSERT_TRUE(config) << config.error();
    EXPECT_EQ(config->engines[1].name, r.second_name);
    for (const auto& e : config->engines) {
      EXPECT_EQ(e.time_control.base_ms, r.base);
      EXPECT_EQ(e.time_control.increment_ms, r.increment);
      EXPECT_FALSE(e.time_control.nodes);
      EXPECT_FALSE(e.ponder);
    }
    EXPECT_EQ(config->rounds, r.games_rounds);
    EXPECT_EQ(config->games, 2u);
    EXPECT_EQ(config->concurrency, r.concurrency);
    EXPECT_EQ(config->event, "velmorun tournament");
    EXPECT_EQ(config->site, "?");
    // The third row sets an empty book path, and it comes out the same as having no book.
    EXPECT_EQ(config->book_path, r.book ? r.book : "");
    EXPECT_TRUE(config->recover);
    EXPECT_TRUE(config->move_events);
    EXPECT_FALSE(config->max_moves);
    EXPECT_EQ(config->draw.has_value(), r.adjudicate);
    EXPECT_EQ(config->resign.has_value(), r.adjudicate);
    if (r.adjudicate) {
      EXPECT_EQ(config->draw->movenumber, 40u);
      EXPECT_EQ(config->draw->movecount, 8u);
      EXPECT_EQ(config->draw->score, 10);
      EXPECT_EQ(config->resign->movecount, 3u);
      EXPECT_EQ(config->resign->score, 600);
    }
    // The expected bounds are read from the preset table itself, so a preset that is off must give
    // no SPRT at all.
    const settings::SprtPreset& preset = settings::SPRT_PRESETS[r.sprt];
    ASSERT_EQ(config->sprt.has_value(), preset.on);
    if (preset.on) {
      EXPECT_EQ(config->sprt->elo0, preset.elo0);
      EXPECT_EQ(config->sprt->elo1, preset.elo1);
      EXPECT_EQ(config->sprt->model, stats::EloModel::Normalized);
    }
  }
}

// Every entry runs the same scripted program with THINKER as its only argument, so the engines
// differ only by name.
settings::EngineEntry fake_entry(std::string name) {
  settings::EngineEntry e;
  e.name = std::move(name);
  e.command.path = FAKE_ENGINE_PATH;
  e.command.args = {THINKER};
  return e;
}

// dir_ and waker_ are declared before app_, so both exist when app_ is built from the waker. The
// settings path points into the temporary folder, where saves can be seen.
class MatchDialog : public ::testing::Test {
 protected:
  MatchDialog() : dir_("velmora-match-dialog"), app_(waker_.waker()) {
    app_.settings_path = settings_file();
  }
  std::filesystem::path settings_file() const { return dir_.path() / "settings.json"; }
  void act(ActionCode code, int8_t argument = 0, uint64_t payload = 0) {
    app::perform_action(app_, Action{code, argument, 0, payload});
  }
  // Returns the choice in the open dialog only while that dialog is a match setup, and null
  // otherwise. Tests use it both to edit the choice and to check that the dialog has closed.
  MatchSettings* setup() {
    if (!app_.dialog) return nullptr;
    auto* d = std::get_if<dialog::MatchSetup>(&*app_.dialog);
    return d ? &d->settings : nullptr;
  }

  test_support::TempFolder dir_;
  gui_test::CountingWaker waker_;
  App app_;
};

// With three engines, a remembered first index of 5 opens as the last index, 2, while a second
// index that is in range is kept. Cycling field 0 from 2 then wraps to 0.
TEST_F(MatchDialog, OpensOnTheRememberedChoiceWithinTheEngines) {
  app_.engines = {fake_entry("A"), fake_entry("B"), fake_entry("C")};
  MatchSettings remembered;
  remembered.first = 5;
  remembered.second = 1;
  app_.match_settings = remembered;
  act(ActionCode::OpenMatch);
  ASSERT_TRUE(setup());
  EXPECT_EQ(setup()->first, 2u);
  EXPECT_EQ(setup()->second, 1u);
  act(ActionCode::NextMatchChoice, 0);
  EXPECT_EQ(setup()->first, 0u);
  act(ActionCode::NextMatchChoice, -1);  // no such field
  EXPECT_EQ(setup()->first, 0u);
  // With no engines both indices fall to 0.
  app_.engines.clear();
  act(ActionCode::OpenMatch);
  EXPECT_EQ(setup()->first, 0u);
  EXPECT_EQ(setup()->second, 0u);
}

// The first close saves because nothing was remembered yet. Removing the file afterwards lets each
// later close show whether it wrote again.
TEST_F(MatchDialog, RemembersOnlyAChangedChoice) {
  app_.engines = {fake_entry("A"), fake_entry("B")};
  act(ActionCode::OpenMatch);
  act(ActionCode::CloseDialog);
  EXPECT_FALSE(app_.dialog);
  ASSERT_TRUE(app_.match_settings) << "the first confirmed choice is remembered";
  ASSERT_TRUE(std::filesystem::exists(settings_file()));
  std::filesystem::remove(settings_file());

  act(ActionCode::OpenMatch);
  act(ActionCode::CloseDialog);
  EXPECT_FALSE(std::filesystem::exists(settings_file())) << "an unchanged choice is not saved";

  act(ActionCode::OpenMatch);
  app::set_match_book(app_, dir_.path() / "book.epd");
  act(ActionCode::CloseDialog);
  EXPECT_TRUE(std::filesystem::exists(settings_file())) << "a new book alone is a change";
  EXPECT_EQ(app_.match_settings->book, dir_.path() / "book.epd");
  // Cycling the book clears it.
  act(ActionCode::OpenMatch);
  act(ActionCode::NextMatchChoice, 6);
  EXPECT_FALSE(setup()->book);
  // Choosing a book is not done inside the app: the action yields an effect of kind ChooseBook for
  // its caller to carry out.
  EXPECT_EQ(app::perform_action(app_, {ActionCode::ChooseBook})->kind, app::Effect::ChooseBook);
}

// With one engine, a second index of 1 is out of range, so starting fails before any run exists.
TEST_F(MatchDialog, AFailedStartKeepsTheDialogAndShowsWhy) {
  app_.engines = {fake_entry("A")};
  act(ActionCode::OpenMatch);
  setup()->second = 1;  // beyond the list
  act(ActionCode::StartMatch);
  EXPECT_EQ(app_.status, "no such engine");
  EXPECT_TRUE(setup());
  EXPECT_FALSE(app_.running_match);
  EXPECT_FALSE(app_.match_settings) << "a refused choice is not remembered";
  act(ActionCode::StartMatch);
  // Starting while no match dialog is open does nothing.
  app_.dialog.reset();
  act(ActionCode::StartMatch);
  EXPECT_FALSE(app_.status);
  EXPECT_FALSE(app_.running_match);
}

// A single engine plays itself, and its copy is named with " (2)". tc preset 0 with rounds preset
// 2 gives 20 games, two per round. THINKER never answers, so each game ends only on time and the
// run outlasts the test.
TEST_F(MatchDialog, StopAndCloseDuringARun) {
  app_.engines = {fake_entry("Fake")};
  act(ActionCode::OpenMatch);
  setup()->tc = 0;
  setup()->rounds = 2;  // 20 games: it will not end on its own during the test
  setup()->concurrency = 1;
  act(ActionCode::StartMatch);
  ASSERT_TRUE(app_.running_match) << app_.status.value_or("");
  EXPECT_FALSE(app_.dialog);
  EXPECT_TRUE(app_.match_view_shown);
  EXPECT_EQ(app_.running_match->first_name, "Fake");
  EXPECT_EQ(app_.running_match->second_name, "Fake (2)");
  EXPECT_EQ(app_.running_match->total_games, 20u);
  ASSERT_TRUE(app_.match_settings);
  EXPECT_EQ(app_.match_settings->rounds, 2u);

  // Hiding keeps the run; opening shows it again instead of the dialog.
  act(ActionCode::HideMatch);
  EXPECT_FALSE(app_.match_view_shown);
  act(ActionCode::OpenMatch);
  EXPECT_TRUE(app_.match_view_shown);
  EXPECT_FALSE(app_.dialog);

  // Waits up to 20 s for the run to be watched or to finish. A finish this early means the run
  // failed, so its final text and first warning are printed.
  ASSERT_TRUE(gui_test::pump(app_, waker_, [&] { return app_.running_match->watched || app_.running_match->finished; }, 20s));
  ASSERT_FALSE(app_.running_match->finished) << app_.running_match->final_text.value_or("") << " "
                                             << (app_.running_match->warnings.empty() ? "" : app_.running_match->warnings[0]);
  // The flag is shared with the runner. Keeping a copy lets the test see it set after the run is
  // dropped, and the copy's use count shows when the runner lets go.
  const matchrun::StopFlag stop = app_.running_match->stop;
  act(ActionCode::CloseMatch);
  EXPECT_TRUE(stop->load());
  EXPECT_FALSE(app_.running_match);
  EXPECT_FALSE(app_.match_view_shown);
  // Later events of the closed run are ignored; the run ends on its own.
  test_support::wait_until([&] {
    app::drain_events(app_);
    return stop.use_count() == 1;
  });
  EXPECT_EQ(stop.use_count(), 1) << "the runner let go of the flag";
  EXPECT_FALSE(app_.running_match);
}

// Stopping ends the run before its 20 games are played. The finished run stays in running_match,
// with its counts kept.
TEST_F(MatchDialog, StopEndsTheRunAndKeepsTheRecord) {
  app_.engines = {fake_entry("A"), fake_entry("B")};
  act(ActionCode::OpenMatch);
  setup()->tc = 0;
  setup()->rounds = 2;
  act(ActionCode::StartMatch);
  ASSERT_TRUE(app_.running_match);
  // After StopMatch the run finishes through the event pump, not at once, so the test pumps until
  // finished.
  act(ActionCode::StopMatch);
  ASSERT_TRUE(gui_test::pump(app_, waker_, [&] { return app_.running_match->finished; }, 20s));
  EXPECT_LT(app_.running_match->finished_count, 20u);
  act(ActionCode::StopMatch);  // a finished match stays as it is
  EXPECT_TRUE(app_.running_match);
}

// Squares are numbered from a1 = 0 along the ranks, so 12 is e2, 28 is e4, 4 is e1 and 60 is e8.
// The editor opens on the game's current position. An empty board is refused for its kings without
// touching the game. Applying a legal position replaces the game with a new one that starts from
// it.
TEST(EditorActions, ApplyStartsANewGameAndARefusalKeepsTheEditor) {
  App app{events::UiWaker{}};
  const auto act = [&](ActionCode code, int8_t argument = 0, uint8_t kind = 0, uint64_t payload = 0) {
    app::perform_action(app, Action{code, argument, kind, payload});
  };
  chess::play_move(app.game, {chess::NO_PROMOTION, 12, 28});  // e2e4
  act(ActionCode::OpenEditor);
  ASSERT_TRUE(app.editor);
  EXPECT_EQ(app.editor->side_to_move, chess::Color::Black);
  EXPECT_EQ(app.editor->board[28], (chess::Piece{chess::Color::White, chess::PieceKind::Pawn}));

  act(ActionCode::EditorClear);
  act(ActionCode::EditorApply);
  ASSERT_TRUE(app.editor);
  EXPECT_EQ(app.editor->message, chess::FenError::Kings);
  EXPECT_EQ(app.game.moves.size(), 1u) << "the game is untouched";

  // The argument picks the colour, 0 for White and 1 for Black, and the piece kind goes in the
  // action's kind field; argument 2 clears the selection.
  act(ActionCode::EditorPiece, 0, static_cast<uint8_t>(chess::PieceKind::King));
  app::editor_click(app, 4);
  EXPECT_FALSE(app.editor->message) << "an edit clears the refusal";
  act(ActionCode::EditorPiece, 1, static_cast<uint8_t>(chess::PieceKind::King));
  app::editor_click(app, 60);
  act(ActionCode::EditorPiece, 0, 9);  // no such kind: the choice stays
  EXPECT_EQ(app.editor->selected, (chess::Piece{chess::Color::Black, chess::PieceKind::King}));
  act(ActionCode::EditorPiece, 2);
  EXPECT_TRUE(app.editor->selected.empty());
  act(ActionCode::EditorApply);
  EXPECT_FALSE(app.editor);
  // The applied position keeps the editor's side to move, Black after 1. e4, and has no castling
  // rights.
  EXPECT_EQ(chess::fen_text(app.game.current()), "4k3/8/8/8/8/8/8/4K3 b - - 0 1");
  EXPECT_TRUE(app.game.moves.empty());

  act(ActionCode::OpenEditor);
  act(ActionCode::EditorStartPosition);
  act(ActionCode::EditorCancel);
  EXPECT_FALSE(app.editor);
  EXPECT_EQ(chess::fen_text(app.game.current()), "4k3/8/8/8/8/8/8/4K3 b - - 0 1") << "cancel changes nothing";
  act(ActionCode::EditorSide);  // editor closed: nothing
  EXPECT_FALSE(app.editor);
}

}  // namespace
