#include "bin/velmora/run.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <chrono>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "gui/app/drain.h"
#include "gui/app/input.h"
#include "gui/app/screens.h"
#include "gui/cli/cli.h"
#include "gui/icon/icon.h"
#include "gui/settings/settings.h"
#include "gui/view/layout.h"
#include "gui/view/render.h"
#include "gui/window/clock.h"
#include "sys/detached.h"
#include "sys/folders.h"
#include "sys/processors.h"
#include "sys/text.h"
#include "update/state.h"

namespace velmora {

std::atomic<bool> display_opened{false};

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Error = std::unexpected<std::string>;

// The update steps of the window road, before any window: the source (kept only by an installed
// copy) and the settling of a pending update, which may restart the program at once.
struct UpdateStart {
  bool restarted = false;
  std::expected<void, std::string> restart_result;
};

// Carries PendingUpdate::mark from a start that restarts the program to the restarted one.
constexpr const char* RESTART_MARK = "VELMORA_UPDATE_RESTART";

// A start without a display settles what it must but acts as no window: it is not the new version's
// first start and gives no roll-back's notice.
UpdateStart start_update(app::LaunchOptions& o, const Environment& env, std::span<const std::string_view> args,
                         bool shows_window) {
  UpdateStart start;
  const fs::path& program = env.program_path;
  o.update_source = update::detect_install_folder(update::load_update_source(), o.program_folder);
  update::StartSelf self;
  if (auto mark = sys::environment(RESTART_MARK)) self.restart_mark = *mark;
  ::unsetenv(RESTART_MARK);  // for this start only: never for engines or a later restart
  if (!o.program_folder) return start;
  if (!program.empty()) self.program = program;
  self.shows_window = shows_window;
  self.lock_wait = {env.lock_notice, env.lock_limit, [](const std::string& text) {
                      std::fputs((text + "\n").c_str(), stderr);
                      std::fflush(stderr);
                    }};
  const update::PendingUpdate pending =
      update::settle_pending_update(*o.program_folder, static_cast<uint32_t>(::getpid()), self);
  if (pending.code == update::PendingCode::RolledBack || pending.code == update::PendingCode::Resumed ||
      pending.code == update::PendingCode::Replaced) {
    start.restarted = true;
    ::setenv(RESTART_MARK, pending.mark.c_str(), 1);
    start.restart_result = restart_program(program, args);
    return start;
  }
  if (pending.code == update::PendingCode::RollbackNotice) o.rollback_notice = pending.version;
  o.update_problem = pending.problem;
  return start;
}

std::optional<chess::Square> read_square(std::string_view word) {
  if (word.size() != 2 || word[0] < 'a' || word[0] > 'h' || word[1] < '1' || word[1] > '8') return std::nullopt;
  return chess::make_square(word[0] - 'a', word[1] - '1');
}

// The clicks of "--click", one square at a time, each as a press and a release on its centre.
std::expected<void, std::string> replay_clicks(app::App& app, std::string_view text, const app::BoardGeometry& board) {
  for (std::string_view word : sys::split_white_space(text)) {
    const auto square = read_square(word);
    if (!square) return Error(fmt::format("--click: invalid square '{}'", word));
    // With the editor open the square is edited: the chosen piece (the eraser at first) goes there.
    if (app.editor) {
      app::editor_click(app, *square);
      continue;
    }
    if (!app::board_takes_input(app)) continue;
    const app::BoardPoint p = app::square_centre(board, app.flipped, *square);
    auto move = app::board_click(app, board, p.x, p.y);
    if (!move) move = app::drop_piece(app, board, p.x, p.y);
    if (move) app::play_board_move(app, *move);
  }
  return {};
}

// Lets engine replies and clocks run; a wait beyond the clock's range waits until its end.
void let_events_run(app::App& app, uint64_t wait_ms) {
  const Clock::time_point now = Clock::now();
  const auto room = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::time_point::max() - now).count();
  const Clock::time_point deadline =
      wait_ms >= static_cast<uint64_t>(room) ? Clock::time_point::max() : now + std::chrono::milliseconds(wait_ms);
  while (Clock::now() < deadline) {
    app::drain_events(app);
    window::clock_tick(app, Clock::now());
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

RunOutcome render_road(const cli::CommandLine& line) {
  auto built = app::App::from_options(line.options, events::UiWaker{});
  if (!built) return {Error(std::move(built.error())), std::nullopt};
  RunOutcome outcome{{}, std::move(*built)};
  app::App& app = *outcome.app;
  const cli::RenderRequest& r = *line.render;
  const view::BoardGeometry b =
      view::main_layout(app, static_cast<float>(r.width), static_cast<float>(r.height), r.scale).board();
  if (auto clicked = replay_clicks(app, line.click, {b.left, b.top, b.square}); !clicked) {
    outcome.result = Error(std::move(clicked.error()));
    return outcome;
  }
  let_events_run(app, line.wait_ms);
  outcome.result = view::render_png(app, r.path, r.width, r.height, r.scale);
  return outcome;
}

// The program file as started. When it was replaced before its path was read, the kernel shows
// the path with " (deleted)" appended, which names no file: the program's name is the path without.
fs::path started_as(const fs::path& recorded) {
  constexpr std::string_view DELETED = " (deleted)";
  const std::string& text = recorded.native();
  std::error_code error;
  if (!text.ends_with(DELETED) || fs::exists(fs::symlink_status(recorded, error))) return recorded;
  return fs::path(text.substr(0, text.size() - DELETED.size()));
}

}  // namespace

Environment Environment::of_process() {
  Environment env;
  env.program_path = started_as(sys::program_path());
  env.avx2 = sys::has_x86_64_v3();
  env.default_settings_path = settings::settings_file_path();
  return env;
}

std::expected<void, std::string> restart_program(const fs::path& program, std::span<const std::string_view> args) {
  if (program.empty()) return Error(std::string("restart: the program's own path is unknown"));
  std::vector<std::string> kept;
  for (std::string_view arg : args)
    if (arg != "--update-now") kept.emplace_back(arg);
  return sys::start_detached(program, kept);
}

RunOutcome run(std::span<const std::string_view> args, const Environment& env) {
  auto read = cli::read_command_line(args, env.avx2);
  if (!read) return {Error(std::move(read.error())), std::nullopt};
  cli::CommandLine& line = *read;
  if (line.image) {
    const std::string path = line.image->path.string();
    return {line.image->kind == cli::ImageRequest::Icon ? icon::export_icon(path) : icon::render_piece_preview(path),
            std::nullopt};
  }
  app::LaunchOptions& o = line.options;
  if (!o.settings_path && !line.no_settings && !o.render) o.settings_path = env.default_settings_path;
  if (!env.program_path.empty()) o.program_folder = env.program_path.parent_path();

  if (o.render) return render_road(line);

  const bool display = !env.open_display || env.open_display();
  if (auto start = start_update(o, env, args, display); start.restarted) return {start.restart_result, std::nullopt};
  if (!display) return {Error(std::string("cannot open the display")), std::nullopt};
  if (!o.engines_folder && o.program_folder) o.engines_folder = *o.program_folder / "engines";
  if (!env.window) return {Error(std::string("this build has no window yet: use --render FILE")), std::nullopt};
  std::optional<std::string> error_slot;
  auto restart = env.window(std::move(o), error_slot);
  if (!restart) return {Error(std::move(restart.error())), std::nullopt};
  if (*restart) return {restart_program(env.program_path, args), std::nullopt};
  if (error_slot) return {Error(std::move(*error_slot)), std::nullopt};
  return {{}, std::nullopt};
}

}  // namespace velmora
