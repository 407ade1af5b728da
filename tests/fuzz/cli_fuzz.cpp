// velmora's command line: the arguments are the input split at zero bytes. Reading never fails
// hard; an accepted line holds values inside their ranges.
#include <cstdint>
#include <string_view>
#include <vector>

#include "gui/cli/cli.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> args;
  for (size_t start = 0; start <= input.size();) {
    const size_t end = std::min(input.find('\0', start), input.size());
    args.push_back(input.substr(start, end - start));
    start = end + 1;
  }
  // "--pgn" reads the file it names; the fuzzer must not read the machine's files.
  for (std::string_view a : args)
    if (a == "--pgn") return 0;
  auto line = cli::read_command_line(args, true);
  if (!line) {
    if (line.error().empty()) __builtin_trap();
    return 0;
  }
  if (line->image) return 0;
  const app::LaunchOptions& o = line->options;
  if ((o.time_control && *o.time_control > 5) || (o.theme && *o.theme > 3) || o.game.positions.empty())
    __builtin_trap();
  return 0;
}
