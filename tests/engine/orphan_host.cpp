// Starts an engine from a thread that ends at once, prints "ready" followed by the pids of the
// engine and of the children it announced, then waits to be killed, or, when told to, ends by
// _exit as soon as a byte arrives on its standard input: the test that runs it proves that the engine and everything it started die
// with this program.
//
//   orphan_host FAKE_ENGINE [SCRIPT CHILDREN [exit]]
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "engine/process.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string script = argc > 2 ? argv[2] : "eof => hang";
  const int children = argc > 3 ? std::atoi(argv[3]) : 0;
  std::optional<engine::EngineProcess> process;
  std::thread starter([&] {
    auto started = engine::spawn_engine_process({argv[1], {script}, std::nullopt});
    if (started) process.emplace(std::move(*started));
  });
  starter.join();
  if (!process) return 1;
  std::string pids = std::to_string(process->child.pid());
  for (int i = 0; i < children; ++i) {
    auto line = process->lines.recv_until(std::chrono::steady_clock::now() + std::chrono::seconds(10));
    if (!line || !line->text.starts_with("child ")) return 1;
    pids += " " + line->text.substr(6);
  }
  std::printf("ready %s\n", pids.c_str());
  std::fflush(stdout);
  if (argc > 4) {
    char byte;
    [[maybe_unused]] const ssize_t got = read(0, &byte, 1);
    _exit(0);
  }
  for (;;) pause();
}
