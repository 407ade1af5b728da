/*
 * Turns setup's options into LaunchSettings and carries one run down one of three roads: painting
 * a page into a file, installing the payload carried in the program's own file, or uninstalling
 * the installation found. run_setup first reads the program's own bytes through read_own_program
 * and looks for a payload in them. A render target wins over everything; a payload without
 * --uninstall installs; anything else uninstalls unless the file is a cut installer. Window roads
 * go through the SetupFrontEnd callbacks, silent ones call run_install or run_uninstall after
 * resolve_locations, and every error travels back as a text that error_line prefixes for standard
 * error.
 */
#include "setup/command_line.h"

#include "setup/install.h"
#include "setup/names.h"
#include "setup/payload.h"
#include "setup/record.h"
#include "setup/uninstall.h"
#include "sys/files.h"
#include "sys/folders.h"
#include "sys/paths.h"
#include "sys/text.h"

#include <system_error>

#include <fmt/format.h>

namespace setup {

namespace {

// Trailing separators dropped, so "/a/b/" names the same folder as "/a/b" everywhere.
std::filesystem::path folder_path(std::string_view text) {
  std::filesystem::path path(text);
  while (!path.has_filename() && path.has_relative_path()) path = path.parent_path();
  return path;
}

constexpr const char* OWN_PROGRAM = "/proc/self/exe";

// Lets every road return a text directly as the error of any std::expected whose error type is
// std::string.
std::unexpected<std::string> failure(std::string text) { return std::unexpected(std::move(text)); }

std::expected<void, std::string> install_road(const LaunchSettings& settings, std::string_view file, uint64_t offset,
                                              const SetupFrontEnd& front_end) {
  auto payload = read_payload(file, offset);
  if (!payload) return std::unexpected(payload.error());
  // The sandbox check follows the payload read, so a damaged payload is reported before a bad
  // sandbox variable.
  if (auto error = sandbox_error()) return failure(*error);
  std::optional<std::filesystem::path> folder = settings.folder;
  // Without --dir, find_install_folder gives the registered installation or, outside a sandbox,
  // the default folder; in a sandbox with nothing registered it gives none.
  if (!folder) folder = find_install_folder();
  if (!folder) return failure("setup: no install folder; pass --dir");
  // The stub is every byte before the payload offset, the bare program that install_into writes as
  // the uninstaller beside the installed files.
  const std::string_view stub = file.substr(0, static_cast<size_t>(offset));
  if (!settings.silent) {
    if (!front_end.window) return failure("setup: this build has no installer window; install with --silent");
    SetupWindowState state;
    state.version = payload->version;
    state.install_folder = *folder;
    // A readable record of an earlier installation lets the window show the version being
    // replaced; without one, installed_version stays unset.
    if (auto record = read_install_record(*folder)) state.installed_version = record->version;
    state.mode = SetupMode::Install;
    state.language = settings.language;
    state.desktop_shortcut = settings.desktop_shortcut;
    state.remove_settings = false;
    // A failed install shows on the window's page; only a window that cannot open is an error.
    auto shown = front_end.window(std::move(state), &*payload, stub);
    if (!shown) return std::unexpected(shown.error());
    return {};
  }
  // Silent installs resolve the locations only here, so an unresolvable place such as a missing
  // desktop folder ends the run before anything is written.
  auto locations = resolve_locations(*folder);
  if (!locations) return std::unexpected(locations.error());
  return run_install(*locations, *payload, stub, settings.language, settings.desktop_shortcut);
}

std::expected<void, std::string> uninstall_road(const LaunchSettings& settings, const std::filesystem::path& own_path,
                                                const SetupFrontEnd& front_end) {
  if (auto error = sandbox_error()) return failure(*error);
  std::optional<std::filesystem::path> folder = settings.folder;
  // Without --dir, the folder holding this program wins when it carries an install record, so an
  // uninstaller started from inside an installation removes that one and not the registered one.
  if (!folder && own_path.has_parent_path() && sys::is_file(own_path.parent_path() / INSTALL_RECORD_FILE))
    folder = own_path.parent_path();
  if (!folder) folder = find_install_folder();
  // Even a folder given with --dir must hold the record file; one without it is reported as no
  // installation.
  if (!folder || !sys::is_file(*folder / INSTALL_RECORD_FILE)) return failure("setup: no installation was found");
  if (!settings.silent) {
    if (!front_end.window) return failure("setup: this build has no uninstaller window; uninstall with --silent");
    SetupWindowState state;
    state.install_folder = *folder;
    state.mode = SetupMode::Uninstall;
    state.language = settings.language;
    state.desktop_shortcut = false;
    state.remove_settings = settings.remove_settings;
    auto shown = front_end.window(std::move(state), nullptr, {});
    if (!shown) return std::unexpected(shown.error());
    // Self-removal is scheduled only when the window closed on the Done page, and its result is
    // ignored; a cancelled or failed uninstall keeps the program.
    if (shown->page == SetupPage::Done) (void)schedule_self_removal(*folder);
    return {};
  }
  auto locations = resolve_locations(*folder);
  if (!locations) return std::unexpected(locations.error());
  // A failed silent uninstall returns before self-removal, so the uninstaller stays for another
  // try.
  if (auto removed = run_uninstall(*locations, settings.remove_settings); !removed) return removed;
  (void)schedule_self_removal(*folder);
  return {};
}

}  // namespace

bool prescan_silent(std::span<const std::string_view> argv) {
  for (std::string_view word : argv)
    if (word == "--silent") return true;
  return false;
}

std::expected<LaunchSettings, std::string> parse_command_line(std::span<const std::string_view> args,
                                                              Language language) {
  LaunchSettings settings;
  settings.language = language;
  // Options may repeat, and a later one overwrites the earlier value: "--lang tr --lang en" ends
  // English.
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view word = args[i];
    const bool has_next = i + 1 < args.size();
    // value takes the next argument whatever it looks like, so "--dir --silent" makes "--silent"
    // the folder; with nothing after the option the error names it, as in "--dir: missing value".
    auto value = [&]() -> std::expected<std::string_view, std::string> {
      if (!has_next) return failure(fmt::format("{}: missing value", word));
      return args[++i];
    };
    if (word == "--dir") {
      auto folder = value();
      if (!folder) return std::unexpected(folder.error());
      settings.folder = folder_path(*folder);
    } else if (word == "--lang") {
      auto code = value();
      if (!code) return std::unexpected(code.error());
      if (*code == "tr")
        settings.language = Language::Turkish;
      else if (*code == "en")
        settings.language = Language::English;
      else
        return failure(fmt::format("--lang: unknown language '{}'", *code));
    } else if (word == "--render") {
      auto target = value();
      if (!target) return std::unexpected(target.error());
      settings.render_target = std::filesystem::path(*target);
      settings.render_page = "ask";
      // The page word is optional: "--render out.png done" picks done, while "--render out.png
      // --silent" keeps "ask" and leaves --silent for the next pass.
      if (i + 1 < args.size() && !args[i + 1].starts_with("--")) settings.render_page = args[++i];
    } else if (word == "--silent") {
      settings.silent = true;
    } else if (word == "--uninstall") {
      settings.uninstall = true;
    } else if (word == "--no-desktop") {
      settings.desktop_shortcut = false;
    } else if (word == "--remove-settings") {
      settings.remove_settings = true;
    } else {
      // Any unknown word, a bare positional argument included, ends the parse at once; later words
      // are not looked at.
      return failure(fmt::format("unknown option '{}'", word));
    }
  }
  return settings;
}

