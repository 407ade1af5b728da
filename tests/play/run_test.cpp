// Whole runs: scripted engines, the fake engine program, and real engines from Debian.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "play/play.h"
#include "scripted_engine.h"
#include "support/temp_folder.h"
#include "support/wait.h"

namespace {

using play_test::crash;
using play_test::play;
using tournament::TournamentEvent;

// Interim results only after the last game.
tournament::TournamentConfig two_engines(uint64_t rounds, uint64_t games, uint64_t concurrency = 1) {
  tournament::TournamentConfig config = play_test::scripted_pair(rounds, games, concurrency);
  config.rating_interval = 1000;
  return config;
}

// Counts each kind of event as it arrives and keeps finish reasons and warning texts. The reporter
// captures this object, so the object must outlive the run.
struct Events {
  int started = 0, moves = 0, finished = 0, results = 0;
  std::vector<std::string> warnings;
  std::vector<std::string> reasons;
  tournament::Reporter reporter() {
    return [this](const TournamentEvent& event) {
      // visit calls the lambda with the event's active type, and each if constexpr keeps only the
      // branch for that type.
      std::visit(
          [this](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, TournamentEvent::GameStarted>) ++started;
            if constexpr (std::is_same_v<E, TournamentEvent::MoveMade>) ++moves;
            if constexpr (std::is_same_v<E, TournamentEvent::GameFinished>) {
              ++finished;
              reasons.push_back(e.finished.reason);
            }
            if constexpr (std::is_same_v<E, TournamentEvent::Results>) ++results;
            if constexpr (std::is_same_v<E, TournamentEvent::Warning>) warnings.emplace_back(e.text);
          },
          event.value);
    };
  }
};

class Run : public ::testing::Test {
 protected:
  static std::string read(const std::filesystem::path& p) { return test_support::read_file(p); }
  static size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    // The search restarts one place past each match, so overlapping matches are counted too.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
  test_support::TempFolder temp_{"velmora-play"};
  // temp_ is declared first, so it is built before this reference to its path is bound.
  const std::filesystem::path& folder_ = temp_.path();
};

TEST_F(Run, StartsOneWorkerPerGameUpToTheConcurrency) {
  // With 10 games, the worker count is the lesser of the concurrency and the games: 8 for 8, and
  // 10 for 16. Each worker starts both engines.
  for (const auto& [concurrency, workers] : {std::pair{8, 8}, std::pair{16, 10}}) {
    tournament::TournamentConfig config = two_engines(5, 2, concurrency);
    play_test::ScriptedStarter engines;
    // New games wait until every worker has started its engines, so none can take a second
    // game while another worker has not yet taken its first.
    const play_test::Script* scripts[] = {engines["W"].get(), engines["B"].get()};
    const int all_started = 2 * workers;
    for (const char* name : {"W", "B"}) {
      engines[name]->before_new_game = [&scripts, all_started] {
        test_support::wait_until([&] { return scripts[0]->starts + scripts[1]->starts >= all_started; });
      };
      // a2a5 is never a legal first move, so the engine playing White loses each game at once.
      for (int i = 0; i < 10; ++i) engines[name]->answers.push_back(play("a2a5"));
    }
    Events events;
    const tournament::RunSummary s = play::run_tournament(config, nullptr, events.reporter(), engines.starter());
    // Starts equal twice the workers only if no worker took a second game before every worker had
    // taken its first.
    EXPECT_EQ(engines["W"]->starts + engines["B"]->starts, 2 * workers) << concurrency;
    EXPECT_EQ(s.games_done, 10u);
    EXPECT_EQ(s.total, 10u);
    EXPECT_EQ(events.started, 10);
    EXPECT_EQ(events.finished, 10);
    // Only one Results event is sent, at the end, because the interval exceeds the game count.
    EXPECT_EQ(events.results, 1);
    EXPECT_FALSE(s.stopped_early);
    EXPECT_FALSE(s.first_error);
    // Every game: White moved illegally, so the first engine scored what Black scored.
    EXPECT_EQ(s.results.at({0, 1}).wins, 5u);
    EXPECT_EQ(s.results.at({0, 1}).pairs[2], 5u);
  }
}

TEST_F(Run, WritesEveryFinishedGameToThePgnFile) {
  tournament::TournamentConfig config = two_engines(2, 2, 2);
  config.pgn_out = (folder_ / "out.pgn").string();
  play_test::ScriptedStarter engines;
  // Each script reaches an answer no pawn can make, so all four games end by illegal move.
  engines["W"]->answers = {play("e2e4"), play("e2e5"), play("e2e4"), play("e2e5"), play("e2e5"), play("e2e5")};
  engines["B"]->answers = {play("e7e5"), play("e7e4"), play("e7e5"), play("e7e4"), play("e7e4"), play("e7e4")};
  Events events;
  const tournament::RunSummary s = play::run_tournament(config, nullptr, events.reporter(), engines.starter());
  EXPECT_EQ(s.games_done, 4u);
  const std::string text = read(*config.pgn_out);
  EXPECT_EQ(count(text, "[Event \"velmorun tournament\"]"), 4u) << text;
  EXPECT_EQ(count(text, "[Termination \"illegal move\"]"), 4u) << text;
  // The file ends with a blank line after the last game.
  EXPECT_TRUE(text.ends_with("\n\n")) << text;
}

