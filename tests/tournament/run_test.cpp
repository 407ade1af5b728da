/*
 * Drives RunRecorder directly with hand-made WorkerMessage values and checks what it counts, what
 * it reports and when it stops the run. Harness wires a shared TournamentConfig, a Scheduler whose
 * stop flag the recorder sets, and a Reporter whose callback records each TournamentEvent into
 * seen. Its finish() builds the GameFinished message a worker would send for a game number of the
 * two-engine schedule. Tests read recorder.summary() during the run or recorder.finish() at its
 * end, and the PgnFile fixture adds a real PGN output in a temporary folder.
 */
#include "tournament/run.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "chess/fen.h"
#include "support/temp_folder.h"

namespace tournament {
namespace {

using chess::GameResult;

// Two engines with a one-second base clock; the rounds and the games per encounter are the test's
// to choose.
TournamentConfig two_engines(uint64_t rounds, uint64_t games) {
  TournamentConfig config;
  for (const char* name : {"A", "B"}) {
    TournamentEngine e;
    e.name = name;
    e.time_control.base_ms = 1000;
    config.engines.push_back(e);
  }
  config.rounds = rounds;
  config.games = games;
  return config;
}

// What the reporter saw, in order.
struct Seen {
  char kind;  // 'S'tarted, 'M'ove, 'F'inished, 'R'esults, 'W'arning
  // The total for S, the summary's games_done for R, the event's number for M, else 0.
  uint64_t games_done = 0;
  std::string text;
};

// Members are built in declaration order, not in the order of the initialiser list: seen exists
// before reporter's callback can push into it, and recorder, built last, receives config,
// scheduler and reporter, so they must be constructed first.
struct Harness {
  explicit Harness(TournamentConfig c, std::optional<PgnOutput> pgn = std::nullopt)
      : config(std::make_shared<const TournamentConfig>(std::move(c))),
        scheduler(config, nullptr),
        reporter([this](const TournamentEvent& event) {
          std::visit(
              [this](const auto& e) {
                using E = std::decay_t<decltype(e)>;
                if constexpr (std::is_same_v<E, TournamentEvent::GameFinished>)
                  seen.push_back({'F', 0, std::to_string(e.game.number)});
                else if constexpr (std::is_same_v<E, TournamentEvent::Results>)
                  seen.push_back({'R', e.summary.games_done, {}});
                else if constexpr (std::is_same_v<E, TournamentEvent::Warning>)
                  seen.push_back({'W', 0, std::string(e.text)});
                else if constexpr (std::is_same_v<E, TournamentEvent::GameStarted>)
                  seen.push_back({'S', e.total, std::to_string(e.game.number)});
                else
                  seen.push_back({'M', e.number, {}});
              },
              event.value);
        }),
        recorder(*config, scheduler, reporter, std::move(pgn)) {}

  // A finished game of the two-engine schedule: encounter from the game number.
  void finish(size_t number, GameResult result, Termination termination = Termination::Normal) {
    // Game numbers start at 1, g / games gives the encounter, and engine 0 has White on even g.
    // For games = 2, game 3 gives g = 2, encounter 1 with A as White, and game 4 is the same
    // encounter with B as White.
    const size_t g = number - 1;
    const size_t encounter = g / config->games;
    ScheduledGame game{number, encounter, 1, 0, 1, encounter, g % 2 == 0 ? 0u : 1u, g % 2 == 0 ? 1u : 0u};
    // The game is the start position with no moves; only the result, the termination and the
    // reason text matter here.
    auto f = std::make_unique<FinishedGame>(
        FinishedGame{chess::Game(chess::start_position()), {}, "reason", result, termination});
    recorder.handle({WorkerMessage::GameFinished{1, 0, std::move(f), game, {}, {}}});
  }

  // The games_done of each Results event, in order: when interim and final reports came.
  std::vector<uint64_t> results_at() const {
    std::vector<uint64_t> at;
    for (const Seen& s : seen)
      if (s.kind == 'R') at.push_back(s.games_done);
    return at;
  }

