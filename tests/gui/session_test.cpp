// Engine sessions against the scripted fake engine: the generation protocol, what each request
// makes the engine do, failures and the replacement of a dead session, and analysis.
#include <gtest/gtest.h>

#include <filesystem>

#include "chess/fen.h"
#include "chess/san.h"
#include "engine/helpers.h"
#include "gui/app/actions.h"
#include "gui/app/game.h"
#include "gui/session/session.h"
#include "pump.h"
#include "support/temp_folder.h"

namespace {

using namespace std::chrono_literals;
using app::App;
using app::PlayerChoice;
using chess::Color;
using gui_test::CountingWaker;
using gui_test::pump;
using testing_engine::Transcript;

// Answers "go" once with e7e5, then with b8c6; each answer comes with one search report.
constexpr const char* BLACK_REPLIES =
    "uci => say id name Fake ; say uciok\n"
    "isready => say readyok\n"
    "once go* => say info depth 3 score cp 35 nps 1000 pv e7e5 g1f3 ; say bestmove e7e5\n"
    "go* => say info depth 4 score cp 20 pv b8c6 ; say bestmove b8c6\n";

// The transcript records every line the program is sent; tests read it back with wait_for and
// text.
settings::EngineEntry fake_entry(const std::string& script, const Transcript& t) {
  settings::EngineEntry e;
  e.name = "Fake";
  e.command = testing_engine::fake(script, &t);
  return e;
}

// Dereferences the parse, so text must be a legal move in the current position.
chess::Move san(const App& app, std::string_view text) { return *chess::parse_san(app.game.current(), text); }

// Counts non-overlapping occurrences by resuming each search just past the previous match.
size_t count_of(const std::string& text, const std::string& line) {
  size_t n = 0;
  for (size_t at = 0; (at = text.find(line, at)) != std::string::npos; at += line.size()) ++n;
  return n;
}

// waker is declared before app, so the app is built from a waker that already exists.
struct Fixture {
  CountingWaker waker;
  App app{waker.waker()};

