// A window-less velmora for the whole update flow. Its start takes the program's update steps
// through the same library functions: the update source (kept only by an installed copy), the
// settling of a pending update before any window (a roll-back or a finished interrupted apply
// starts the program again), the App built with the roll-back notice, and the confirmation at
// the moment of the first paint. A copy whose file ends in DIES_MARKER dies just before that
// moment, as a new version that cannot open its window would.
// Each start appends "{pid} {settle code} {status line or -}" to the file $VELMORA_STANDIN_LOG.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "gui/app/app.h"
#include "gui/app/update_flow.h"
#include "sys/files.h"
#include "sys/folders.h"
#include "sys/pid.h"
#include "sys/process.h"
#include "update/state.h"

namespace {

constexpr std::string_view DIES_MARKER = "VELMORA-STANDIN-DIES";

void log_line(int code, const std::string& status) {
  const char* log = std::getenv("VELMORA_STANDIN_LOG");
  if (log == nullptr) return;
  if (std::FILE* out = std::fopen(log, "a")) {
    std::fprintf(out, "%d %d %s\n", static_cast<int>(::getpid()), code, status.empty() ? "-" : status.c_str());
    std::fclose(out);
  }
}

}  // namespace

int main(int argc, char** argv) {
  sys::prepare_program();
  const std::filesystem::path program = sys::program_path();
  const std::filesystem::path folder = program.parent_path();
  app::LaunchOptions options;
  options.program_folder = folder;
  options.update_source = update::detect_install_folder(update::load_update_source(), folder);
  const update::PendingUpdate pending = update::settle_pending_update(folder, static_cast<uint32_t>(::getpid()));
  const int code = static_cast<int>(pending.code);
  if (pending.code == update::PendingCode::RolledBack || pending.code == update::PendingCode::Resumed) {
    log_line(code, "restart");
    const std::vector<std::string> args(argv + 1, argv + argc);
    return sys::start_detached(program, args) ? 0 : 1;
  }
  if (pending.code == update::PendingCode::RollbackNotice) options.rollback_notice = pending.version;
  auto app = app::App::from_options(options, {});
  if (!app) return 1;
  const auto bytes = sys::read_file(program);
  if (bytes && bytes->ends_with(DIES_MARKER)) {
    log_line(code, "died");
    ::kill(::getpid(), SIGKILL);
  }
  app::confirm_update(*app);  // the first paint
  log_line(code, app->status.value_or(""));
  return 0;
}