  std::shared_ptr<const TournamentConfig> config;
  Scheduler scheduler;
  std::vector<Seen> seen;
  Reporter reporter;
  RunRecorder recorder;
};

TEST(RunRecorder, CountsPairsFromTheFirstEnginesSideWhateverTheOrderOfArrival) {
  Harness h(two_engines(4, 2));
  // Encounter 0: A wins with White and draws with Black (1.5 points).
  h.finish(2, GameResult::Draw);
  h.finish(1, GameResult::WhiteWins);
  // Encounter 1: A loses with White, wins with Black (a win and a loss).
  h.finish(3, GameResult::BlackWins);
  h.finish(4, GameResult::BlackWins);
  // Encounter 2 half done.
  h.finish(5, GameResult::WhiteWins);
  // Only completed encounters enter the counts: game 5 is in games_done but not in wins, and waits
  // in pending_pairs as encounter 2 with A's 1.0 point so far. The two completed pairs each add
  // one to a different pair slot.
  const RunSummary& s = h.recorder.summary();
  const stats::ResultCounts& c = s.results.at({0, 1});
  EXPECT_EQ(c.wins, 2u);
  EXPECT_EQ(c.losses, 1u);
  EXPECT_EQ(c.draws, 1u);
  EXPECT_EQ(c.pairs, (std::array<uint32_t, 6>{0, 1, 1, 0, 0, 0}));
  EXPECT_EQ(s.games_done, 5u);
  EXPECT_EQ(s.pending_pairs, (std::map<size_t, double>{{2, 1.0}}));
}

TEST(RunRecorder, InterimResultsFollowTheEncounterNumberNotTheCountOfCompletedPairs) {
  TournamentConfig config = two_engines(4, 2);
  config.rating_interval = 2;
  Harness h(std::move(config));
  // Expected reports: at six games done when encounter 3 completes, then at eight when the
  // encounter that completes last is also the interval's turn, given once, not twice.
  h.finish(1, GameResult::WhiteWins);
  h.finish(2, GameResult::Draw);  // encounter 0 complete: 1 is not a multiple of 2
  h.finish(5, GameResult::Draw);
  h.finish(6, GameResult::Draw);  // encounter 2: 3
  h.finish(7, GameResult::Draw);
  h.finish(8, GameResult::Draw);  // encounter 3: 4, results although only three pairs are complete
  h.finish(3, GameResult::Draw);
  h.finish(4, GameResult::Draw);  // encounter 1: 2, and the last game: one report
  EXPECT_EQ(h.results_at(), (std::vector<uint64_t>{6, 8}));
}

TEST(RunRecorder, InterimResultsEveryIntervalOfGamesAndAfterTheLast) {
  TournamentConfig config = two_engines(25, 1);
  config.rating_interval = 10;
  Harness h(std::move(config));
  for (size_t n = 1; n <= 25; ++n) h.finish(n, GameResult::Draw);
  // Single games report every ten and once more at the end, since the 25th is not a multiple of
  // ten but is the last.
  EXPECT_EQ(h.results_at(), (std::vector<uint64_t>{10, 20, 25}));

  // With two games per encounter and the default interval, a report follows each completed pair
  // here.
  Harness pairs(two_engines(3, 2));
  for (size_t n = 1; n <= 6; ++n) pairs.finish(n, GameResult::Draw);
  EXPECT_EQ(pairs.results_at(), (std::vector<uint64_t>{2, 4, 6}));
}

TEST(RunRecorder, InterruptedGamesAreDroppedUnseen) {
  Harness h(two_engines(1, 2));
  // An unterminated game sends no event and counts nowhere, and finish() still marks the run as
  // stopped early.
  h.finish(1, GameResult::Unknown, Termination::Unterminated);
  EXPECT_TRUE(h.seen.empty());
  RunSummary s = h.recorder.finish();
  EXPECT_EQ(s.games_done, 0u);
  EXPECT_TRUE(s.results.empty());
  EXPECT_TRUE(s.stopped_early);
}

TEST(RunRecorder, SprtDecisionStopsTheRunOnce) {
  TournamentConfig config = two_engines(1000, 1);
  config.rating_interval = 1000;
  config.sprt = stats::SprtConfig{0, 5, -2.9444389791664403, 2.9444389791664403, stats::EloModel::Normalized};
  Harness h(std::move(config));
  size_t n = 0;
  // Loops until the recorder sets the stop flag on an SPRT decision; 500 games bounds the loop if
  // it never does.
  while (!h.scheduler.stop_flag() && n < 500) {
    ++n;
    // The first engine wins three games in four.
    h.finish(n, n % 4 == 0 ? GameResult::Draw : (n % 2 == 1 ? GameResult::WhiteWins : GameResult::BlackWins));
  }
  ASSERT_TRUE(h.scheduler.stop_flag());
  EXPECT_EQ(h.recorder.summary().decision, stats::SprtDecision::AcceptH1);
  // The rating interval of 1000 is never reached, so the only report is the one at the decision.
  EXPECT_EQ(h.results_at(), std::vector<uint64_t>{n});
  // Games still running when the test decided are counted, but decide nothing more.
  h.finish(n + 1, GameResult::WhiteWins);
  EXPECT_EQ(h.results_at(), std::vector<uint64_t>{n});
  RunSummary s = h.recorder.finish();
  // An SPRT decision ends the run normally: not stopped early and with no error.
  EXPECT_FALSE(s.stopped_early);
  EXPECT_FALSE(s.first_error);
}

TEST(RunRecorder, OneWarningForSeveralStallsAndTheRunFails) {
  Harness h(two_engines(1, 4));
  h.finish(1, GameResult::BlackWins, Termination::Abandoned);  // White (A) stalled
  h.finish(2, GameResult::BlackWins, Termination::Abandoned);  // White (B) stalled
  h.finish(3, GameResult::WhiteWins, Termination::TimeForfeit);
  // Two stalled games produce one warning, naming the first game, and that warning becomes the
  // run's first_error.
  const std::string warning =
      "Game 1 stalled / disconnected and no recover option set for engine, stopping tournament.";
  std::vector<std::string> warnings;
  for (const Seen& s : h.seen)
    if (s.kind == 'W') warnings.push_back(s.text);
  EXPECT_EQ(warnings, std::vector<std::string>{warning});
  EXPECT_TRUE(h.scheduler.stop_flag());
  RunSummary s = h.recorder.finish();
  // Counts are per engine: each abandoned game charges a crash to the side that lost it, the time
  // forfeit charges a timeout to B, who lost game 3, and all three games count as done.
  EXPECT_EQ(s.crashed, (std::vector<uint32_t>{1, 1}));
  EXPECT_EQ(s.timeouts, (std::vector<uint32_t>{0, 1}));  // game 3: A had White and won on time
  EXPECT_EQ(s.first_error, warning);
  EXPECT_EQ(s.games_done, 3u);
  EXPECT_TRUE(s.stopped_early);
}

TEST(RunRecorder, WithRecoverAnAbandonedGameIsJustALoss) {
  TournamentConfig config = two_engines(1, 1);
  config.recover = true;
  Harness h(std::move(config));
  // White wins after Black's engine is abandoned: with recover set, B is charged a crash, A scores
  // a win and the run goes on.
  h.finish(1, GameResult::WhiteWins, Termination::Abandoned);
  EXPECT_FALSE(h.scheduler.stop_flag());
  RunSummary s = h.recorder.finish();
  EXPECT_EQ(s.crashed, (std::vector<uint32_t>{0, 1}));
  EXPECT_EQ(s.results.at({0, 1}).wins, 1u);
  EXPECT_FALSE(s.first_error);
  EXPECT_FALSE(s.stopped_early);
}

TEST(RunRecorder, KeepsTheFirstErrorAndTheLatestEngineTexts) {
  Harness h(two_engines(1, 1));
  // Both messages carry 1 and only the second entry changes: the later message replaces the
  // earlier, and the other engine stays NULL.
  h.recorder.handle({WorkerMessage::EngineTexts{"1t", "16MB", 1}});
  h.recorder.handle({WorkerMessage::EngineTexts{"2t", "32MB", 1}});
  // Errors after the first stay out of first_error.
  h.recorder.handle({WorkerMessage::Error{"engine B: first"}});
  h.recorder.handle({WorkerMessage::Error{"engine A: second"}});
  RunSummary s = h.recorder.finish();
  EXPECT_EQ(s.threads_texts, (std::vector<std::string>{"NULL", "2t"}));
  EXPECT_EQ(s.hash_texts, (std::vector<std::string>{"NULL", "32MB"}));
  EXPECT_EQ(s.first_error, "engine B: first");
}

class PgnFile : public ::testing::Test {
 protected:
  static std::string read(const std::filesystem::path& p) { return test_support::read_file(p); }
  test_support::TempFolder temp_{"velmora-run"};
  // temp_ is declared before folder_, so the reference binds to a folder that already exists.
  const std::filesystem::path& folder_ = temp_.path();
};

TEST_F(PgnFile, GamesAreAppendedWholeAfterWhatTheFileHeld) {
  const std::filesystem::path path = folder_ / "games.pgn";
  // The file already holds a line; opening for PGN output must keep it and append after it.
  std::ofstream(path) << "kept\n";
  auto out = PgnOutput::open(path.string());
  ASSERT_TRUE(out) << out.error();
  Harness h(two_engines(1, 2), std::move(*out));
  h.finish(1, GameResult::WhiteWins);
  h.finish(2, GameResult::Draw);
  const std::string text = read(path);
  // Each game starts with its Event tag and ends with the reason comment, the result and a blank
  // line, so games follow one another whole.
  ASSERT_TRUE(text.starts_with("kept\n[Event \"velmorun tournament\"]\n")) << text;
  EXPECT_NE(text.find("[Round \"1\"]"), std::string::npos);
  EXPECT_NE(text.find("{reason} 1-0\n\n[Event"), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with("{reason} 1/2-1/2\n\n")) << text;
}

TEST_F(PgnFile, OpenFailureNamesThePathAndTheSystemError) {
  const std::string path = (folder_ / "missing" / "games.pgn").string();
  auto out = PgnOutput::open(path);
  ASSERT_FALSE(out);
  // The error is the path, the system message and the errno number.
  EXPECT_EQ(out.error(), path + ": No such file or directory (os error 2)");
}

TEST_F(PgnFile, AFailedWriteIsAWarningAndTheRunGoesOn) {
  // /dev/full opens but every write to it fails with no space left, which drives the failure path
  // without filling a disk.
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  auto out = PgnOutput::open("/dev/full");
  ASSERT_TRUE(out) << out.error();
  Harness h(two_engines(1, 1), std::move(*out));
  h.finish(1, GameResult::WhiteWins);
  // The write warning comes before the GameFinished event, and the game still counts as done.
  ASSERT_EQ(h.seen.size(), 3u);
  EXPECT_EQ(h.seen[0].kind, 'W');
  EXPECT_EQ(h.seen[0].text, "could not write the PGN file: No space left on device (os error 28)");
  EXPECT_EQ(h.seen[1].kind, 'F');
  EXPECT_EQ(h.recorder.summary().games_done, 1u);
}

}  // namespace
}  // namespace tournament