  // The engine plays Black in a new untimed game, and the person opens with 1. e4.
  void engine_answers_e4(settings::EngineEntry entry) {
    app.engines = {std::move(entry)};
    app.players = {PlayerChoice::human(), PlayerChoice::engine_at(0)};
    app::start_new_game(app);
    app::play_game_move(app, san(app, "e4"), 0);
  }
};

// One process serves both replies. uci, the Hash option and ucinewgame go out once, and each turn
// sends the whole game as a position. Black's +35 becomes -35 from White's side. After Nf3 the
// "once" rule is spent, so the reply is b8c6.
TEST(Session, PlaysMovesWithOneStartAndOneNewGame) {
  Transcript t;
  Fixture f;
  App& app = f.app;
  settings::EngineEntry entry = fake_entry(BLACK_REPLIES, t);
  entry.options = {{"Hash", "32"}};
  f.engine_answers_e4(entry);
  ASSERT_TRUE(pump(app, f.waker, [&] { return app.game.moves.size() == 2; }));
  // Black's report, turned to White's side, and its line as numbered SAN.
  ASSERT_TRUE(app.side_info[1]);
  EXPECT_EQ(app.side_info[1]->score, (engine::Score{engine::Score::Cp, -35}));
  EXPECT_EQ(app.side_info[1]->pv_text, "1... e5 2. Nf3");
  EXPECT_EQ(app.side_info[1]->nps, 1000u);
  app::play_game_move(app, san(app, "Nf3"), 0);
  ASSERT_TRUE(pump(app, f.waker, [&] { return app.game.moves.size() == 4; }));
  EXPECT_EQ(app.pending_slot, 2);
  EXPECT_FALSE(app.game_end);

  // Both turns have been played by now, so the transcript already holds both requests and can be
  // compared whole.
  const std::string sent = t.wait_for("go movetime 2000\n");
  EXPECT_EQ(sent,
            "uci\nsetoption name Hash value 32\nisready\nucinewgame\nisready\n"
            "position startpos moves e2e4\ngo movetime 2000\n"
            "position startpos moves e2e4 e7e5 g1f3\ngo movetime 2000\n");
}

// The engine plays White from the start position. Untimed preset 0 becomes a fixed 2000 ms per
// move. Preset 3 sends both clocks at 300000 ms with 3000 ms increments. A 40-move period on
// preset 1 adds movestogo.
TEST(Session, LimitsFollowEachClockKind) {
  struct Row {
    uint64_t preset;
    uint32_t moves_per_period;
    const char* go;
  };
  const Row rows[] = {
      {0, 0, "go movetime 2000\n"},
      {3, 0, "go wtime 300000 btime 300000 winc 3000 binc 3000\n"},
      {1, 40, "go wtime 60000 btime 60000 movestogo 40\n"},
  };
  for (const Row& r : rows) {
    Transcript t;
    Fixture f;
    App& app = f.app;
    app.engines = {fake_entry("uci => say uciok\nisready => say readyok\n", t)};
    app.time_control = r.preset;
    app.players = {PlayerChoice::engine_at(0), PlayerChoice::human()};
    app::clocks_from_preset(app);
    // moves_left is set together with moves_per_period, so the first request already counts 40
    // moves to go.
    for (auto& c : app.clocks) {
      c.control.moves_per_period = r.moves_per_period;
      c.moves_left = r.moves_per_period;
    }
    app::start_engine_turn(app);
    EXPECT_TRUE(t.wait_for(r.go).ends_with(std::string("position startpos\n") + r.go)) << r.go;
  }
}

// Generations 1 to 5 are abandoned before any request is sent. Of the six requests queued, only
// the sixth reaches the engine: one go is written, and one BestMove carries generation 6.
TEST(Session, StaleRequestsAreSkippedAndNeverAnswered) {
  Transcript t;
  CountingWaker waker;
  auto channel = sys::make_channel<events::UiEvent>();
  session::SessionHandle handle = session::spawn_session(
      1, fake_entry("uci => say uciok\nisready => say readyok\ngo* => say bestmove e7e5\n", t), channel.sender,
      waker.waker());
  handle.abandon_up_to(5);
  chess::Game game = testing_engine::game_of({"e4"});
  for (uint64_t g = 1; g <= 6; ++g) ASSERT_TRUE(handle.send({{}, {}, game, {}, g, false}));
  auto event = channel.receiver.recv_until(testing_engine::in(10000));
  ASSERT_TRUE(event);
  auto* best = std::get_if<events::UiEvent::BestMove>(&event->value);
  ASSERT_TRUE(best);
  EXPECT_EQ(best->generation, 6u);
  EXPECT_EQ(best->slot, 1u);
  EXPECT_EQ(best->best.text, "e7e5");
  EXPECT_EQ(count_of(t.text(), "go"), 1u);
  // Skipped requests get no reply at all, not even a late one.
  EXPECT_FALSE(channel.receiver.recv_until(testing_engine::in(100)));
}

// Taking back the move abandons the search in progress. The session must send stop within one
// slice, and the bestmove that stop draws out is dropped rather than played.
TEST(Session, AbandonStopsTheSearchWithinASliceAndKeepsTheEngine) {
  Transcript t;
  Fixture f;
  App& app = f.app;
  // Thinks until told to stop, then names the move it would have played.
  f.engine_answers_e4(fake_entry("uci => say uciok\nisready => say readyok\nstop => say bestmove e7e5\n", t));
  ASSERT_TRUE(t.wait_for("go movetime 2000\n").ends_with("go movetime 2000\n"));
  const auto abandoned = std::chrono::steady_clock::now();
  app::take_back(app);
  ASSERT_TRUE(t.wait_for("stop\n").ends_with("stop\n"));
  // One slice is 40 ms; a loaded machine gets room.
  EXPECT_LT(std::chrono::steady_clock::now() - abandoned, 1000ms);
  // The pause gives the answer to stop time to arrive before draining, so any move it brought
  // would show in the check below.
  std::this_thread::sleep_for(100ms);
  app::drain_events(app);
  EXPECT_TRUE(app.game.moves.empty()) << "the stopped search's move is not played";
  // The next request is served by the same engine.
  app::play_game_move(app, san(app, "d4"), 0);
  ASSERT_TRUE(t.wait_for("go movetime 2000\n").ends_with("position startpos moves d2d4\ngo movetime 2000\n"));
  EXPECT_EQ(count_of(t.text(), "uci\n"), 1u);
}

// Here the app's session is only a channel the test holds, so requests pile up unread and their
// fields can be checked directly.
TEST(Session, NewGameSurvivesAnAbandonedRequestTheSessionNeverRead) {
  // The window holds the session's channel itself, so nothing reads the requests.
  App app{events::UiWaker{}};
  settings::EngineEntry e;
  e.name = "E";
  app.engines = {e};
  app.players = {PlayerChoice::engine_at(0), PlayerChoice::human()};
  auto requests = sys::make_channel<session::SessionRequest>();
  auto shared = std::make_shared<session::SessionShared>();
  app.sessions[0].emplace(requests.sender, shared);

  // A pasted position: a new game is started, abandoned, and the position asked for.
  app::set_game(app, chess::Game(*chess::parse_fen("4k3/8/8/8/8/8/8/4K2R w K - 0 1")));
  std::vector<session::SessionRequest> sent;
  while (auto r = requests.receiver.try_recv()) sent.push_back(std::move(*r));
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_TRUE(sent[0].new_game);
  // The session never recorded taking the first request's new game, so the request that replaces
  // it asks for the new game again.
  EXPECT_TRUE(sent[1].new_game) << "the abandoned request's new game is asked for again";

  // Once the session has begun that new game, abandoning its request asks for no other.
  shared->new_game_taken.store(sent[1].generation);
  app::cancel_pending_request(app);
  EXPECT_FALSE(app.new_game[0]);

  // The same for analysis.
  app.analysis_session.emplace(requests.sender, shared);
  app.analysis = app::Analysis{};
  app.analysis->engine = 0;
  app.analysis_new_game = true;
  // Two analysis requests, sent while no analysis new game has been taken, both carry new_game, as
  // move requests do.
  app::request_analysis(app);
  app::request_analysis(app);
  sent.clear();
  while (auto r = requests.receiver.try_recv()) sent.push_back(std::move(*r));
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_TRUE(sent[0].new_game);
  EXPECT_TRUE(sent[1].new_game);
}

// The program path names a file that does not exist yet, so the first request fails to start it.
// The second request, sent to the same dead session, brings no second error.
TEST(Session, StartFailureGivesOneErrorAndTheDeadSessionIsReplaced) {
  Transcript t;
  test_support::TempFolder folder("velmora-session");
  const std::string program = (folder.path() / "engine").string();
  settings::EngineEntry entry = fake_entry("uci => say uciok\nisready => say readyok\ngo* => say bestmove e2e4\n", t);
  entry.command.path = program;

  CountingWaker waker;
  auto channel = sys::make_channel<events::UiEvent>();
  std::optional<session::SessionHandle> handle;
  chess::Game game(chess::start_position());
  session::send_request(handle, 0, entry, channel.sender, waker.waker(), {{}, {}, game, {}, 1, true});
  handle->send({{}, {}, game, {}, 2, false});
  auto event = channel.receiver.recv_until(testing_engine::in(10000));
  ASSERT_TRUE(event);
  auto* error = std::get_if<events::UiEvent::EngineError>(&event->value);
  ASSERT_TRUE(error);
  EXPECT_TRUE(error->text.starts_with("could not start the engine: ")) << error->text;
  EXPECT_EQ(error->slot, 0u);
  EXPECT_FALSE(channel.receiver.recv_until(testing_engine::in(200))) << "exactly one error";

  // The program appears; the ended session is replaced once and the fresh engine starts a game.
  std::filesystem::create_symlink(FAKE_ENGINE_PATH, program);
  session::send_request(handle, 0, entry, channel.sender, waker.waker(), {{}, {}, game, {}, 3, false});
  event = channel.receiver.recv_until(testing_engine::in(10000));
  ASSERT_TRUE(event);
  auto* best = std::get_if<events::UiEvent::BestMove>(&event->value);
  ASSERT_TRUE(best);
  EXPECT_EQ(best->generation, 3u);
  EXPECT_EQ(count_of(t.text(), "ucinewgame\n"), 1u);
}

// The engine exits on go, which ends the game as a failure of Black's engine. The dead session is
// dropped and a new game is owed. The next turn therefore starts a second process, which again
// receives uci and ucinewgame.
TEST(Session, ErrorOfTheCurrentRequestEndsTheGameAndTheNextTurnStartsAFreshEngine) {
  Transcript t;
  Fixture f;
  App& app = f.app;
  f.engine_answers_e4(fake_entry("uci => say uciok\nisready => say readyok\ngo* => exit 3\n", t));
  ASSERT_TRUE(pump(app, f.waker, [&] { return app.game_end.has_value(); }));
  EXPECT_EQ(app.game_end->kind, app::GameEndKind::EngineFailure);
  EXPECT_EQ(app.game_end->side, Color::Black);
  EXPECT_EQ(app.game_end->text, "the engine exited unexpectedly");
  EXPECT_FALSE(app.sessions[1]);
  EXPECT_TRUE(app.new_game[1]);
  app::take_back(app);
  app::play_game_move(app, san(app, "e4"), 0);
  ASSERT_TRUE(pump(app, f.waker, [&] { return app.game_end.has_value(); }));
  EXPECT_EQ(count_of(t.text(), "uci\n"), 2u);
  EXPECT_EQ(count_of(t.text(), "ucinewgame\n"), 2u);
}

// NextLineCount pressed twice raises the count to three lines, sent as MultiPV 3. Reports arrive
// out of order, but lines are placed by their multipv index. With Black to move, cp 25 turns to
// -25 and mate 3 to -3 from White's side.
TEST(Session, AnalysisWithSeveralLines) {
  Transcript t;
  Fixture f;
  App& app = f.app;
  app.engines = {fake_entry(
      "uci => say uciok\nisready => say readyok\n"
      "go infinite => say info multipv 3 depth 5 score cp -40 pv g8f6 ; say info multipv 1 depth 5 score cp 25 pv e7e5 "
      "g1f3 ; say info multipv 2 depth 5 score mate 3 pv c7c5\n"
      "stop => say bestmove e7e5\n",
      t)};
  app::play_game_move(app, san(app, "e4"), 0);
  app::perform_action(app, {app::ActionCode::ToggleAnalysis});
  app::perform_action(app, {app::ActionCode::NextLineCount});
  app::perform_action(app, {app::ActionCode::NextLineCount});
  ASSERT_TRUE(pump(app, f.waker, [&] { return app.analysis->lines.size() == 3 && !app.analysis->lines[1].pv_text.empty(); }));
  const auto& lines = app.analysis->lines;
  // Black to move: scores turn to White's side.
  EXPECT_EQ(lines[0].pv_text, "1... e5 2. Nf3");
  EXPECT_EQ(lines[0].score, (engine::Score{engine::Score::Cp, -25}));
  EXPECT_EQ(lines[0].pv_moves.size(), 2u);
  EXPECT_EQ(lines[1].score, (engine::Score{engine::Score::Mate, -3}));
  EXPECT_EQ(lines[2].pv_text, "1... Nf6");
  const std::string sent = t.wait_for("go infinite\n");
  EXPECT_EQ(count_of(sent, "setoption name MultiPV value 3\nposition startpos moves e2e4\ngo infinite\n"), 1u)
      << sent;
  EXPECT_GE(count_of(sent, "ucinewgame\n"), 1u);
}

}  // namespace