std::expected<SetupWindowState, std::string> render_state(const LaunchSettings& settings) {
  SetupWindowState state;
  // Only these three names are accepted; "ask" applies when --render had no page word.
  if (settings.render_page == "ask") state.page = SetupPage::Ask;
  else if (settings.render_page == "done") state.page = SetupPage::Done;
  else if (settings.render_page == "failed") state.page = SetupPage::Failed;
  else return failure(fmt::format("--render: unknown page '{}'", settings.render_page));
  if (state.page == SetupPage::Failed) {
    // The error a user would meet installing into a default folder they may not write to.
    state.error = "/home/ada/.local/share/velmora/velmora: Permission denied (os error 13)";
  }
  std::optional<std::filesystem::path> folder = settings.folder;
  // With a bad sandbox variable the lookup is skipped, so the page shows an empty folder instead
  // of failing.
  if (!folder && !sandbox_error()) folder = find_install_folder();
  state.install_folder = folder.value_or(std::filesystem::path());
  if (!state.install_folder.empty())
    if (auto record = read_install_record(state.install_folder)) state.installed_version = record->version;
  state.version = "0.1.0";
  state.mode = settings.uninstall ? SetupMode::Uninstall : SetupMode::Install;
  state.language = settings.language;
  state.desktop_shortcut = settings.desktop_shortcut;
  state.remove_settings = settings.remove_settings;
  return state;
}

