// Sessions, detection and a match with real engines: Debian's stockfish (UCI) and gnuchess
// (CECP), and a short match of the two builds of our own engine through start_match.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include <fmt/format.h>

#include "chess/movegen.h"
#include "engine/helpers.h"
#include "gui/app/actions.h"
#include "gui/app/game.h"
#include "gui/matchrun/matchrun.h"
#include "gui/session/probe.h"
#include "pump.h"
#include "stats/stats.h"
#include "tournament/results.h"

namespace {

using namespace std::chrono_literals;
using app::App;
using app::PlayerChoice;
using gui_test::CountingWaker;
using gui_test::pump;

// Debian installs both engines in /usr/games, which is not on every PATH.
std::string find_program(const std::string& name) {
  // Returns the first candidate that access(X_OK) accepts, or an empty string, which the tests
  // treat as the engine not being installed.
  for (const char* folder : {"/usr/games/", "/usr/bin/", "/usr/local/bin/", "/usr/local/games/"}) {
    const std::string candidate = folder + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

// Only the name, command and protocol are set; every other field of the entry keeps its default.
settings::EngineEntry entry_for(const std::string& name, engine::EngineCommand command, engine::Protocol protocol) {
  settings::EngineEntry e;
  e.name = name;
  e.command = std::move(command);
  e.protocol = protocol;
  return e;
}

// A person plays the first legal move whenever it is their turn; the engine answers `moves` times.
void play_against(App& app, const CountingWaker& waker, chess::Color engine_side, int moves) {
  // Each pass first plays the person's move if it is their turn, then pumps until the engine has
  // replied or the game has ended. With the engine as Black, three passes give six moves; with it
  // as White, the first pass only waits for its opening move.
  for (int i = 0; i < moves; ++i) {
    if (app.game.current().side_to_move != engine_side) {
      app::play_game_move(app, chess::legal_moves(app.game.current())[0], 0);
    }
    ASSERT_TRUE(pump(app, waker, [&] { return app.game.current().side_to_move != engine_side || app.game_end; }, 30s));
    // A game end fails the test here, because the game must still be running after the planned
    // moves; the message shows why it ended.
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
  // Index 1 is the engine's side, Black; its report must have carried a score and a principal
  // variation.
  ASSERT_TRUE(app.side_info[1]);
  EXPECT_TRUE(app.side_info[1]->score);
  EXPECT_FALSE(app.side_info[1]->pv_text.empty());
}

TEST(RealEngineSession, GnuChessPlaysWhiteFromAnInstalledPositionWithItsClock) {
  const std::string program = find_program("gnuchess");
  ASSERT_FALSE(program.empty()) << "gnuchess is not installed (scripts/setup-deps installs it)";
  // In the sh -c wrapper below, $0 is the engine program and $1 the transcript path: tee appends
  // everything sent to the file and passes it on to the engine's input.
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
  // wait_for returns the text sent up to the first 'go'. Because find locates the first 'go', the
  // 'st 2' time command must come before the very first search request.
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
  // Each program must report its own protocol, and its name must start with the expected prefix.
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
  // cat echoes what it reads but never sends 'uciok', so the answer is the UCI attempt's time-out
  // text.
  const auto answer = session::detect_engine_answer("/bin/cat");
  ASSERT_TRUE(std::holds_alternative<std::string>(answer.result));
  EXPECT_EQ(std::get<std::string>(answer.result), "the engine did not send 'uciok' in time");
}

// Children of this process whose command name starts with one of the prefixes.
std::vector<int> engine_children(std::initializer_list<std::string_view> prefixes) {
  std::vector<int> pids;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    if (entry.path().filename().string().find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string content((std::istreambuf_iterator<char>(stat)), {});
    // The command name sits in parentheses and may itself contain ')', so the last ')' ends it.
    // Example: '1234 (a (b)) S 999 ...' gives the name 'a (b)', state S and parent 999.
    const size_t open = content.find('('), close = content.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    int ppid = 0;
    char state = 0;
    // Processes with another parent are skipped, and so are zombies, which have exited but have
    // not yet been reaped.
    if (std::sscanf(content.c_str() + close + 1, " %c %d", &state, &ppid) != 2 || ppid != getpid() || state == 'Z') continue;
    const std::string name = content.substr(open + 1, close - open - 1);
    for (std::string_view prefix : prefixes)
      if (name.starts_with(prefix)) pids.push_back(std::stoi(entry.path().filename()));
  }
  return pids;
}

std::vector<int> korvane_children() { return engine_children({"korvane"}); }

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
  // The run gets the same waker as the window, so each event it sends wakes pump.
  auto match = matchrun::start_match(choice, app.engines, run.sender, waker.waker());
  ASSERT_TRUE(match) << match.error();
  app.running_match = std::move(*match);
  std::map<size_t, size_t> kinds;
  // Counts the start and finish events for each game number; each game must report each event
  // exactly once.
  std::map<uint64_t, int> started, finished;
  std::vector<size_t> order;
  const bool done = pump(app, waker, [&] {
    // Empties the run's channel on every check. m refers into *e, so counting has to finish before
    // the event is moved on to the window's channel, and draining right after lets the window
    // handle it in the same pass.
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
  // One round gives games 1 and 2, and each is started and finished once.
  EXPECT_EQ(started, (std::map<uint64_t, int>{{1, 1}, {2, 1}}));
  EXPECT_EQ(finished, (std::map<uint64_t, int>{{1, 1}, {2, 1}}));
  EXPECT_GE(kinds[3], 1u) << "results";
  EXPECT_EQ(kinds[5], 1u) << "one end";
  ASSERT_GE(order.size(), 2u);
  // The last event must be the single end event, with a results event just before it.
  EXPECT_EQ(order.back(), 5u);
  EXPECT_EQ(order[order.size() - 2], 3u) << "the results follow the last game";
  EXPECT_EQ(app.running_match->finished_count, 2u);
  EXPECT_EQ(app.running_match->finished_games.size(), 2u);
  EXPECT_FALSE(app.running_match->final_text) << *app.running_match->final_text;
  EXPECT_TRUE(app.running_match->results.starts_with("Results of Korvane AVX2 vs Korvane Base"));
  // Polls until no engine child is left, so a process still running after the run is over fails
  // the test.
  EXPECT_TRUE(test_support::wait_until([] { return korvane_children().empty(); }));
}


// Returns the value of the first tag with that name, or an empty string when there is none.
std::string tag_value(const pgn::PgnGame& game, std::string_view name) {
  for (const auto& t : game.tags)
    if (t.name == name) return t.value;
  return {};
}

// Our engine against Debian's stockfish, started the way the match dialog starts it: ten games,
// two at once, with an SPRT. The live report must agree with the finished games' results.
TEST(RealEngineMatch, KorvaneAgainstStockfishFromTheMatchDialog) {
  if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2 here";
  const std::string stockfish = find_program("stockfish");
  ASSERT_FALSE(stockfish.empty()) << "stockfish is not installed (scripts/setup-deps installs it)";
  CountingWaker waker;
  App app{waker.waker()};
  app.engines = {entry_for("Korvane", {KORVANE_AVX2_PATH, {}, std::nullopt}, engine::Protocol::Uci),
                 entry_for("Stockfish", {stockfish, {}, std::nullopt}, engine::Protocol::Uci)};
  const auto act = [&](app::ActionCode code, int8_t argument = 0) { app::perform_action(app, {code, argument}); };
  act(app::ActionCode::OpenMatch);
  // OpenMatch must have left a MatchSetup dialog open, since std::get throws otherwise; its
  // settings are edited in place before StartMatch.
  auto& choice = std::get<dialog::MatchSetup>(*app.dialog).settings;
  choice.tc = 1;           // 2+0.02: room for a busy machine
  choice.rounds = 1;       // five rounds, ten games
  choice.concurrency = 2;
  act(app::ActionCode::NextMatchChoice, 5);  // SPRT [0, 5]
  ASSERT_EQ(choice.sprt, 1u);
  act(app::ActionCode::StartMatch);
  ASSERT_TRUE(app.running_match) << app.status.value_or("");
  const bool done = pump(app, waker, [&] { return app.running_match->finished; }, 300s);
  ASSERT_TRUE(done) << "the match did not end in time";
  const matchrun::RunningMatch& m = *app.running_match;
  EXPECT_FALSE(m.final_text) << *m.final_text;
  // The full count of ten is required only for outcome 2; for any other outcome the test checks
  // only that every finished game was kept.
  if (m.outcome == 2) {
    EXPECT_EQ(m.finished_count, 10u);
  }
  ASSERT_EQ(m.finished_games.size(), m.finished_count);

  // The counts, from Korvane's side, and the game pairs by round.
  stats::ResultCounts counts;
  std::map<std::string, std::vector<double>> rounds;
  for (const auto& g : m.finished_games) {
    ASSERT_LT(g.result, 3) << "every game has a result";
    const bool korvane_white = g.white == "Korvane";
    // Points are counted from the first engine's side, and result 2 is a draw. Otherwise that
    // engine scores 1 when 'result 0' matches it playing White. Example: result 1 with it as Black
    // gives (false == false), so 1.0.
    const double points = g.result == 2 ? 0.5 : ((g.result == 0) == korvane_white ? 1.0 : 0.0);
    (points == 1 ? counts.wins : points == 0 ? counts.losses : counts.draws) += 1;
    rounds[tag_value(g.game, "Round")].push_back(points);
  }
  for (const auto& [round, points] : rounds) {
    ASSERT_EQ(points.size(), 2u) << "round " << round;
    const double sum = points[0] + points[1];
    // Pentanomial bins by pair score: 2 goes to bin 0, 1.5 to 1, 0.5 to 4 and 0 to 5. A sum of 1
    // goes to bin 3 for two draws (0.5 + 0.5) and to bin 2 for a win and a loss.
    const size_t bin = sum == 2 ? 0 : sum == 1.5 ? 1 : sum == 0.5 ? 4 : sum == 0 ? 5 : points[0] == 0.5 ? 3 : 2;
    ++counts.pairs[bin];
  }
  const auto number = tournament::number_text;
  const stats::EloEstimate elo = stats::pentanomial_statistics(counts);
  // Uses the same bounds as the SPRT [0, 5] chosen in the dialog, on the normalised Elo model.
  const stats::SprtConfig sprt{0, 5, -2.9444389791664403, 2.9444389791664403, stats::EloModel::Normalized};
  const double llr = stats::sprt_llr(sprt, counts, true);
  const auto has_line = [&](const std::string& line) {
    EXPECT_NE(m.results.find(line), std::string::npos) << "missing: " << line << "\nin:\n" << m.results;
  };
  // Each line is rebuilt from the finished games and must appear verbatim in the live report; the
  // Games line is cut after its last comma, so later fields on it are not pinned.
  has_line(fmt::format("Games: {}, Wins: {}, Losses: {}, Draws: {},", m.finished_count, counts.wins, counts.losses,
                       counts.draws));
  has_line(fmt::format("Elo: {} +/- {}, nElo: {} +/- {}\n", number(elo.elo), number(elo.elo_error), number(elo.nelo),
                       number(elo.nelo_error)));
  // Ptnml lists pair counts from 0 points up to 2, so the bins are read in reverse, with both
  // kinds of 1-point pair added together.
  has_line(fmt::format("Ptnml(0-2): [{}, {}, {}, {}, {}]", counts.pairs[5], counts.pairs[4],
                       counts.pairs[2] + counts.pairs[3], counts.pairs[1], counts.pairs[0]));
  has_line(fmt::format("LLR: {} (", number(llr)));
  ASSERT_TRUE(m.sprt_progress);
  // Progress is the LLR divided by the bound it heads toward, with its sign kept: an LLR of
  // -1.4722 against the lower bound of -2.9444 gives -0.5.
  EXPECT_DOUBLE_EQ(*m.sprt_progress, llr >= 0 ? llr / sprt.upper : -llr / sprt.lower);

  RecordProperty("results", m.results);
  // Every engine has ended once the run has.
  EXPECT_TRUE(test_support::wait_until([] { return engine_children({"korvane", "stockfish"}).empty(); }));
}

}  // namespace
