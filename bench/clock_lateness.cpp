// How late clock answers arrive, as the match runner sees them: each engine plays GAMES games
// against itself from the start position under BASE_MS + INC_MS per side, kept as the runner keeps
// it (from the return of the "go" write to the arrival stamp of "bestmove"; no margin, a flag ends
// the game). Per engine: answers, flags and the largest overrun, the answer times, the delay of
// each answer beyond the time the engine itself reported for its search (its last "info ... time":
// what scheduling, pipes and the unreported end of the search add), and the answer times on a clock
// below 300 ms. Medians, 99th percentiles and maxima in milliseconds. The engines take turns game
// by game, so a busy machine weighs on all alike; bench/korvane_clock_lateness.sh adds the load.
// Usage: clock_lateness GAMES BASE_MS INC_MS ENGINE...
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/process.h"

namespace {

using engine::Instant;
using std::chrono::milliseconds;

constexpr int MAX_PLIES = 200;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "clock_lateness: %s\n", what.c_str());
  std::exit(1);
}

struct Answer {
  int64_t elapsed, reported, remaining;
};

struct Tally {
  std::vector<Answer> answers;
  std::vector<int64_t> overruns;
};

int64_t ms_between(Instant from, Instant to) {
  return std::chrono::duration_cast<milliseconds>(to - from).count();
}

// Reads lines until one starts with `prefix`; keeps the last "time" value of the info lines.
std::string wait_for(engine::EngineProcess& process, std::string_view prefix, int64_t& reported, Instant& arrival) {
  std::string last;
  for (;;) {
    auto line = process.lines.recv_until(Instant::clock::now() + std::chrono::seconds(60));
    if (!line) fail("no \"" + std::string(prefix) + "\" from the engine after: " + last);
    last = line->text;
    if (line->text.starts_with(prefix)) {
      arrival = line->time;
      return line->text;
    }
    if (const size_t at = line->text.find(" time "); line->text.starts_with("info") && at != std::string::npos)
      reported = std::strtoll(line->text.c_str() + at + 6, nullptr, 10);
  }
}

void play_game(const std::string& path, int64_t base, int64_t inc, Tally& tally) {
  auto process = engine::spawn_engine_process({.path = path, .args = {}, .dir = std::nullopt});
  if (!process) fail("cannot start " + path);
  int64_t reported = 0;
  Instant arrival;
  if (!engine::send_line(*process, "uci")) fail("write failed");
  wait_for(*process, "uciok", reported, arrival);
  if (!engine::send_lines(*process, {"setoption name Hash value 64", "ucinewgame", "isready"})) fail("write failed");
  wait_for(*process, "readyok", reported, arrival);
  int64_t remaining[2] = {base + inc, base + inc};
  std::string position = "position startpos";
  for (int ply = 0; ply < MAX_PLIES; ++ply) {
    const int side = ply % 2;
    const std::string go = "go wtime " + std::to_string(remaining[0]) + " btime " + std::to_string(remaining[1]) +
                           " winc " + std::to_string(inc) + " binc " + std::to_string(inc);
    if (!engine::send_lines(*process, {position, go})) fail("write failed");
    const Instant start = Instant::clock::now();
    reported = 0;
    const std::string answer = wait_for(*process, "bestmove", reported, arrival);
    const int64_t elapsed = ms_between(start, arrival);
    tally.answers.push_back({elapsed, reported, remaining[side]});
    remaining[side] -= elapsed;
    if (remaining[side] < 0) {
      tally.overruns.push_back(-remaining[side]);
      break;
    }
    remaining[side] += inc;
    const std::string move = answer.substr(std::min(answer.size(), size_t{9}), answer.find(' ', 9) - 9);
    if (move.empty() || move == "0000") break;
    position += ply == 0 ? " moves " : " ";
    position += move;
  }
  engine::send_line(*process, "quit");
  if (!engine::wait_for_exit(*process, milliseconds(5000))) engine::kill_engine(*process);
}

std::string summary(std::vector<int64_t> values) {
  if (values.empty()) return "-";
  std::sort(values.begin(), values.end());
  const size_t p99 = std::min(values.size() - 1, (values.size() * 99 + 99) / 100 - 1);
  return std::to_string(values[(values.size() - 1) / 2]) + " / " + std::to_string(values[p99]) + " / " +
         std::to_string(values.back());
}

template <typename F>
std::vector<int64_t> column(const Tally& t, F f) {
  std::vector<int64_t> out;
  for (const Answer& a : t.answers)
    if (auto v = f(a)) out.push_back(*v);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) fail("usage: clock_lateness GAMES BASE_MS INC_MS ENGINE...");
  const int games = std::atoi(argv[1]);
  const int64_t base = std::atoll(argv[2]), inc = std::atoll(argv[3]);
  std::vector<Tally> tallies(size_t(argc - 4));
  for (int g = 0; g < games; ++g)
    for (int e = 4; e < argc; ++e) play_game(argv[e], base, inc, tallies[size_t(e - 4)]);
  std::printf("%d games per engine at %lld+%lld ms (median / p99 / max ms):\n", games, (long long)base,
              (long long)inc);
  for (int e = 4; e < argc; ++e) {
    const Tally& t = tallies[size_t(e - 4)];
    const int64_t worst = t.overruns.empty() ? 0 : *std::max_element(t.overruns.begin(), t.overruns.end());
    std::printf("%s:\n  answers %zu, flags %zu, largest overrun %lld ms\n", argv[e], t.answers.size(),
                t.overruns.size(), (long long)worst);
    std::printf("  answer time                 %s\n",
                summary(column(t, [](const Answer& a) { return std::optional(a.elapsed); })).c_str());
    std::printf("  delay beyond reported       %s\n",
                summary(column(t, [](const Answer& a) { return std::optional(a.elapsed - a.reported); })).c_str());
    std::printf("  answer time, clock < 300 ms %s\n",
                summary(column(t, [](const Answer& a) {
                  return a.remaining < 300 ? std::optional(a.elapsed) : std::nullopt;
                })).c_str());
  }
}
