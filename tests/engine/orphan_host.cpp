// Starts an engine that ignores the end of its input from a thread that ends at once, prints
// the engine's pid, then waits to be killed: the test that runs it proves the engine dies with
// this program.
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <thread>

#include "engine/process.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::optional<engine::EngineProcess> process;
  std::thread starter([&] {
    auto started = engine::spawn_engine_process({argv[1], {"eof => hang"}, std::nullopt});
    if (started) process.emplace(std::move(*started));
  });
  starter.join();
  if (!process) return 1;
  std::printf("%d\n", process->child.pid());
  std::fflush(stdout);
  for (;;) pause();
}