TEST_F(Run, AStallWithoutRecoverFailsTheRunWithOneWarning) {
  tournament::TournamentConfig config = two_engines(4, 1);
  play_test::ScriptedStarter engines;
  // White crashes on its first request in game 1. With no recover option, the run stops after that
  // game. There is one warning, it also becomes first_error, and a crash is counted for engine 0
  // only.
  engines["W"]->answers = {crash()};
  Events events;
  const tournament::RunSummary s = play::run_tournament(config, nullptr, events.reporter(), engines.starter());
  const std::string warning = "Game 1 stalled / disconnected and no recover option set for engine, stopping tournament.";
  EXPECT_EQ(events.warnings, std::vector<std::string>{warning});
  EXPECT_EQ(s.first_error, warning);
  EXPECT_EQ(s.games_done, 1u);
  EXPECT_EQ(s.crashed, (std::vector<uint32_t>{1, 0}));
  EXPECT_TRUE(s.stopped_early);
}

TEST_F(Run, AHostStopEndsTheRunWithoutCountingTheInterruptedGame) {
  tournament::TournamentConfig config = two_engines(4, 1);
  play_test::ScriptedStarter engines;
  std::atomic<bool> stop = false;
  play_test::Answer stopping = play_test::stall();
  // The stall never answers, and raising stop during its search lets the host callback end the run
  // mid-game.
  stopping.on_search = [&stop] { stop = true; };
  engines["W"]->answers = {play("a2a5")};
  engines["B"]->answers = {stopping};  // White in game 2
  Events events;
  const tournament::RunSummary s =
      play::run_tournament(config, [&stop] { return stop.load(); }, events.reporter(), engines.starter());
  EXPECT_EQ(s.games_done, 1u);
  EXPECT_EQ(events.finished, 1);
  EXPECT_EQ(events.started, 2);
  EXPECT_EQ(events.results, 0);
  EXPECT_TRUE(s.stopped_early);
  EXPECT_FALSE(s.first_error);
}

TEST_F(Run, FailuresBeforeTheStartStartNothing) {
  play_test::ScriptedStarter engines;
  Events events;
  tournament::TournamentConfig config = two_engines(1, 1);
  // The missing folder makes the PGN file fail to open before any game starts, and the OS error
  // text is passed on.
  config.pgn_out = (folder_ / "missing" / "out.pgn").string();
  tournament::RunSummary s = play::run_tournament(config, nullptr, events.reporter(), engines.starter());
  EXPECT_EQ(s.first_error, *config.pgn_out + ": No such file or directory (os error 2)");
  EXPECT_TRUE(s.stopped_early);

  config = two_engines(1, 1);
  // A rating interval of 0 is refused by the same check that covers rounds, games and concurrency.
  config.rating_interval = 0;
  s = play::run_tournament(config, nullptr, events.reporter(), engines.starter());
  EXPECT_EQ(s.first_error, "rounds, games, concurrency and ratinginterval must be at least 1");
  EXPECT_TRUE(s.stopped_early);

  EXPECT_EQ(engines["W"]->starts + engines["B"]->starts, 0);
  // Both runs share events, so zero here means neither run started a game or warned.
  EXPECT_EQ(events.started + events.warnings.size(), 0u);
}

