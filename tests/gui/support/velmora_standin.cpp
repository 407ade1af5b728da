// A window-less velmora for the whole update flow: velmora's own start (run, with its command
// line, update source, settling before any window and restart after a roll-back) with a window
// road that builds the state as the window does and confirms the update at the moment of the
// first paint, without a display. A copy whose file ends in DIES_MARKER dies just before that
// moment, as a new version that cannot open its window would.
// Each window appends "{pid} {status line or -}" to the file $VELMORA_STANDIN_LOG; a start that
// restarts the program appends "{pid} restart".
// With $VELMORA_STANDIN_APPLY ("{version} {folder}") the window takes the files below that folder
// as a finished download of that version: it stages them in update.staging, applies them as the
// window does when a download ends, logs its status line and closes for the restart the apply asks
// for. Only the start that was given it applies.
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bin/velmora/run.h"
#include "support/temp_folder.h"
#include "gui/app/update_flow.h"
#include "sys/folders.h"
#include "sys/process.h"
#include "update/staging.h"
#include "update/version.h"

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

// The download of $VELMORA_STANDIN_APPLY, staged as the download thread leaves it.
std::optional<update::StagedUpdate> stage_download(const std::string& given, const std::filesystem::path& install) {
  namespace fs = std::filesystem;
  const size_t space = given.find(' ');
  const auto version = update::parse_version(given.substr(0, space));
  if (space == std::string::npos || !version) return std::nullopt;
  const fs::path download = given.substr(space + 1);
  update::StagedUpdate staged{{}, *version};
  for (const auto& entry : fs::recursive_directory_iterator(download))
    if (entry.is_regular_file()) staged.files.push_back(entry.path().lexically_relative(download).string());
  std::sort(staged.files.begin(), staged.files.end());
  fs::copy(download, install / update::STAGING_FOLDER, fs::copy_options::recursive);
  return staged;
}

std::expected<bool, std::string> window_without_display(app::LaunchOptions options, std::optional<std::string>& slot,
                                                        const std::string& download) {
  auto app = app::App::from_options(options, {});
  if (!app) {
    slot = app.error();
    return false;
  }
  if (test_support::file_ends_with(sys::program_path(), DIES_MARKER)) ::kill(::getpid(), SIGKILL);
  app::confirm_update(*app);  // the first paint
  if (!download.empty() && app->program_folder) {
    const auto staged = stage_download(download, *app->program_folder);
    if (!staged) return std::unexpected("VELMORA_STANDIN_APPLY: not a version and a folder: " + download);
    app::apply_staged_update(*app, *staged);
  }
  log_line(app->status.value_or(""));
  return app->restart;
}

}  // namespace

int main(int argc, char** argv) {
  sys::prepare_program();
  sys::program_path();
  velmora::Environment env = velmora::Environment::of_process();
  env.default_settings_path.reset();
  const std::string download(sys::environment("VELMORA_STANDIN_APPLY").value_or(""));
  ::unsetenv("VELMORA_STANDIN_APPLY");
  bool windowed = false;
  env.window = [&windowed, &download](app::LaunchOptions options, std::optional<std::string>& slot) {
    windowed = true;
    return window_without_display(std::move(options), slot, download);
  };
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  const velmora::RunOutcome outcome = velmora::run(args, env);
  if (!windowed && outcome.result) log_line("restart");
  if (!outcome.result) std::fprintf(stderr, "%s\n", outcome.result.error().c_str());
  ::_exit(outcome.result ? 0 : 1);
}
