// Sessions, detection and a match with real engines: Debian's stockfish (UCI) and gnuchess
// (CECP), and a short match of the two builds of our own engine through start_match.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "chess/movegen.h"
#include "engine/helpers.h"
#include "gui/app/game.h"
#include "gui/matchrun/matchrun.h"
#include "gui/session/probe.h"
#include "pump.h"

namespace {

using namespace std::chrono_literals;
using app::App;
using app::PlayerChoice;
using gui_test::CountingWaker;
using gui_test::pump;

// Debian installs both engines in /usr/games, which is not on every PATH.
std::string find_program(const std::string& name) {
  for (const char* folder : {"/usr/games/", "/usr/bin/", "/usr/local/bin/", "/usr/local/games/"}) {
    const std::string candidate = folder + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

settings::EngineEntry entry_for(const std::string& name, engine::EngineCommand command, engine::Protocol protocol) {
  settings::EngineEntry e;
  e.name = name;
  e.command = std::move(command);
  e.protocol = protocol;
  return e;
}

// A person plays the first legal move whenever it is their turn; the engine answers `moves` times.
void play_against(App& app, const CountingWaker& waker, chess::Color engine_side, int moves) {
  for (int i = 0; i < moves; ++i) {
    if (app.game.current().side_to_move != engine_side) {
      app::play_game_move(app, chess::legal_moves(app.game.current())[0], 0);
    }
    ASSERT_TRUE(pump(app, waker, [&] { return app.game.current().side_to_move != engine_side || app.game_end; }, 30s));
    ASSERT_FALSE(app.game_end) << app.game_end->text;
  }
}

TEST(RealEngineSession, StockfishPlaysBlack) {
  const std::string program = find_program("stockfish");
  ASSERT_FALSE(program.empty()) << "stockfish is not installed (scripts/setup-deps installs it)";
  CountingWaker waker;
  App app{waker.waker()};
  app.engines = {entry_for("Stockfish", {program, {}, std::nullopt}, engine::Protocol::Uci)};
  app.engines[0].options = {{"Threads", "1"}};
  app.players = {PlayerChoice::human(), PlayerChoice::engine_at(0)};
  app::start_new_game(app);
  // Time is not what this is about.
  app.clocks[1].control.nodes = 20000;
  play_against(app, waker, chess::Color::Black, 3);
  EXPECT_EQ(app.game.moves.size(), 6u);
  ASSERT_TRUE(app.side_info[1]);
  EXPECT_TRUE(app.side_info[1]->score);
  EXPECT_FALSE(app.side_info[1]->pv_text.empty());
}

TEST(RealEngineSession, GnuChessPlaysWhiteFromAnInstalledPositionWithItsClock) {
  const std::string program = find_program("gnuchess");
  ASSERT_FALSE(program.empty()) << "gnuchess is not installed (scripts/setup-deps installs it)";
  testing_engine::Transcript t;
  // tee keeps a copy of every command.
  engine::EngineCommand command{"sh", {"-c", "tee -a \"$1\" | exec \"$0\"", program, t.path()}, std::nullopt};
  CountingWaker waker;
  App app{waker.waker()};
  app.engines = {entry_for("GNU Chess", command, engine::Protocol::Cecp)};
  app.players = {PlayerChoice::engine_at(0), PlayerChoice::human()};
  app::clocks_from_preset(app);
  // As at a start with "--fen" or an applied editor position: the first request is abandoned at once.
  app::set_game(app, chess::Game(chess::start_position()));
  play_against(app, waker, chess::Color::White, 2);
  const std::string sent = t.wait_for("go\n");
  const size_t clock = sent.find("st 2\n");
  ASSERT_NE(clock, std::string::npos) << sent;
  EXPECT_LT(clock, sent.find("go\n")) << sent;
}

TEST(RealEngineDetection, StockfishAndGnuChess) {
  struct Row {
    const char* program;
    const char* name_start;
    engine::Protocol protocol;
  };
  for (const Row& r : {Row{"stockfish", "Stockfish", engine::Protocol::Uci}, Row{"gnuchess", "GNU Chess", engine::Protocol::Cecp}}) {
    const std::string program = find_program(r.program);
    ASSERT_FALSE(program.empty()) << r.program << " is not installed";
    const auto answer = session::detect_engine_answer(program);
    const auto* found = std::get_if<events::UiEvent::EngineDetected::Found>(&answer.result);
    ASSERT_TRUE(found) << std::get<std::string>(answer.result);
    EXPECT_TRUE(found->name.starts_with(r.name_start)) << found->name;
    EXPECT_EQ(found->protocol, r.protocol);
  }
}

// A program that answers neither protocol: the UCI attempt's time-out is the answer.
TEST(RealEngineDetection, SilentProgramGivesTheUciTimeout) {
  const auto answer = session::detect_engine_answer("/bin/cat");
  ASSERT_TRUE(std::holds_alternative<std::string>(answer.result));
  EXPECT_EQ(std::get<std::string>(answer.result), "the engine did not send 'uciok' in time");
}

std::vector<int> korvane_children() {
  std::vector<int> pids;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    if (entry.path().filename().string().find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string content((std::istreambuf_iterator<char>(stat)), {});
    const size_t open = content.find('('), close = content.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    int ppid = 0;
    char state = 0;
    if (std::sscanf(content.c_str() + close + 1, " %c %d", &state, &ppid) != 2 || ppid != getpid() || state == 'Z') continue;
    if (content.substr(open + 1, close - open - 1).starts_with("korvane")) pids.push_back(std::stoi(entry.path().filename()));
  }
  return pids;
}

TEST(RealEngineMatch, KorvaneBuildsPlayAShortMatch) {
  if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2 here";
  CountingWaker waker;
  App app{waker.waker()};
  app.engines = {entry_for("Korvane AVX2", {KORVANE_AVX2_PATH, {}, std::nullopt}, engine::Protocol::Uci),
                 entry_for("Korvane Base", {KORVANE_BASE_PATH, {}, std::nullopt}, engine::Protocol::Uci)};
  settings::MatchSettings choice;
  choice.first = 0;
  choice.second = 1;
  choice.tc = 0;      // 1+0.01
  choice.rounds = 0;  // one round: two games
  choice.concurrency = 2;
  // The run reports to its own channel here; every event is counted, then drained by the window.
  auto run = sys::make_channel<events::UiEvent>();
  auto match = matchrun::start_match(choice, app.engines, run.sender, waker.waker());
  ASSERT_TRUE(match) << match.error();
  app.running_match = std::move(*match);
  std::map<size_t, size_t> kinds;
  std::map<uint64_t, int> started, finished;
  std::vector<size_t> order;
  const bool done = pump(app, waker, [&] {
    while (auto e = run.receiver.try_recv()) {
      const auto& m = std::get<events::UiEvent::Match>(e->value).event;
      ++kinds[m.value.index()];
      order.push_back(m.value.index());
      if (const auto* g = std::get_if<events::MatchEvent::GameStarted>(&m.value)) ++started[g->number];
      if (const auto* g = std::get_if<events::MatchEvent::GameFinished>(&m.value)) ++finished[g->number];
      app.event_sender.send(std::move(*e));
    }
    app::drain_events(app);
    return app.running_match->finished;
  }, 120s);
  ASSERT_TRUE(done);
  EXPECT_EQ(started, (std::map<uint64_t, int>{{1, 1}, {2, 1}}));
  EXPECT_EQ(finished, (std::map<uint64_t, int>{{1, 1}, {2, 1}}));
  EXPECT_GE(kinds[3], 1u) << "results";
  EXPECT_EQ(kinds[5], 1u) << "one end";
  ASSERT_GE(order.size(), 2u);
  EXPECT_EQ(order.back(), 5u);
  EXPECT_EQ(order[order.size() - 2], 3u) << "the results follow the last game";
  EXPECT_EQ(app.running_match->finished_count, 2u);
  EXPECT_EQ(app.running_match->finished_games.size(), 2u);
  EXPECT_FALSE(app.running_match->final_text) << *app.running_match->final_text;
  EXPECT_TRUE(app.running_match->results.starts_with("Results of Korvane AVX2 vs Korvane Base"));
  for (int i = 0; i < 300 && !korvane_children().empty(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(korvane_children().empty());
}

}  // namespace
