// A flood of search information must not slow the window: an engine prints "info" lines as fast
// as it can through an engine session into the window's event drain. Reports the window thread's
// processor time per 1,000 events (drain work only) and the delay from the engine's "bestmove"
// to the move played on the board by the drain (median and 90th percentile).
// Usage: session_flood FLOOD_ENGINE [searches] [info lines per search]
#include <time.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "gui/app/drain.h"
#include "gui/app/game.h"

namespace {

double thread_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

int64_t last_stamp(const std::filesystem::path& file) {
  std::ifstream in(file);
  int64_t stamp = 0;
  for (int64_t v; in >> v;) stamp = v;
  return stamp;
}

struct Wakes {
  std::mutex mutex;
  std::condition_variable cv;
  uint64_t count = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: session_flood FLOOD_ENGINE [searches] [info lines per search]\n");
    return 2;
  }
  const int searches = argc > 2 ? std::atoi(argv[2]) : 100;
  const int lines = argc > 3 ? std::atoi(argv[3]) : 1000;
  const std::filesystem::path stamps =
      std::filesystem::temp_directory_path() / ("velmora-flood-" + std::to_string(getpid()) + ".txt");
  std::filesystem::remove(stamps);

  auto wakes = std::make_shared<Wakes>();
  app::App app{events::UiWaker([wakes] {
    {
      std::lock_guard lock(wakes->mutex);
      ++wakes->count;
    }
    wakes->cv.notify_one();
  })};
  settings::EngineEntry flood;
  flood.name = "Flood";
  flood.command = {argv[1], {std::to_string(lines), stamps.string()}, std::nullopt};
  app.engines = {flood};
  app.players = {app::PlayerChoice::engine_at(0), app::PlayerChoice::human()};

  double drain_ms = 0;
  uint64_t drains = 0;
  std::vector<double> delays_ms;
  for (int s = 0; s < searches; ++s) {
    app::start_new_game(app);
    uint64_t seen = 0;
    while (app.game.moves.empty()) {
      {
        std::unique_lock lock(wakes->mutex);
        wakes->cv.wait_for(lock, std::chrono::seconds(30), [&] { return wakes->count > seen; });
        seen = wakes->count;
      }
      const double before = thread_cpu_ms();
      app::drain_events(app);
      drain_ms += thread_cpu_ms() - before;
      ++drains;
      if (app.game_end) {
        std::fprintf(stderr, "the engine failed: %s\n", app.game_end->text.c_str());
        return 1;
      }
    }
    const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
    delays_ms.push_back(double(now - last_stamp(stamps)) / 1e6);
  }
  std::filesystem::remove(stamps);
  const uint64_t events = wakes->count;
  std::sort(delays_ms.begin(), delays_ms.end());
  std::printf("searches %d, info lines %d each, events %llu, drains %llu\n", searches, lines,
              static_cast<unsigned long long>(events), static_cast<unsigned long long>(drains));
  std::printf("window thread CPU per 1,000 events: %.3f ms\n", drain_ms / double(events) * 1000);
  std::printf("bestmove to drained move: median %.3f ms, 90th percentile %.3f ms\n", delays_ms[delays_ms.size() / 2],
              delays_ms[delays_ms.size() * 9 / 10]);
  return 0;
}
