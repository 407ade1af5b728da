#pragma once
// Removing an installation: the files install.json lists with their replace-by-rename leftovers,
// the self-update's state, the entries, the key, the folders that became empty and, on request,
// the settings; then the uninstaller itself.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "setup/locations.h"

namespace setup {

// The files of an installation as they are removed, and the folders below the install folder
// that they leave behind.
class InstalledFiles {
 public:
  explicit InstalledFiles(std::filesystem::path folder) : folder_(std::move(folder)) {}
  // Removes <folder>/<name> with its ".old", ".failed" and ".new" companions; a missing one is no
  // error. Stops at the first that stays: "{path}: {system text}".
  std::expected<void, std::string> remove(std::string_view name);
  // Removes the folders of the removed files, deepest first, each only when it is empty and not
  // one of `kept`.
  void remove_emptied_folders(const std::vector<std::filesystem::path>& kept = {});

 private:
  std::filesystem::path folder_;
  std::vector<std::filesystem::path> folders_;
};

// Fails when the folder holds no installation, when another setup holds the folder, or at the
// first thing of the installation that cannot be removed (a file, the settings' included:
// "{path}: {system text}"; an entry: "shortcut: {}"; the key: "registry: {}"). Everything after it
// stays: the uninstaller and the record always go last, so a failed or interrupted uninstall is
// still found and can be run again. Entries and the key go only when they name this folder; those
// that name no installation at all stay, and the uninstall, done otherwise, fails naming them.
std::expected<void, std::string> run_uninstall(const SetupLocations& locations, bool remove_settings);

// Removes <folder>/uninstall and the folder when it is empty. A running program can be unlinked,
// so this normally succeeds at once; when something is left, a detached shell tries again after
// two seconds under the folder's lock. Callers ignore the result.
std::expected<void, std::string> schedule_self_removal(const std::filesystem::path& install_folder);

}  // namespace setup
