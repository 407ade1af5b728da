// velmora: the graphical chess program. Today only its headless image roads exist.
#include <cstdio>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "gui/icon/icon.h"
#include "sys/process.h"

namespace {

// Walks the command line; "--icon" and "--pieces" write their file at once and end the walk.
std::expected<void, std::string> run(const std::vector<std::string_view>& args) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view word = args[i];
    if (word != "--icon" && word != "--pieces") return std::unexpected(fmt::format("unknown option '{}'", word));
    if (i + 1 == args.size()) return std::unexpected(fmt::format("{}: missing value", word));
    const std::string path(args[i + 1]);
    return word == "--icon" ? icon::export_icon(path) : icon::render_piece_preview(path);
  }
  return std::unexpected(std::string("this build has no window yet: use --icon FILE or --pieces FILE"));
}

}  // namespace

int main(int argc, char** argv) {
  sys::prepare_program();
  std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  auto result = run(args);
  if (!result) {
    // Without a window the error box is a line on standard error.
    std::fputs((result.error() + "\n").c_str(), stderr);
    return 1;
  }
  return 0;
}
