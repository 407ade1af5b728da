#pragma once
// setup's command line and the road a run takes: install, uninstall or page render, silent or
// with the window.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "setup/locations.h"
#include "setup/payload.h"
#include "setup/window_state.h"

namespace setup {

struct LaunchSettings {
  std::optional<std::filesystem::path> folder;
  Language language = Language::English;
  std::optional<std::filesystem::path> render_target;
  std::string render_page = "ask";
  bool silent = false;
  bool uninstall = false;
  bool desktop_shortcut = true;
  bool remove_settings = false;
};

// Whether any argument at all, the program's path included, is "--silent": it keeps every error
// box away, also when the word was another option's value.
bool prescan_silent(std::span<const std::string_view> argv);

// The options after the program's path; `language` is the default the walk starts from.
std::expected<LaunchSettings, std::string> parse_command_line(std::span<const std::string_view> args,
                                                              Language language);

// The roads that paint: kept out of this module so that the silent roads link no window code.
struct SetupFrontEnd {
  // Paints the state's page at scale 1 into a PNG file.
  std::function<std::expected<void, std::string>(const SetupWindowState&, const std::filesystem::path&)> render;
  // Runs the window until it closes: installing with the payload and the stub, uninstalling
  // without (null, empty). The last state comes back.
  std::function<std::expected<SetupWindowState, std::string>(SetupWindowState, const Payload*, std::string_view)>
      window;
};

// The installer's own program file: its bytes and where it is.
struct OwnProgram {
  std::string bytes;
  std::filesystem::path path;
};

// Normally the running program's file, read through /proc/self/exe (`exe_path` is its name). Run
// through the dynamic loader, that file is the loader: the program is then the file `argv0` names,
// taken only when it is the very program that runs, and refused otherwise, so that a run never
// mistakes another program for a bare uninstaller.
std::expected<OwnProgram, std::string> read_own_program(const std::filesystem::path& exe_path, std::string_view argv0);

// One run after the command line: the installer's own file and its bytes, then the road. Errors
// come back as finished texts for the caller to report.
std::expected<void, std::string> run_setup(const LaunchSettings& settings, const std::filesystem::path& own_path,
                                           std::string_view argv0, const SetupFrontEnd& front_end = {});

// The state a page render paints: a fixed sample version, the folder of --dir or of the
// installation found, the page ("ask", "done" or "failed", the last with a sample error).
std::expected<SetupWindowState, std::string> render_state(const LaunchSettings& settings);

// The standard-error line of an error: "setup: " in front unless the text starts with it already.
std::string error_line(std::string_view text);

}  // namespace setup
