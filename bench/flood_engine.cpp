// A UCI engine that answers every search with as many "info" lines as it can write, then
// "bestmove e2e4"; just before that line it appends the monotonic time in nanoseconds to a file,
// so a benchmark can time the way from the engine's answer to the window.
// Usage: flood_engine INFO_LINES STAMP_FILE
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

namespace {

void write_all(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(1, bytes.data() + done, bytes.size() - done);
    if (n <= 0) std::exit(1);
    done += static_cast<size_t>(n);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const long lines = std::atol(argv[1]);
  std::FILE* stamps = std::fopen(argv[2], "a");
  if (!stamps) return 2;
  std::string command;
  std::string out;
  while (std::getline(std::cin, command)) {
    if (command == "uci") {
      write_all("id name Flood\nuciok\n");
    } else if (command == "isready") {
      write_all("readyok\n");
    } else if (command.starts_with("go")) {
      out.clear();
      for (long i = 0; i < lines; ++i) {
        out += "info depth " + std::to_string(1 + i % 30) + " seldepth 40 multipv 1 score cp " +
               std::to_string(i % 200 - 100) + " nodes " + std::to_string(1000 * i) + " nps 2500000 hashfull 12 time " +
               std::to_string(i) + " pv e2e4 e7e5 g1f3 b8c6 f1b5 a7a6 b5a4 g8f6 e1g1 f8e7\n";
        if (out.size() > 60000) {
          write_all(out);
          out.clear();
        }
      }
      write_all(out);
      timespec now{};
      clock_gettime(CLOCK_MONOTONIC, &now);
      std::fprintf(stamps, "%lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
      std::fflush(stamps);
      write_all("bestmove e2e4\n");
    } else if (command == "quit") {
      return 0;
    }
  }
  return 0;
}
