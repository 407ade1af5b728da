#pragma once
// What the installer's window shows: the mode, the page and the user's choices. The window, its
// action handlers, the page painting and the page render all work on this one record.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "setup/locations.h"

namespace setup {

enum class SetupMode : uint8_t { Install = 0, Uninstall = 1 };

enum class SetupPage : uint8_t { Ask = 0, Done = 1, Failed = 2 };

struct SetupWindowState {
  std::string version;  // the payload's (install), empty (uninstall), a fixed sample (render)
  std::filesystem::path install_folder;
  std::optional<std::string> installed_version;  // of the record in the install folder (install only)
  SetupPage page = SetupPage::Ask;
  std::string error;  // the Failed page's text, kept as it was produced
  SetupMode mode = SetupMode::Install;
  Language language = Language::English;
  bool desktop_shortcut = true;
  bool remove_settings = false;
};

}  // namespace setup
