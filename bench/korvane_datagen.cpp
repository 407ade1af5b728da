// The engine's "datagen" mode on its own, for measuring how many positions an hour it writes.
#include <string>
#include <vector>

#include "datagen.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return korvane::run_datagen(args);
}
