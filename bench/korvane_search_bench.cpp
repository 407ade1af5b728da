// Search speed with several threads, and how fast a search answers its time limit and "stop".
// Usage: korvane_search_bench_<build> threads N [milliseconds]   nodes per second of a timed search
//        korvane_search_bench_<build> latency [threads [stops]]  "go movetime 1000" (5 runs) and "stop"
//                                                                 delays (10 stops unless told)
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

#include "output.h"
#include "search.h"

namespace {

using namespace korvane;
using Clock = std::chrono::steady_clock;

// Watches the lines of one search: the last "info" line and when "bestmove" came.
struct Watch {
  std::mutex lock;
  std::condition_variable changed;
  std::string last_info;
  int infos = 0;
  std::optional<Clock::time_point> bestmove_at;

  Watch() {
    set_line_sink([this](std::string_view line) {
      std::lock_guard g(lock);
      if (line.starts_with("bestmove"))
        bestmove_at = Clock::now();
      else {
        last_info = line;
        ++infos;
      }
      changed.notify_all();
    });
  }
  ~Watch() { set_line_sink({}); }
};

uint64_t field(const std::string& line, const std::string& name) {
  const size_t at = line.find(" " + name + " ");
  return at == std::string::npos ? 0 : std::stoull(line.substr(at + name.size() + 2));
}

struct Handles {
  std::shared_ptr<TranspositionTable> tt = std::make_shared<TranspositionTable>(64);
  std::shared_ptr<SharedHistories> histories = std::make_shared<SharedHistories>();
  std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<HelperPool> helpers = std::make_shared<HelperPool>();
};

const EngineBoard& root() {
  static const EngineBoard board = EngineBoard::startpos();
  return board;
}

double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

int run_threads(size_t threads, uint64_t ms) {
  Handles h;
  const double cpu_before = cpu_seconds();
  Watch watch;
  SearchLimits limits;
  limits.movetime = ms + 30;
  NamedThread t = start_search_thread(limits, root(), {root().key}, h.tt, h.histories, h.stop, h.helpers, threads);
  t.join();
  const uint64_t nodes = field(watch.last_info, "nodes"), time = field(watch.last_info, "time");
  const double cpu = cpu_seconds() - cpu_before;
  // Nodes per processor second tell a busy machine apart from a search that scales badly.
  std::printf("threads %zu: %llu nodes in %llu ms, %llu nps (%.0f nodes per processor second)\n", threads,
              static_cast<unsigned long long>(nodes), static_cast<unsigned long long>(time),
              static_cast<unsigned long long>(time ? nodes * 1000 / time : 0), cpu > 0 ? nodes / cpu : 0.0);
  return 0;
}

long involuntary_switches() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_nivcsw;
}

// One delay: how long the answer took, and how often the system took a processor away from the
// engine's threads meanwhile (a busy machine shows there, not in the code).
struct Delay {
  double ms = 0;
  long preempted = 0;
};

std::string summary(std::vector<Delay> delays) {
  std::sort(delays.begin(), delays.end(), [](const Delay& a, const Delay& b) { return a.ms < b.ms; });
  char text[160];
  std::snprintf(text, sizeof text, "median %.2f ms, at most %.2f ms (%ld preemptions meanwhile)",
                delays[delays.size() / 2].ms, delays.back().ms, delays.back().preempted);
  return text;
}

int run_latency(size_t threads, int runs) {
  using Ms = std::chrono::duration<double, std::milli>;
  std::vector<Delay> movetimes, stops;
  for (int run = 0; run < runs; ++run) {
    Handles h;
    h.helpers->resize(threads > 1 ? threads - 1 : 0, *h.tt);  // as the engine does when Threads is set
    if (run < 5) {
      Watch watch;
      SearchLimits limits;
      limits.movetime = 1000;
      const long switches = involuntary_switches();
      const auto start = Clock::now();
      NamedThread t = start_search_thread(limits, root(), {root().key}, h.tt, h.histories, h.stop, h.helpers, threads);
      t.join();
      movetimes.push_back({Ms(*watch.bestmove_at - start).count(), involuntary_switches() - switches});
      h.tt->clear();
    }
    Watch watch;
    NamedThread t = start_search_thread(SearchLimits{}, root(), {root().key}, h.tt, h.histories, h.stop, h.helpers, threads);
    {
      // From the second iteration on: wait for a few completed depths and a little more.
      std::unique_lock g(watch.lock);
      watch.changed.wait(g, [&] { return watch.infos >= 4; });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50 + 37 * (run % 5)));
    const long switches = involuntary_switches();
    const auto stop_at = Clock::now();
    h.stop->store(true);
    h.helpers->stop();  // as the engine's "stop" does
    t.join();
    stops.push_back({Ms(*watch.bestmove_at - stop_at).count(), involuntary_switches() - switches});
  }
  std::printf("threads %zu: \"go movetime 1000\" answered: %s\n", threads, summary(movetimes).c_str());
  std::printf("threads %zu: \"stop\" answered: %s; %d stops\n", threads, summary(stops).c_str(), runs);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "threads" && argc > 2)
    return run_threads(std::strtoul(argv[2], nullptr, 10), argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 3000);
  if (mode == "latency")
    return run_latency(argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 1,
                       std::max(argc > 3 ? std::atoi(argv[3]) : 10, 1));
  std::fprintf(stderr, "usage: %s threads N [milliseconds] | latency [threads [stops]]\n", argv[0]);
  return 2;
}
