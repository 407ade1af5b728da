/*
 * Works out where setup writes and looks: the menu and desktop entry folders, the uninstall key
 * and the key store file holding it, the settings folder, and the install folder of an earlier
 * installation. A sandbox variable, when set, moves every place below one folder and gives the key
 * a "-test-e2e" suffix; sandbox() alone reads it, and sandbox_error, resolve_locations and
 * find_install_folder each go through it. Outside a sandbox the places come from the sys base
 * folders, and the desktop from the environment, then user-dirs.dirs, then HOME/Desktop.
 * user_language reads the first locale variable that is set.
 */
#include "setup/locations.h"

#include "setup/names.h"
#include "sys/files.h"
#include "sys/folders.h"
#include "sys/key_store.h"
#include "sys/paths.h"

#include <cstdlib>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

namespace setup {

namespace {

std::string suite_key() { return fmt::format("{}\\{}", UNINSTALL_KEY_ROOT, SUITE_FOLDER); }

// The sandbox folder when the variable is set; an empty value is refused, since it would put the
// settings folder (which "--remove-settings" deletes) into the current folder.
std::expected<std::optional<std::filesystem::path>, std::string> sandbox() {
  // Only presence matters here: an unset variable means no sandbox.
  const char* value = std::getenv(SANDBOX_VARIABLE.data());
  if (value == nullptr) return std::nullopt;
  if (*value == '\0') return std::unexpected(fmt::format("setup: {} is set but empty", SANDBOX_VARIABLE));
  return std::optional<std::filesystem::path>(value);
}

std::optional<std::filesystem::path> key_store_path() {
  auto state = sys::state_home();
  if (!state) return std::nullopt;
  return *state / SUITE_FOLDER / KEY_STORE_FILE;
}

// The value of XDG_DESKTOP_DIR in $XDG_CONFIG_HOME/user-dirs.dirs: a quoted absolute path or
// one that starts "$HOME/".
std::optional<std::filesystem::path> desktop_from_user_dirs(const std::filesystem::path& home) {
  auto config = sys::config_home();
  if (!config) return std::nullopt;
  auto text = sys::read_file(*config / "user-dirs.dirs");
  if (!text) return std::nullopt;
  std::string_view rest = *text;
  std::optional<std::filesystem::path> found;
  // Every line is read, and each valid XDG_DESKTOP_DIR line replaces the one before, so the last
  // one wins.
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    constexpr std::string_view PREFIX = "XDG_DESKTOP_DIR=\"";
    // A line of only the prefix also ends in '"'; demanding one more character keeps the closing
    // quote apart from the opening one.
    if (!line.starts_with(PREFIX) || !line.ends_with('"') || line.size() < PREFIX.size() + 1) continue;
    std::string_view value = line.substr(PREFIX.size(), line.size() - PREFIX.size() - 1);
    // With home "/h", "$HOME/Desktop" gives "/h/Desktop"; a relative value or one naming another
    // variable is ignored.
    if (value.starts_with("$HOME/"))
      found = home / value.substr(6);
    else if (value == "$HOME")
      found = home;
    else if (value.starts_with('/'))
      found = std::filesystem::path(value);
  }
  return found;
}

std::optional<std::filesystem::path> desktop_folder() {
  // An absolute XDG_DESKTOP_DIR in the environment wins over the file; a relative one is ignored.
  if (auto named = sys::environment("XDG_DESKTOP_DIR"); named && named->starts_with('/'))
    return std::filesystem::path(*named);
  auto home = sys::environment("HOME");
  if (!home) return std::nullopt;
  if (auto configured = desktop_from_user_dirs(*home)) return configured;
  return std::filesystem::path(*home) / "Desktop";
}

}  // namespace

std::optional<std::string> sandbox_error() {
  auto box = sandbox();
  if (box) return std::nullopt;
  return box.error();
}

std::expected<SetupLocations, std::string> resolve_locations(const std::filesystem::path& install_folder) {
  auto box = sandbox();
  if (!box) return std::unexpected(box.error());
  if (*box) {
    const std::filesystem::path& s = **box;
    // Each sandbox place is a fixed subfolder of the sandbox folder, and the suffixed key keeps
    // test runs apart from the real key.
    return SetupLocations{install_folder, s / "start-menu", s / "desktop",
                          fmt::format("{}-test-e2e", suite_key()), s / "settings", s / KEY_STORE_FILE};
  }
  auto data = sys::data_home();
  auto config = sys::config_home();
  auto store = key_store_path();
  // A missing one of the three is reported with the same HOME message.
  if (!data || !config || !store) return std::unexpected(std::string("setup: HOME is not set"));
  auto desktop = desktop_folder();
  if (!desktop) return std::unexpected(std::string("setup: the desktop folder was not found"));
  return SetupLocations{install_folder, *data / MENU_FOLDER, *desktop, suite_key(), *config / SUITE_FOLDER, *store};
}

std::optional<std::filesystem::path> find_install_folder() {
  auto box = sandbox();
  std::optional<std::filesystem::path> store;
  std::string key = suite_key();
  // The same key and store that resolve_locations picks, so a lookup finds what an install
  // registered.
  if (box && *box) {
    store = **box / KEY_STORE_FILE;
    key = fmt::format("{}-test-e2e", key);
  } else if (box) {
    store = key_store_path();
  }
  // A registered location counts only when its record file is still there; a stale key falls
  // through.
  if (store)
    if (auto location = sys::read_key_text(*store, key, "InstallLocation");
        location && sys::is_file(std::filesystem::path(*location) / INSTALL_RECORD_FILE))
      return std::filesystem::path(*location);
  // In a sandbox, or with a bad sandbox variable, there is no default folder: only a registered
  // installation is found.
  if (!box || *box) return std::nullopt;
  auto data = sys::data_home();
  if (!data) return std::nullopt;
  return *data / SUITE_FOLDER;
}

Language user_language() {
  // The first variable set decides even when it names neither language: LANGUAGE=de with
  // LANG=tr_TR gives English.
  for (const char* variable : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    auto value = sys::environment(variable);
    if (!value) continue;
    // Only the first entry of a colon list counts: "tr_TR.UTF-8:en" is Turkish, "en:tr" English.
    const std::string_view first = value->substr(0, value->find(':'));
    const bool turkish = first == "tr" || first.starts_with("tr_") || first.starts_with("tr.") || first.starts_with("tr@");
    return turkish ? Language::Turkish : Language::English;
  }
  return Language::English;
}

}  // namespace setup
