#pragma once
// Which game is played next: pairs, colours, rounds and the encounter that picks the opening.
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "tournament/config.h"

namespace tournament {

struct ScheduleState {
  size_t engine_count;
  size_t rounds;
  size_t games_per_encounter;
  size_t first_limit;
  size_t round = 1;
  size_t game_counter = 0;
  size_t encounter_counter = 0;
  size_t first_engine = 0;
  size_t second_engine = 1;
  size_t game_in_encounter = 0;
};

struct ScheduledGame {
  size_t number;
  size_t encounter;
  size_t round;
  size_t first_engine;
  size_t second_engine;
  size_t opening;
  size_t white;
  size_t black;
  friend bool operator==(const ScheduledGame&, const ScheduledGame&) = default;
};

// Called from every worker thread: it must be safe to call concurrently.
using StopCheck = std::function<bool()>;

ScheduleState new_schedule_state(const TournamentConfig& config);

// Hands out the next game; none once every round is played (and from then on).
std::optional<ScheduledGame> take_game(ScheduleState& state);

size_t pairs_per_round(size_t engine_count, TournamentKind kind);
size_t total_games(const TournamentConfig& config);
size_t worker_count(const TournamentConfig& config);

class Scheduler {
 public:
  Scheduler(std::shared_ptr<const TournamentConfig> config, StopCheck stop_check);

  const TournamentConfig& config() const { return *config_; }

  std::optional<ScheduledGame> next_game() {
    std::lock_guard lock(mutex_);
    return take_game(state_);
  }

  // The run's stop flag: set once by a worker or the runner, never cleared.
  void request_stop() { stop_.store(true); }
  // True when the run's flag is set or the host wants the run to end.
  bool stopped() const { return stop_.load() || (stop_check_ && stop_check_()); }
  bool stop_flag() const { return stop_.load(); }

 private:
  std::shared_ptr<const TournamentConfig> config_;
  StopCheck stop_check_;
  std::mutex mutex_;
  ScheduleState state_;
  std::atomic<bool> stop_{false};
};

}  // namespace tournament
