/*
 * Exercises check_tournament_config, configured_threads and the game scheduler. Each config case
 * starts from two_engines, applies one change and expects either no message or the message of the
 * first failing check, so the cases also fix the order of the checks. Scheduler cases draw games
 * with take_game up to total_games and compare engine indices, round and encounter with the
 * expected sequence.
 */
#include "tournament/config.h"

#include <gtest/gtest.h>

#include "tournament/scheduler.h"

namespace tournament {
namespace {

// Builds an engine that passes every check on its own, with a command path and a 10-second base
// time, so each case fails only through what it changes.
TournamentEngine engine_named(std::string name) {
  TournamentEngine e;
  e.name = std::move(name);
  e.command.path = "korvane-base";
  e.time_control.base_ms = 10'000;
  return e;
}

TournamentConfig two_engines() {
  TournamentConfig c;
  c.engines = {engine_named("A"), engine_named("B")};
  return c;
}

TEST(CheckTournamentConfig, FirstFailingStepGivesItsMessage) {
  struct Case {
    const char* what;
    std::function<void(TournamentConfig&)> change;
    std::optional<std::string> message;
  } cases[] = {
      {"valid", [](TournamentConfig&) {}, std::nullopt},
      {"one engine, everything else wrong too",
       [](TournamentConfig& c) {
         // The engine count is checked first: this case also has zero rounds and a zero opening
         // start, yet only the engine message appears.
         c.engines.pop_back();
         c.rounds = 0;
         c.opening_start = 0;
       },
       "at least two engines are required"},
      {"names differ in case only", [](TournamentConfig& c) { c.engines[1].name = "a"; }, std::nullopt},
      {"duplicate name", [](TournamentConfig& c) { c.engines[1].name = "A"; }, "engine names must be unique: A"},
      {"duplicate name, first without limit",
       [](TournamentConfig& c) {
         // The expected messages match one pass over the engines in order, each engine's name
         // checked before its limit. Engine A's missing limit is reported before the later
         // duplicate, while for engine B the duplicate comes first.
         c.engines[1].name = "A";
         c.engines[0].time_control = {};
       },
       "no time control, nodes or depth limit for engine A"},
      {"duplicate name, second without limit",
       [](TournamentConfig& c) {
         c.engines[1].name = "A";
         c.engines[1].time_control = {};
       },
       "engine names must be unique: A"},
      {"no limit", [](TournamentConfig& c) { c.engines[1].time_control = {}; },
       "no time control, nodes or depth limit for engine B"},
      {"depth only", [](TournamentConfig& c) { c.engines[1].time_control = {.depth = 5}; }, std::nullopt},
      {"nodes only", [](TournamentConfig& c) { c.engines[1].time_control = {.nodes = 1000}; }, std::nullopt},
      {"increment only", [](TournamentConfig& c) { c.engines[1].time_control = {.increment_ms = 100}; },
       std::nullopt},
      {"move time only", [](TournamentConfig& c) { c.engines[1].time_control = {.move_time_ms = 100}; },
       std::nullopt},
      {"rating interval 0",
       [](TournamentConfig& c) {
         // The counts are checked before the opening start, since this case breaks both and gets
         // the counts message.
         c.rating_interval = 0;
         c.opening_start = 0;
       },
       "rounds, games, concurrency and ratinginterval must be at least 1"},
      {"games 0", [](TournamentConfig& c) { c.games = 0; },
       "rounds, games, concurrency and ratinginterval must be at least 1"},
      {"opening start 0", [](TournamentConfig& c) { c.opening_start = 0; }, "the opening start index begins at 1"},
      {"SPRT with three engines",
       [](TournamentConfig& c) {
         c.engines.push_back(engine_named("C"));
         c.sprt = SprtConfig{0, 5, -2.94, 2.94, EloModel::Normalized};
       },
       "SPRT needs exactly two engines"},
      {"cpus short",
       [](TournamentConfig& c) {
         // Needed cpus are concurrency times the largest Threads value, with option names matched
         // regardless of case: 2 games × max(4, 2) = 8, one more than the seven given.
         c.concurrency = 2;
         c.cpus = std::vector<uint32_t>(7, 0);
         c.engines[0].options = {{"Hash", "16"}, {"Threads", "4"}};
         c.engines[1].options = {{"THREADS", "2"}};
       },
       "8 cpus are needed for 2 concurrent games, 7 given"},
      {"cpus enough",
       [](TournamentConfig& c) {
         c.concurrency = 2;
         c.cpus = std::vector<uint32_t>(8, 0);
         c.engines[0].options = {{"threads", "+4"}};
       },
       std::nullopt},
      {"unreadable and zero thread counts count as one and zero",
       [](TournamentConfig& c) {
         // An unreadable Threads value counts as 1 and zero as 0, so 3 games × max(1, 0) = 3
         // against the 2 given.
         c.concurrency = 3;
         c.cpus = std::vector<uint32_t>(2, 0);
         c.engines[0].options = {{"Threads", "many"}};
         c.engines[1].options = {{"Threads", "0"}};
       },
       "3 cpus are needed for 3 concurrent games, 2 given"},
      {"empty cpu list",
       [](TournamentConfig& c) { c.cpus = std::vector<uint32_t>{}; },
       "1 cpus are needed for 1 concurrent games, 0 given"},
  };
  for (const auto& c : cases) {
    TournamentConfig config = two_engines();
    c.change(config);
    EXPECT_EQ(check_tournament_config(config), c.message) << c.what;
  }
}

// Only the first option named Threads, regardless of case, is read. A leading plus is accepted, an
// empty value falls back to 1 instead of reaching the later 3, and a name with a trailing space
// does not match.
TEST(ConfiguredThreads, ReadsOnlyTheFirstThreadsOption) {
  EXPECT_EQ(configured_threads({}), 1u);
  EXPECT_EQ(configured_threads({{"Threads", "0"}}), 0u);
  EXPECT_EQ(configured_threads({{"tHrEaDs", "+12"}, {"Threads", "3"}}), 12u);
  EXPECT_EQ(configured_threads({{"Threads", ""}, {"Threads", "3"}}), 1u);
  EXPECT_EQ(configured_threads({{"Threads ", "3"}}), 1u);
}

// Round robin plays pairs in index order, with each pair's games alternating colours. A gauntlet
// pairs engine 0 with each other engine and swaps colours from one encounter to the next, even
// when games is 1. The encounter counter runs on across rounds, and each game's opening index
// equals its encounter.
TEST(Scheduler, HandsOutGamesInTheGlobalOrder) {
  struct Expected {
    size_t white, black, round, encounter;
  };
  struct Case {
    size_t engines;
    TournamentKind kind;
    size_t rounds, games;
    std::vector<Expected> sequence;
  } cases[] = {
      {2, TournamentKind::RoundRobin, 2, 2, {{0, 1, 1, 0}, {1, 0, 1, 0}, {0, 1, 2, 1}, {1, 0, 2, 1}}},
      {3, TournamentKind::RoundRobin, 1, 2,
       {{0, 1, 1, 0}, {1, 0, 1, 0}, {0, 2, 1, 1}, {2, 0, 1, 1}, {1, 2, 1, 2}, {2, 1, 1, 2}}},
      {4, TournamentKind::Gauntlet, 1, 1, {{0, 1, 1, 0}, {2, 0, 1, 1}, {0, 3, 1, 2}}},
      {3, TournamentKind::Gauntlet, 2, 1, {{0, 1, 1, 0}, {2, 0, 1, 1}, {0, 1, 2, 2}, {2, 0, 2, 3}}},
  };
  for (const auto& c : cases) {
    TournamentConfig config;
    for (size_t i = 0; i < c.engines; ++i) config.engines.push_back(engine_named(std::string(1, char('A' + i))));
    config.kind = c.kind;
    config.rounds = c.rounds;
    config.games = c.games;
    EXPECT_EQ(total_games(config), c.sequence.size());
    ScheduleState state = new_schedule_state(config);
    for (size_t i = 0; i < c.sequence.size(); ++i) {
      const auto game = take_game(state);
      ASSERT_TRUE(game);
      const Expected& e = c.sequence[i];
      EXPECT_EQ(game->number, i + 1);
      EXPECT_EQ(game->white, e.white) << "game " << i + 1;
      EXPECT_EQ(game->black, e.black) << "game " << i + 1;
      EXPECT_EQ(game->round, e.round) << "game " << i + 1;
      EXPECT_EQ(game->encounter, e.encounter) << "game " << i + 1;
      EXPECT_EQ(game->opening, e.encounter);
      EXPECT_EQ(std::min(game->white, game->black), game->first_engine);
    }
    // Once the schedule is exhausted, further take_game calls return nothing and leave both
    // counters unchanged.
    const ScheduleState exhausted = state;
    EXPECT_FALSE(take_game(state));
    EXPECT_FALSE(take_game(state));
    EXPECT_EQ(state.game_counter, exhausted.game_counter);
    EXPECT_EQ(state.encounter_counter, exhausted.encounter_counter);
  }
}

TEST(Scheduler, WorkersAndStopFlag) {
  TournamentConfig config = two_engines();
  config.rounds = 3;
  config.games = 2;
  config.concurrency = 16;
  // Workers are capped by the game count: 3 rounds × 2 games = 6, so concurrency 16 gives 6
  // workers and concurrency 4 gives 4.
  EXPECT_EQ(worker_count(config), 6u);
  config.concurrency = 4;
  EXPECT_EQ(worker_count(config), 4u);

  bool host_wants_stop = false;
  Scheduler scheduler(std::make_shared<const TournamentConfig>(config), [&] { return host_wants_stop; });
  // stopped follows the host callback, while stop_flag reflects only request_stop. Neither one
  // keeps next_game from handing out game 1 here.
  EXPECT_FALSE(scheduler.stopped());
  host_wants_stop = true;
  EXPECT_TRUE(scheduler.stopped());
  EXPECT_FALSE(scheduler.stop_flag());
  scheduler.request_stop();
  EXPECT_TRUE(scheduler.stop_flag());
  EXPECT_EQ(scheduler.next_game()->number, 1u);
}

}  // namespace
}  // namespace tournament
