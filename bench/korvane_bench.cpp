// The engine's fixed search benchmark on its own, for a build whose engine program does not exist
// yet or for profiling: prints "{} nodes {} nps" like "korvane-<build> bench [depth]".
// Usage: korvane_bench_<build> [depth]   (default 6)
#include <cstdio>
#include <string>

#include "bench.h"

int main(int argc, char** argv) {
  uint32_t depth = korvane::BENCH_DEFAULT_DEPTH;
  if (argc > 1) {
    const std::string word = argv[1];
    if (!word.empty() && word.size() <= 9 && word.find_first_not_of("0123456789") == std::string::npos)
      depth = static_cast<uint32_t>(std::stoul(word));
  }
  std::printf("%s\n", korvane::run_bench(depth).c_str());
  return 0;
}
