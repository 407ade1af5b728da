// velmora: the graphical chess program.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "bin/velmora/run.h"
#include "gui/shell/error_box.h"
#include "gui/shell/window.h"
#include "gui/window/window_road.h"
#include "sys/fatal.h"
#include "sys/folders.h"
#include "sys/process.h"

namespace {

// Errors always go to standard error; a box is shown only where a display was opened, so the
// headless roads never start GTK.
void show_error(std::string_view text) {
  std::fputs((std::string(text) + "\n").c_str(), stderr);
  std::fflush(stderr);
  if (velmora::display_opened.load()) shell::show_error_box(text);
}

void fatal_box(std::string_view text) {
  // The text is already on standard error.
  if (velmora::display_opened.load()) shell::show_error_box(text);
}

}  // namespace

int main(int argc, char** argv) {
  sys::install_fatal_handlers("velmora");
  sys::prepare_program();
  sys::program_path();  // recorded now: a later rename of the running file must not change it
  sys::set_fatal_hook(fatal_box);
  std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  velmora::Environment env = velmora::Environment::of_process();
  env.open_display = [] {
    velmora::display_opened.store(shell::open_display());
    return velmora::display_opened.load();
  };
  env.window = [](app::LaunchOptions options, std::optional<std::string>& error_slot) {
    return window::run_gui(options, error_slot);
  };
  auto outcome = velmora::run(args, env);
  const int code = outcome.result ? 0 : 1;
  if (!outcome.result) show_error(outcome.result.error());
  std::fflush(stdout);
  // Worker threads are left running by design: end without static destructors. Engines die with
  // the process.
  ::_exit(code);
}
