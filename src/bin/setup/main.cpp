// setup: installs the suite from the payload behind its own program, or uninstalls it.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "gui/shell/error_box.h"
#include "setup/command_line.h"
#include "setup/pages/paint.h"
#include "setup/window/window.h"
#include "sys/fatal.h"
#include "sys/folders.h"
#include "sys/process.h"

namespace {

bool quiet = false;  // "--silent" anywhere on the command line: no error box at all

void show_fatal(std::string_view text) {
  if (!quiet) shell::show_error_box(text);
}

// Standard error (a closed one is no failure), then the box unless the run is silent.
int report(const std::string& text) {
  const std::string line = setup::error_line(text);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  if (!quiet) shell::show_error_box(text);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  sys::install_fatal_handlers("setup");
  sys::prepare_program();
  const std::vector<std::string_view> words(argv, argv + argc);
  quiet = setup::prescan_silent(words);
  sys::set_fatal_hook(show_fatal);
  const std::filesystem::path& own = sys::program_path();

  const std::span<const std::string_view> options = words.empty() ? words : std::span(words).subspan(1);
  auto settings = setup::parse_command_line(options, setup::user_language());
  if (!settings) return report(settings.error());
  setup::SetupFrontEnd front_end;
  front_end.render = setup::render_page;
  front_end.window = [](setup::SetupWindowState state, const setup::Payload* payload, std::string_view stub) {
    auto handler = payload ? setup::install_actions(*payload, stub) : setup::uninstall_actions();
    return setup::run_setup_window(std::move(state), std::move(handler));
  };
  const std::string_view argv0 = words.empty() ? std::string_view() : words.front();
  if (auto done = setup::run_setup(*settings, own, argv0, front_end); !done) return report(done.error());
  return 0;
}
