#pragma once
// The installer's fixed names: product texts, the files of an installation, and where the
// per-user key store and desktop entries live.
#include <string_view>

namespace setup {

inline constexpr std::string_view PRODUCT_NAME = "Brackwyn Chess";
inline constexpr std::string_view PUBLISHER = "Brackwyn Studio";

// Inside the install folder.
inline constexpr std::string_view PROGRAM_FILE = "velmora";
inline constexpr std::string_view UNINSTALLER_FILE = "uninstall";
inline constexpr std::string_view ICON_FILE = "velmora.png";
inline constexpr std::string_view INSTALL_RECORD_FILE = "install.json";
inline constexpr std::string_view INSTALL_LOCK_FILE = "install.lock";  // held by one install or uninstall at a time
inline constexpr std::string_view UPDATE_STATE_FILE = "update.json";
inline constexpr std::string_view UPDATE_STAGING_FOLDER = "update.staging";

// Under the per-user folders.
inline constexpr std::string_view SUITE_FOLDER = "velmora";  // data (install), config (settings), state (keys)
inline constexpr std::string_view SETTINGS_FILE = "settings.json";
inline constexpr std::string_view KEY_STORE_FILE = "registry.json";
inline constexpr std::string_view SHORTCUT_FILE = "velmora.desktop";
inline constexpr std::string_view MENU_FOLDER = "applications";  // below the data home

inline constexpr std::string_view UNINSTALL_KEY_ROOT = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
inline constexpr std::string_view SANDBOX_VARIABLE = "VELMORA_SETUP_SANDBOX";

}  // namespace setup