TEST_F(Run, PlaysTheFakeEngineProgram) {
  const auto fake = [](const std::string& moves) {
    tournament::TournamentEngine e;
    // The fake program gets its script as its one argument. The script is lines of "pattern => say
    // ..." that answer the uci and isready handshake and then the go commands.
    e.command = {FAKE_ENGINE_PATH,
                 {"uci => say id name fake ; say option name Hash type spin default 8 min 1 max 64 ; say uciok\n"
                  "isready => say readyok\n" +
                  moves},
                 std::nullopt};
    // A 10000 ms base with a 100 ms increment appears as TimeControl "10+0.1".
    e.time_control.base_ms = 10000;
    e.time_control.increment_ms = 100;
    return e;
  };
  tournament::TournamentConfig config = two_engines(1, 1);
  // The expected output shows each once rule answering the first go and the other rule answering
  // every later one. The moves are f3, e5, g4 and then Qh4 mate.
  config.engines = {fake("once go* => say info depth 1 score cp 5 ; say bestmove f2f3\ngo* => say bestmove g2g4\n"),
                    fake("once go* => say bestmove e7e5\ngo* => say info depth 3 score mate 1 ; say bestmove d8h4\n")};
  config.engines[0].name = "Fool";
  config.engines[1].name = "Scholar";
  config.pgn_out = (folder_ / "fake.pgn").string();
  Events events;
  const tournament::RunSummary s = play::run_tournament(config, nullptr, events.reporter());
  // gtest evaluates a streamed message only on failure, so first_error is dereferenced only when
  // it holds a value.
  EXPECT_FALSE(s.first_error) << *s.first_error;
  EXPECT_EQ(events.reasons, std::vector<std::string>{"Black mates"});
  // The Hash default of 8 shows as "8MB". The script offers no Threads option, which shows as
  // "NULL".
  EXPECT_EQ(s.hash_texts, (std::vector<std::string>{"8MB", "8MB"}));
  EXPECT_EQ(s.threads_texts, (std::vector<std::string>{"NULL", "NULL"}));
  const std::string text = read(*config.pgn_out);
  EXPECT_NE(text.find("[White \"Fool\"]"), std::string::npos) << text;
  EXPECT_NE(text.find("[TimeControl \"10+0.1\"]"), std::string::npos) << text;
  // Search info becomes move comments: cp 5 at depth 1 gives "+0.05/1", and mate 1 at depth 3
  // gives "+M1/3".
  EXPECT_NE(text.find("1. f3 {+0.05/1 "), std::string::npos) << text;
  EXPECT_NE(text.find("Qh4#\n{+M1/3 "), std::string::npos) << text;
  EXPECT_NE(text.find(", Black mates} 0-1\n\n"), std::string::npos) << text;
}

// Debian installs its engines in /usr/games, which is not on every PATH.
std::string find_program(const std::string& name) {
  // If PATH is unset, only /usr/games is searched.
  std::string path = getenv("PATH") ? getenv("PATH") : "";
  path += ":/usr/games";
  // The loop runs while start is at most the size, so the last entry is tried. min clamps npos to
  // the end, and colon > start skips empty entries.
  for (size_t start = 0; start <= path.size();) {
    const size_t colon = std::min(path.find(':', start), path.size());
    const std::string candidate = path.substr(start, colon - start) + "/" + name;
    if (colon > start && access(candidate.c_str(), X_OK) == 0) return candidate;
    start = colon + 1;
  }
  return {};
}

TEST_F(Run, PlaysRealEnginesConcurrently) {
  const std::string stockfish = find_program("stockfish");
  const std::string gnuchess = find_program("gnuchess");
  // A missing program fails the test rather than skipping it.
  ASSERT_FALSE(stockfish.empty()) << "stockfish is not installed (scripts/setup-deps installs it)";
  ASSERT_FALSE(gnuchess.empty()) << "gnuchess is not installed (scripts/setup-deps installs it)";
  tournament::TournamentConfig config = two_engines(1, 2, 2);
  // The first engine speaks UCI with Hash 16 and a depth limit of 2. The second speaks CECP with a
  // fixed time per move.
  config.engines[0] = {.name = "stockfish", .command = {stockfish, {}, std::nullopt}, .options = {{"Hash", "16"}}};
  config.engines[0].time_control.depth = 2;
  config.engines[1] = {.name = "gnuchess", .command = {gnuchess, {}, std::nullopt},
                       .protocol = engine::Protocol::Cecp};
  // GNU Chess thinks in whole seconds (and does not stop at a depth limit). On a loaded machine
  // it has taken six seconds for its one; the margin keeps time out of what this test is about.
  config.engines[1].time_control.move_time_ms = 1000;
  config.engines[1].time_control.margin_ms = 30000;
  // A cap of three moves per game makes both games end by adjudication.
  config.max_moves = 3;
  config.pgn_out = (folder_ / "real.pgn").string();
  Events events;
  const tournament::RunSummary s = play::run_tournament(config, nullptr, events.reporter());
  EXPECT_FALSE(s.first_error) << *s.first_error;
  EXPECT_EQ(s.games_done, 2u);
  EXPECT_EQ(s.hash_texts[0], "16MB");
  EXPECT_EQ(s.crashed, (std::vector<uint32_t>{0, 0}));
  // As with first_error, the reasons are read only if the check fails.
  EXPECT_EQ(s.timeouts, (std::vector<uint32_t>{0, 0})) << events.reasons[0] << " / " << events.reasons[1];
  const std::string text = read(*config.pgn_out);
  EXPECT_EQ(count(text, "[Event "), 2u) << text;
  // The second engine's per-move time shows as "1/move", once, because it has Black in one of the
  // two games.
  EXPECT_EQ(count(text, "[BlackTimeControl \"1/move\"]"), 1u) << text;
  EXPECT_EQ(count(text, "[Termination \"adjudication\"]"), 2u) << text;
}

}  // namespace