std::expected<OwnProgram, std::string> read_own_program(const std::filesystem::path& exe_path, std::string_view argv0) {
  // An empty exe_path means the link's target could not be read, so the error names the link
  // itself.
  if (exe_path.empty()) return failure("setup: /proc/self/exe cannot be read");
  // Through the link itself, not its text: a setup replacing our file meanwhile leaves the path
  // naming a new file or none ("... (deleted)"), while the link still reaches the running one.
  auto file = sys::read_file(OWN_PROGRAM);
  if (!file) return std::unexpected(file.error());
  // An empty running build id leaves nothing to compare, and the link's bytes are taken as they
  // are.
  const std::string running = sys::running_build_id();
  if (running.empty() || sys::file_build_id(*file) == running) return OwnProgram{std::move(*file), exe_path};
  // Another program runs us (the dynamic loader, from a folder that may not run programs): the
  // loader passes our file's name on as argv[0].
  const std::string name(argv0);
  if (!name.empty()) {
    // argv0 must name a readable regular file; a read failure is returned as it is, not as the
    // general refusal.
    auto named = sys::read_regular_file(name);
    if (!named) return std::unexpected(named.error());
    // The named file is taken only when its build id equals the running one; if making its path
    // absolute fails, the run falls through to the refusal.
    if (sys::file_build_id(*named) == running) {
      std::error_code error;
      std::filesystem::path path = std::filesystem::absolute(name, error);
      if (!error) return OwnProgram{std::move(*named), std::move(path)};
    }
  }
  // An empty argv0 reaches here too and is shown as ''.
  return failure(fmt::format("setup: '{}' is not this program's file; start the program directly, not through the "
                             "dynamic loader",
                             name));
}

std::expected<void, std::string> run_setup(const LaunchSettings& settings, const std::filesystem::path& own_path,
                                           std::string_view argv0, const SetupFrontEnd& front_end) {
  auto own = read_own_program(own_path, argv0);
  if (!own) return std::unexpected(own.error());
  const std::string& file = own->bytes;
  // The payload is looked for before the road is chosen, though a render never uses it.
  const auto offset = find_payload(file);
  if (settings.render_target) {
    auto state = render_state(settings);
    if (!state) return std::unexpected(state.error());
    if (!front_end.render) return failure("setup: this build cannot render installer pages");
    return front_end.render(*state, *settings.render_target);
  }
  // With --uninstall even an installer file acts as the uninstaller of the installation found,
  // never installing its payload.
  if (offset && !settings.uninstall) return install_road(settings, file, *offset, front_end);
  // Never taken for the bare uninstaller: that would uninstall what the user meant to install.
  if (!settings.uninstall && is_cut_installer(file)) return failure(std::string(DAMAGED_INSTALLER));
  // The path passed on is the one read_own_program settled on, argv0's absolute path when run
  // through the loader.
  return uninstall_road(settings, own->path, front_end);
}

std::string error_line(std::string_view text) {
  // "unknown option '-x'" becomes "setup: unknown option '-x'\n", while "setup: no installation
  // was found" keeps its one prefix.
  return text.starts_with("setup: ") ? fmt::format("{}\n", text) : fmt::format("setup: {}\n", text);
}

}  // namespace setup
