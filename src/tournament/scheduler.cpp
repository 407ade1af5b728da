/*
 * Produces the tournament schedule one game at a time. new_schedule_state seeds a ScheduleState
 * from the configuration. take_game hands out games in order, stepping through the games of an
 * encounter, then engine pairs, then rounds, and returns none once the rounds are used up. Round
 * robin pairs each engine with every higher-indexed one; gauntlet pairs only engine 0 with the
 * rest. total_games and worker_count derive the run's size with saturating products.
 */
#include "tournament/scheduler.h"

#include <algorithm>
#include <limits>

namespace tournament {

namespace {

size_t saturating_multiply(size_t a, size_t b) {
  // An overflowing product is clamped to the largest size_t.
  if (a != 0 && b > std::numeric_limits<size_t>::max() / a) return std::numeric_limits<size_t>::max();
  return a * b;
}

}  // namespace

ScheduleState new_schedule_state(const TournamentConfig& config) {
  const size_t n = config.engines.size();
  ScheduleState s{};
  s.engine_count = n;
  s.rounds = config.rounds;
  s.games_per_encounter = config.games;
  // A round ends when first_engine reaches this limit: n - 1 for round robin, 1 for gauntlet.
  s.first_limit = config.kind == TournamentKind::RoundRobin ? (n == 0 ? 0 : n - 1) : 1;
  return s;
}

std::optional<ScheduledGame> take_game(ScheduleState& s) {
  if (s.round > s.rounds) return std::nullopt;
  const size_t g = s.game_counter++;
  // Colours alternate by the global game counter, not by the position within an encounter.
  const bool first_is_white = g % 2 == 0;
  ScheduledGame game{g + 1,
                     s.encounter_counter,
                     s.round,
                     s.first_engine,
                     s.second_engine,
                     s.encounter_counter,
                     first_is_white ? s.first_engine : s.second_engine,
                     first_is_white ? s.second_engine : s.first_engine};
  if (++s.game_in_encounter >= s.games_per_encounter) {
    s.game_in_encounter = 0;
    ++s.encounter_counter;
    // With three engines in round robin, the order is (0,1), (0,2), (1,2). After that,
    // first_engine becomes 2, which reaches the limit, so the next round starts at (0,1).
    if (++s.second_engine >= s.engine_count) {
      ++s.first_engine;
      s.second_engine = s.first_engine + 1;
    }
    if (s.first_engine >= s.first_limit) {
      ++s.round;
      s.first_engine = 0;
      s.second_engine = 1;
    }
  }
  return game;
}

size_t pairs_per_round(size_t n, TournamentKind kind) {
  if (n < 2) return 0;
  // Round robin has n(n-1)/2 pairs per round; a gauntlet has n - 1.
  return kind == TournamentKind::RoundRobin ? n * (n - 1) / 2 : n - 1;
}

size_t total_games(const TournamentConfig& config) {
  return saturating_multiply(saturating_multiply(config.rounds, config.games),
                             pairs_per_round(config.engines.size(), config.kind));
}

size_t worker_count(const TournamentConfig& config) {
  return std::min<size_t>(std::max<size_t>(total_games(config), 1), config.concurrency);
}

Scheduler::Scheduler(std::shared_ptr<const TournamentConfig> config, StopCheck stop_check)
    : config_(std::move(config)), stop_check_(std::move(stop_check)), state_(new_schedule_state(*config_)) {}

}  // namespace tournament
