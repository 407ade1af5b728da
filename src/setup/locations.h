#pragma once
// Where one run installs, registers, makes its shortcuts and finds the user's settings, and
// where an existing installation is. VELMORA_SETUP_SANDBOX moves everything outside the install
// folder (shortcut folders, settings, the key store) into one test folder.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace setup {

enum class Language : uint8_t { Turkish = 0, English = 1 };

struct SetupLocations {
  std::filesystem::path install_folder;
  std::filesystem::path menu_folder;     // where the menu entry goes
  std::filesystem::path desktop_folder;
  std::string uninstall_key;             // a key path of the key store
  std::filesystem::path settings_folder;
  std::filesystem::path key_store;       // the key store file
};

// The error of a sandbox variable that is set but empty, checked before anything else is done.
std::optional<std::string> sandbox_error();

// The locations for an install or uninstall of that folder.
std::expected<SetupLocations, std::string> resolve_locations(const std::filesystem::path& install_folder);

// The folder the key store names for this suite when it holds install.json, else the default
// install folder; none when no folder can be named. A sandbox run reads only its own key store
// and has no default folder, so it never reaches the user's real installation.
std::optional<std::filesystem::path> find_install_folder();

// The user's interface language: Turkish when the first of LANGUAGE, LC_ALL, LC_MESSAGES and
// LANG that is set names Turkish ("tr", "tr_TR.UTF-8", ...), else English.
Language user_language();

}  // namespace setup
