// velmora: the graphical chess program. Today only its headless image roads exist; the start of
// the window road already settles a pending self-update.
#include <unistd.h>

#include <cstdio>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "gui/icon/icon.h"
#include "sys/folders.h"
#include "sys/pid.h"
#include "sys/process.h"
#include "update/state.h"

namespace {

// Starts this program again from the path it was started with (after a roll-back that path holds
// the restored file, while /proc/self/exe follows the renamed one), with the same arguments.
std::expected<void, std::string> restart_program(const std::vector<std::string_view>& args) {
  const std::filesystem::path& program = sys::program_path();
  if (program.empty()) return std::unexpected(std::string("restart: the program's own path is unknown"));
  std::vector<std::string> kept;
  for (std::string_view arg : args)
    if (arg != "--update-now") kept.emplace_back(arg);
  return sys::start_detached(program, kept);
}

// The update steps of the window road, before any window: the source (kept only by an installed
// copy) and the settling of a pending update, which may restart the program at once.
struct UpdateStart {
  std::optional<update::UpdateSource> source;
  std::optional<std::filesystem::path> program_folder;
  std::optional<update::Version> rollback_notice;
  bool restarted = false;
};

std::expected<UpdateStart, std::string> start_update(const std::vector<std::string_view>& args) {
  UpdateStart start;
  if (!sys::program_path().empty()) start.program_folder = sys::program_path().parent_path();
  start.source = update::detect_install_folder(update::load_update_source(), start.program_folder);
  if (!start.program_folder) return start;
  const update::PendingUpdate pending =
      update::settle_pending_update(*start.program_folder, static_cast<uint32_t>(::getpid()));
  if (pending.code == update::PendingCode::RolledBack || pending.code == update::PendingCode::Resumed) {
    if (auto restarted = restart_program(args); !restarted) return std::unexpected(restarted.error());
    start.restarted = true;
  }
  if (pending.code == update::PendingCode::RollbackNotice) start.rollback_notice = pending.version;
  return start;
}

// Walks the command line; "--icon" and "--pieces" write their file at once and end the walk.
std::expected<void, std::string> run(const std::vector<std::string_view>& args) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view word = args[i];
    if (word != "--icon" && word != "--pieces") return std::unexpected(fmt::format("unknown option '{}'", word));
    if (i + 1 == args.size()) return std::unexpected(fmt::format("{}: missing value", word));
    const std::string path(args[i + 1]);
    return word == "--icon" ? icon::export_icon(path) : icon::render_piece_preview(path);
  }
  auto update_start = start_update(args);
  if (!update_start) return std::unexpected(update_start.error());
  if (update_start->restarted) return {};
  return std::unexpected(std::string("this build has no window yet: use --icon FILE or --pieces FILE"));
}

}  // namespace

int main(int argc, char** argv) {
  sys::prepare_program();
  sys::program_path();  // recorded now: a later rename of the running file must not change it
  std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  auto result = run(args);
  if (!result) {
    // Without a window the error box is a line on standard error.
    std::fputs((result.error() + "\n").c_str(), stderr);
    return 1;
  }
  return 0;
}
