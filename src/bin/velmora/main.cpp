// velmora: the graphical chess program. The command line chooses a road: an image file, an
// off-screen render of the window view, or the window.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "gui/app/drain.h"
#include "gui/app/input.h"
#include "gui/cli/cli.h"
#include "gui/icon/icon.h"
#include "gui/settings/settings.h"
#include "gui/shell/error_box.h"
#include "gui/view/layout.h"
#include "gui/view/render.h"
#include "gui/window/clock.h"
#include "gui/window/window_road.h"
#include "sys/text.h"
#include "sys/fatal.h"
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

// The seven x86-64-v3 features the avx2 build of the engine needs.
bool processor_runs_avx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
         __builtin_cpu_supports("fma") && __builtin_cpu_supports("abm") && __builtin_cpu_supports("movbe") &&
         __builtin_cpu_supports("f16c");
}

// The render road: the state without update source and without writing settings, the clicks
// played, events and clocks run for the wait, then the picture.
std::expected<void, std::string> render_road(const cli::CommandLine& line) {
  auto app = app::App::from_options(line.options, events::UiWaker{});
  if (!app) return std::unexpected(app.error());
  const cli::RenderRequest& r = *line.render;
  const view::MainLayout layout = view::main_layout(*app, static_cast<float>(r.width), static_cast<float>(r.height), r.scale);
  const app::BoardGeometry board{layout.board_left, layout.board_top, layout.square};
  for (std::string_view word : sys::split_white_space(line.click)) {
    if (word.size() != 2 || word[0] < 'a' || word[0] > 'h' || word[1] < '1' || word[1] > '8')
      return std::unexpected(fmt::format("--click: invalid square '{}'", word));
    if (!app::board_takes_input(*app)) continue;
    const auto square = static_cast<chess::Square>((word[1] - '1') * 8 + (word[0] - 'a'));
    const app::BoardPoint p = app::square_centre(board, app->flipped, square);
    auto move = app::board_click(*app, board, p.x, p.y);
    if (!move) move = app::drop_piece(*app, board, p.x, p.y);
    if (move) app::play_board_move(*app, *move);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(line.wait_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    app::drain_events(*app);
    window::clock_tick(*app, std::chrono::steady_clock::now());
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return view::render_png(*app, r.path, r.width, r.height, r.scale);
}

std::expected<void, std::string> run(const std::vector<std::string_view>& args) {
  auto line = cli::read_command_line(args, processor_runs_avx2());
  if (!line) return std::unexpected(line.error());
  if (line->image) {
    const auto& image = *line->image;
    return image.kind == cli::ImageRequest::Icon ? icon::export_icon(image.path) : icon::render_piece_preview(image.path);
  }
  app::LaunchOptions& options = line->options;
  if (!options.settings_path && !line->no_settings && !line->render) options.settings_path = settings::settings_file_path();
  if (!sys::program_path().empty()) options.program_folder = sys::program_path().parent_path();
  if (line->render) return render_road(*line);

  auto update_start = start_update(args);
  if (!update_start) return std::unexpected(update_start.error());
  if (update_start->restarted) return {};
  options.update_source = update_start->source;
  options.rollback_notice = update_start->rollback_notice;
  if (!options.engines_folder && options.program_folder) options.engines_folder = *options.program_folder / "engines";

  std::optional<std::string> error_slot;
  auto restart = window::run_gui(options, error_slot);
  if (!restart) return std::unexpected(restart.error());
  if (*restart) return restart_program(args);
  if (error_slot) return std::unexpected(*error_slot);
  return {};
}

// A broken invariant on the window thread is shown in a box before the process ends; elsewhere
// the line on standard error is all (GTK belongs to the window thread).
void show_fatal(std::string_view text) { shell::show_error_box(text); }

}  // namespace

int main(int argc, char** argv) {
  sys::prepare_program();
  sys::set_fatal_hook(show_fatal);
  sys::program_path();  // recorded now: a later rename of the running file must not change it
  std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  auto result = run(args);
  if (!result) {
    // The line on standard error is all there is without a display.
    std::fputs((result.error() + "\n").c_str(), stderr);
    std::fflush(stderr);
    shell::show_error_box(result.error());
    std::_Exit(1);
  }
  std::fflush(nullptr);
  // Worker threads (engine sessions winding down, a detection) are not joined: end here.
  std::_Exit(0);
}
