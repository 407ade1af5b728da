#pragma once
// The start of velmora as a library: the command line, the start-up steps, and one of its roads
// (an image file, the off-screen render, or the window). main() only adds the error box and the
// exit code; tests call run() and look at the App a render built.
#include <atomic>
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "gui/app/app.h"
#include "update/state.h"

namespace velmora {

// The window road: the window over the launch options until it closes. The result is whether the
// closed window asked for a restart; `error_slot` receives a failure of building the state (the
// window then opened on the default state). An error is the window's own failure.
using WindowRoad = std::function<std::expected<bool, std::string>(app::LaunchOptions options,
                                                                   std::optional<std::string>& error_slot)>;

// What run() takes from the process and the machine.
struct Environment {
  std::filesystem::path program_path;  // the running program's file as started; empty when unknown
  bool avx2 = false;                    // the processor runs x86-64-v3 code
  std::optional<std::filesystem::path> default_settings_path;
  // Opens the window road's display before the update steps; false when there is none. None: the
  // window road needs no display.
  std::function<bool()> open_display;
  WindowRoad window;  // none: this build has no window
  // How long the start waits for another program that holds the install folder's lock before it
  // says so on standard error, and before it opens without settling.
  std::chrono::milliseconds lock_notice = update::LockWait{}.notice_after;
  std::chrono::milliseconds lock_limit = update::LockWait{}.limit;

  // The running process: its recorded path, the processor test and the user's settings file.
  // No display and no window: main() adds them.
  static Environment of_process();
};

struct RunOutcome {
  std::expected<void, std::string> result;
  // The render road's state after its clicks and wait, as it was painted.
  std::optional<app::App> app;
};

// The arguments after the program path.
RunOutcome run(std::span<const std::string_view> args, const Environment& env);

// Starts the program again from `program` with these arguments minus every "--update-now", in its
// own session, without waiting for it. "restart: {}" when the program's path is unknown.
std::expected<void, std::string> restart_program(const std::filesystem::path& program,
                                                 std::span<const std::string_view> args);

// Set once the window road opened its display: only then is an error also shown in a box.
extern std::atomic<bool> display_opened;

}  // namespace velmora
