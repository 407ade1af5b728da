// The engine's "datagen" mode on its own, for measuring how many positions an hour it writes. The
// last line on standard error gives the process's CPU seconds, which a shared machine does not
// inflate the way it inflates wall time.
#include <sys/resource.h>

#include <cstdio>
#include <string>
#include <vector>

#include "datagen.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const int code = korvane::run_datagen(args);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const double seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  std::fprintf(stderr, "cpu %.3f\n", seconds);
  return code;
}
