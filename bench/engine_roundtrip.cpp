// The least a move can cost the match runner: round trips of "position startpos" + "go" to an
// instant engine through the engine-control layer (a reader thread per engine hands each line to
// the owner over a channel), with no game, clock or record around them. For comparison the same
// round trips with the owner reading the pipe itself and no reader thread. Reports this process's
// processor time (engine child excluded) per 100 round trips: one round trip per ply of a game.
// Usage: engine_roundtrip ENGINE [round trips]
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/process.h"

// Handed to posix_spawn below so the engine started by direct() gets this process's environment.
extern char** environ;

namespace {

// User plus system time of this process, all its threads included (so the reader thread counts),
// but not the engine child, which RUSAGE_SELF leaves out.
double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Turns totals into rates. For example, 40000 trips with 2.0 s of processor time gives 2.0 * 1000
// / 40000 * 100 = 5 ms per 100 trips.
void report(const char* how, long trips, double cpu, double wall) {
  std::printf("%-34s %9.0f trips/s %8.3f ms cpu per 100 trips\n", how, double(trips) / wall,
              cpu * 1000.0 / double(trips) * 100.0);
}

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "engine_roundtrip: %s\n", what.c_str());
  std::exit(1);
}

// Both runs send these same two lines on every trip, so only the way the lines travel differs
// between them.
constexpr std::string_view POSITION = "position startpos moves e2e4 e7e5 g1f3 b8c6";
constexpr std::string_view GO = "go wtime 60000 btime 60000 winc 600 binc 600";

void through_channel(const std::string& path, long trips) {
  auto process = engine::spawn_engine_process({.path = path, .args = {}, .dir = std::nullopt});
  if (!process) fail("cannot start " + path);
  // Drops every line until one starts with the prefix; a 10 second wait for any single line ends
  // the whole program.
  const auto wait_for = [&](std::string_view prefix) {
    for (;;) {
      auto line = process->lines.recv_until(engine::Instant::clock::now() + std::chrono::seconds(10));
      if (!line) fail("no answer from the engine");
      if (line->text.starts_with(prefix)) return;
    }
  };
  if (!engine::send_line(*process, "uci")) fail("write failed");
  wait_for("uciok");
  // The clocks start only after "uciok", so the engine's start and handshake are not in the
  // figures.
  const double cpu0 = cpu_seconds();
  const auto t0 = std::chrono::steady_clock::now();
  for (long i = 0; i < trips; ++i) {
    if (!engine::send_lines(*process, {POSITION, GO})) fail("write failed");
    wait_for("bestmove");
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  report("reader thread and channel", trips, cpu_seconds() - cpu0, wall);
  // The engine is killed after the wall time is taken, so its shutdown lies outside the
  // measurement.
  engine::kill_engine(*process);
}

// Same round trips over raw pipes: the child gets to_child[0] as standard input and from_child[1]
// as standard output, and closes the parent's ends of both.
void direct(const std::string& path, long trips) {
  int to_child[2], from_child[2];
  if (pipe(to_child) != 0 || pipe(from_child) != 0) fail("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
  posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
  posix_spawn_file_actions_addclose(&actions, to_child[1]);
  posix_spawn_file_actions_addclose(&actions, from_child[0]);
  char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ) != 0) fail("cannot start " + path);
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes the child's ends. Otherwise its own copy of from_child[1] would keep the
  // pipe open, and read would block rather than return 0 if the engine died.
  close(to_child[0]);
  close(from_child[1]);

  // Bytes read but not yet used. Each complete line is tested and dropped, and a partial last line
  // waits here for the next read.
  std::string pending;
  const auto wait_for = [&](std::string_view prefix) {
    char buffer[8192];
    for (;;) {
      for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
        const bool found = std::string_view(pending).substr(0, end).starts_with(prefix);
        pending.erase(0, end + 1);
        if (found) return;
      }
      const ssize_t n = read(from_child[0], buffer, sizeof buffer);
      if (n <= 0) fail("no answer from the engine");
      pending.append(buffer, static_cast<size_t>(n));
    }
  };
  const auto send = [&](std::string_view text) {
    if (write(to_child[1], text.data(), text.size()) != static_cast<ssize_t>(text.size())) fail("write failed");
  };
  send("uci\n");
  wait_for("uciok");
  // Both commands go in one write, so each trip costs one write call.
  const std::string command = std::string(POSITION) + "\n" + std::string(GO) + "\n";
  const double cpu0 = cpu_seconds();
  const auto t0 = std::chrono::steady_clock::now();
  for (long i = 0; i < trips; ++i) {
    send(command);
    wait_for("bestmove");
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  report("owner reads the pipe, no thread", trips, cpu_seconds() - cpu0, wall);
  // Closing its standard input gives the engine end of file; waitpid then waits for it to exit.
  close(to_child[1]);
  close(from_child[0]);
  waitpid(pid, nullptr, 0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: engine_roundtrip ENGINE [round trips]\n");
    return 2;
  }
  // strtol gives 0 for text that is not a number, and the check below rejects that.
  const long trips = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 40000;
  if (trips <= 0) fail("round trips must be a positive number");
  through_channel(argv[1], trips);
  direct(argv[1], trips);
  return 0;
}
