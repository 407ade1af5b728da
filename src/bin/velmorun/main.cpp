// velmorun: plays matches and tournaments between chess engines from the command line.
#include <cstdio>
#include <string>
#include <vector>

#include "runner/console.h"
#include "sys/fatal.h"
#include "sys/process.h"

int main(int argc, char** argv) {
  sys::install_fatal_handlers("velmorun");
  sys::prepare_program();
  // Progress lines must reach a pipe or file as they are printed, not when a buffer fills.
  std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
  const std::vector<std::string> words(argv + 1, argv + argc);
  return runner::velmorun_main(words, stdout, stderr);
}
