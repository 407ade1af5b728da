// The engine program: the UCI loop, or one of the command-line modes named by the first argument.
#include <cerrno>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>
#include <unistd.h>

#include "bench.h"
#include "os.h"
#include "output.h"
#include "text.h"
#include "uci.h"

namespace korvane {

namespace {

void write_error(std::string_view text) {
  std::string line(text);
  line += '\n';
  std::string_view rest = line;
  while (!rest.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    rest.remove_prefix(static_cast<size_t>(n));
  }
}

// An argument the program reads must be Unicode text.
std::string_view checked(const char* arg) {
  const std::string_view text(arg);
  if (!is_valid_utf8(text)) fatal("komut satırı argümanı geçerli UTF-8 değil");
  return text;
}

// Stands in for the data generation and filter modes in builds without them: their options are
// read by the shared rules against an empty table, so every option is refused as those modes
// refuse options.
std::optional<std::string> run_missing_mode(std::string_view mode, std::span<const std::string> args) {
  if (args.size() == 1) return args[0] + " için değer eksik";
  if (!args.empty()) return "bilinmeyen seçenek: " + args[0];
  return std::string(mode) + " bu derlemede yok";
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
    if (auto error = run_missing_mode(mode, rest)) {
      write_error(std::string(mode) + ": " + *error);
      return 1;
    }
    return 0;
  }
  // A failed read of standard input must not look like a clean end.
  return uci_loop() == LoopEnd::ReadFailed ? 1 : 0;
}

}  // namespace korvane

int main(int argc, char** argv) { return korvane::engine_main(std::span<char* const>(argv, static_cast<size_t>(argc))); }
