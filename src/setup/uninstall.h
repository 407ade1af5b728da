#pragma once
// Removing an installation: the files install.json lists with their replace-by-rename leftovers,
// the self-update's state, the folders that became empty, the entries, the key and, on request,
// the settings; then the uninstaller itself.
#include <expected>
#include <filesystem>
#include <string>

#include "setup/locations.h"

namespace setup {

// Fails only when the folder holds no installation; every later removal does its best.
std::expected<void, std::string> run_uninstall(const SetupLocations& locations, bool remove_settings);

// Removes <folder>/uninstall and the folder when it is empty. A running program can be unlinked,
// so this normally succeeds at once; when something is left, a detached shell tries again after
// two seconds. Callers ignore the result.
std::expected<void, std::string> schedule_self_removal(const std::filesystem::path& install_folder);

}  // namespace setup
