/*
 * Checks a tournament configuration and returns the first problem found as a message, or none when
 * it passes. Besides counts and names, it requires every engine to have some limit and, when
 * processors are listed, enough of them for the largest Threads option times the concurrency.
 */
#include "tournament/config.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "sys/number.h"
#include "sys/text.h"

namespace tournament {

namespace {

bool has_limit(const engine::EngineTimeControl& tc) {
  return tc.move_time_ms != 0 || tc.base_ms != 0 || tc.increment_ms != 0 || tc.nodes || tc.depth;
}

}  // namespace

uint64_t configured_threads(const std::vector<std::pair<std::string, std::string>>& options) {
  // The first option named Threads in any ASCII case decides; a value that does not parse counts
  // as 1.
  for (const auto& [name, value] : options)
    if (sys::equal_ascii_case(name, "Threads")) return sys::parse_u64(value).value_or(1);
  return 1;
}

std::optional<std::string> check_tournament_config(const TournamentConfig& config) {
  if (config.engines.size() < 2) return "at least two engines are required";
  for (size_t i = 0; i < config.engines.size(); ++i) {
    const TournamentEngine& e = config.engines[i];
    // Each engine is compared only with those before it, so the message names the later duplicate.
    for (size_t j = 0; j < i; ++j)
      if (config.engines[j].name == e.name) return fmt::format("engine names must be unique: {}", e.name);
    if (!has_limit(e.time_control)) return fmt::format("no time control, nodes or depth limit for engine {}", e.name);
  }
  if (config.rounds == 0 || config.games == 0 || config.concurrency == 0 || config.rating_interval == 0)
    return "rounds, games, concurrency and ratinginterval must be at least 1";
  if (config.opening_start == 0) return "the opening start index begins at 1";
  if (config.sprt && config.engines.size() != 2) return "SPRT needs exactly two engines";
  if (config.cpus) {
    uint64_t threads = 1;
    // With Threads 4 and concurrency 3, 12 processors are needed.
    for (const auto& e : config.engines) threads = std::max(threads, configured_threads(e.options));
    // Saturate: an absurd thread count must give the message, not a wrapped small number.
    const uint64_t needed =
        threads > UINT64_MAX / config.concurrency ? UINT64_MAX : threads * config.concurrency;
    if (config.cpus->size() < needed)
      return fmt::format("{} cpus are needed for {} concurrent games, {} given", needed, config.concurrency,
                         config.cpus->size());
  }
  return std::nullopt;
}

}  // namespace tournament
