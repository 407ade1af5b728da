// The engine program: the UCI loop, or one of the command-line modes named by the first argument.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bench.h"
#include "datagen.h"
#include "filter.h"
#include "os.h"
#include "output.h"
#include "text.h"
#include "uci.h"

namespace korvane {

namespace {

// An argument the program reads must be Unicode text.
std::string_view checked(const char* arg) {
  const std::string_view text(arg);
  if (!is_valid_utf8(text)) fatal("komut satırı argümanı geçerli UTF-8 değil");
  return text;
}

}  // namespace

int engine_main(std::span<char* const> args) {
  if (!args.empty()) checked(args[0]);
  const std::string_view mode = args.size() > 1 ? checked(args[1]) : std::string_view();
  if (mode == "bench") {
    const auto depth = args.size() > 2 ? read_unsigned(checked(args[2]), UINT32_MAX) : std::nullopt;
    const std::string line = run_bench(depth ? static_cast<uint32_t>(*depth) : BENCH_DEFAULT_DEPTH);
    if (auto written = write_line(line); !written) fatal("standart çıktıya yazılamadı: " + written.error());
    return 0;
  }
  if (mode == "datagen" || mode == "filter") {
    std::vector<std::string> rest;
    for (char* const arg : args.subspan(2)) rest.emplace_back(checked(arg));
    return mode == "datagen" ? run_datagen(rest) : run_filter(rest);
  }
  // A failed read of standard input must not look like a clean end.
  return uci_loop() == LoopEnd::ReadFailed ? 1 : 0;
}

}  // namespace korvane

int main(int argc, char** argv) {
  korvane::open_standard_descriptors();
  return korvane::engine_main(std::span<char* const>(argv, static_cast<size_t>(argc)));
}
