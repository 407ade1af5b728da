// Runs the engine's command-line modes from the command line, as the engine program does, so the
// tests can run them as processes of either build.
#include <string>
#include <vector>

#include "datagen.h"
#include "filter.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const std::string mode = args.empty() ? "" : args[0];
  const std::span<const std::string> rest = args.empty() ? std::span<const std::string>{} : std::span(args).subspan(1);
  if (mode == "datagen") return korvane::run_datagen(rest);
  if (mode == "filter") return korvane::run_filter(rest);
  return 2;
}
