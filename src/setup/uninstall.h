#pragma once
// Removing an installation: the files install.json lists with their replace-by-rename leftovers,
// the self-update's state, the folders that became empty, the entries, the key and, on request,
// the settings; then the uninstaller itself.
#include <expected>
#include <filesystem>
#include <string>

#include "setup/locations.h"

namespace setup {

// Fails when the folder holds no installation, when another setup holds the folder, or when a file
// of the installation cannot be removed ("{path}: {system text}" of the first one): the record,
// the entries and the key then stay, so the installation is still found and can be removed later.
// Once the files are gone, every further removal does its best.
std::expected<void, std::string> run_uninstall(const SetupLocations& locations, bool remove_settings);

// Removes <folder>/uninstall and the folder when it is empty. A running program can be unlinked,
// so this normally succeeds at once; when something is left, a detached shell tries again after
// two seconds. Callers ignore the result.
std::expected<void, std::string> schedule_self_removal(const std::filesystem::path& install_folder);

}  // namespace setup
