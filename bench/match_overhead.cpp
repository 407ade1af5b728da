// What the match runner costs: plays a few hundred games between two instant-answering engines
// at several concurrencies and reports games per second and the runner's own processor time
// (this process, engine children excluded) per game and per 100 plies.
// Usage: match_overhead ENGINE [games] [concurrency ...]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "play/play.h"

namespace {

struct Cpu {
  double user, system;
};

// This process only: every thread of the runner, none of the engine children.
Cpu cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  return {seconds(usage.ru_utime), seconds(usage.ru_stime)};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: match_overhead ENGINE [games] [concurrency ...]\n");
    return 2;
  }
  const std::string engine_path = argv[1];
  const uint64_t games = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 400;
  std::vector<uint64_t> levels;
  for (int i = 3; i < argc; ++i) levels.push_back(std::strtoull(argv[i], nullptr, 10));
  if (levels.empty()) {
    const uint64_t cores = std::max(1u, std::thread::hardware_concurrency());
    for (uint64_t c = 1; c <= cores; c *= 2) levels.push_back(c);
  }

  fmt::print("{:>11} {:>7} {:>9} {:>9} {:>12} {:>16} {:>13}\n", "concurrency", "games", "plies", "games/s",
             "cpu ms/game", "cpu ms/100 plies", "of it system");
  for (uint64_t concurrency : levels) {
    tournament::TournamentConfig config;
    for (const char* name : {"instant-1", "instant-2"}) {
      tournament::TournamentEngine e;
      e.name = name;
      e.command.path = engine_path;
      e.time_control.base_ms = 60000;
      e.time_control.increment_ms = 600;
      config.engines.push_back(e);
    }
    config.games = 2;
    config.rounds = (games + 1) / 2;
    config.concurrency = concurrency;
    config.max_moves = 50;  // random play: cap every game at 100 plies
    config.rating_interval = 10;
    config.pgn_out = "/dev/null";
    uint64_t plies = 0;
    const tournament::Reporter reporter = [&plies](const tournament::TournamentEvent& event) {
      if (auto f = std::get_if<tournament::TournamentEvent::GameFinished>(&event.value)) plies += f->finished.plies.size();
    };
    const Cpu cpu_before = cpu_seconds();
    const auto wall_before = std::chrono::steady_clock::now();
    const tournament::RunSummary summary = play::run_tournament(config, nullptr, reporter);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_before).count();
    const Cpu cpu_after = cpu_seconds();
    const double system = cpu_after.system - cpu_before.system;
    const double cpu = cpu_after.user - cpu_before.user + system;
    if (summary.first_error) {
      std::fprintf(stderr, "match_overhead: %s\n", summary.first_error->c_str());
      return 1;
    }
    const double done = double(summary.games_done);
    fmt::print("{:>11} {:>7} {:>9} {:>9.1f} {:>12.3f} {:>16.3f} {:>12.0f}%\n", concurrency, summary.games_done,
               plies, done / wall, cpu * 1000 / done, cpu * 1000 / double(plies) * 100, system / cpu * 100);
  }
  return 0;
}
