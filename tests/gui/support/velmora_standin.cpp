// A window-less velmora for the whole update flow: velmora's own start (run, with its command
// line, update source, settling before any window and restart after a roll-back) with a window
// road that builds the state as the window does and confirms the update at the moment of the
// first paint, without a display. A copy whose file ends in DIES_MARKER dies just before that
// moment, as a new version that cannot open its window would.
// Each window appends "{pid} {status line or -}" to the file $VELMORA_STANDIN_LOG; a start that
// restarts the program appends "{pid} restart".
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bin/velmora/run.h"
#include "support/temp_folder.h"
#include "gui/app/update_flow.h"
#include "sys/folders.h"
#include "sys/process.h"

namespace {

constexpr std::string_view DIES_MARKER = "VELMORA-STANDIN-DIES";

void log_line(const std::string& text) {
  const char* log = std::getenv("VELMORA_STANDIN_LOG");
  if (log == nullptr) return;
  if (std::FILE* out = std::fopen(log, "a")) {
    std::fprintf(out, "%d %s\n", static_cast<int>(::getpid()), text.empty() ? "-" : text.c_str());
    std::fclose(out);
  }
}

std::expected<bool, std::string> window_without_display(app::LaunchOptions options, std::optional<std::string>& slot) {
  auto app = app::App::from_options(options, {});
  if (!app) {
    slot = app.error();
    return false;
  }
  if (test_support::file_ends_with(sys::program_path(), DIES_MARKER)) ::kill(::getpid(), SIGKILL);
  app::confirm_update(*app);  // the first paint
  log_line(app->status.value_or(""));
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  sys::prepare_program();
  sys::program_path();
  velmora::Environment env = velmora::Environment::of_process();
  env.default_settings_path.reset();
  bool windowed = false;
  env.window = [&windowed](app::LaunchOptions options, std::optional<std::string>& slot) {
    windowed = true;
    return window_without_display(std::move(options), slot);
  };
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  const velmora::RunOutcome outcome = velmora::run(args, env);
  if (!windowed && outcome.result) log_line("restart");
  if (!outcome.result) std::fprintf(stderr, "%s\n", outcome.result.error().c_str());
  ::_exit(outcome.result ? 0 : 1);
}
