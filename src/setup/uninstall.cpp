#include "setup/uninstall.h"

#include "setup/install.h"
#include "setup/names.h"
#include "setup/record.h"
#include "setup/registration.h"
#include "sys/detached.h"
#include "sys/io_error.h"
#include "sys/key_store.h"
#include "sys/paths.h"
#include "update/install_record.h"
#include "update/version.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <array>
#include <iterator>
#include <optional>
#include <system_error>
#include <vector>

#include <fmt/format.h>

namespace setup {

namespace {

size_t depth(const std::filesystem::path& path) {
  return static_cast<size_t>(std::distance(path.begin(), path.end()));
}

// Whether `path` lies below `folder`, component by component.
bool lies_inside(const std::filesystem::path& path, const std::filesystem::path& folder) {
  auto [f, p] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
  return f == folder.end() && p != path.end();
}

}  // namespace

std::expected<void, std::string> run_uninstall(const SetupLocations& locations, bool remove_settings) {
  const std::filesystem::path& folder = locations.install_folder;
  auto lock = InstallFolderLock::take(folder, false);
  if (!lock) return std::unexpected(lock.error());
  const auto record = read_install_record(folder);
  if (!record)
    return std::unexpected(
        fmt::format("setup: {} does not hold an installation", sys::path_text(folder)));

  // The first file that stays although it should go: the uninstall then ends there, keeping the
  // record, the entries and the key, so the installation can still be found and removed later.
  std::optional<std::string> kept;
  auto remove_file = [&](const std::filesystem::path& path) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT && errno != ENOTDIR && !kept)
      kept = sys::format_io_error(path, errno);
  };
  std::vector<std::filesystem::path> folders;
  auto remove_listed = [&](std::string_view name) {
    const std::filesystem::path file = update::join_relative_path(folder, name);
    remove_file(file);
    for (const char* suffix : {".old", ".failed", ".new"}) remove_file(update::path_with_suffix(file, suffix));
    for (std::filesystem::path up = file.parent_path(); up != folder && lies_inside(up, folder); up = up.parent_path())
      if (std::find(folders.begin(), folders.end(), up) == folders.end()) folders.push_back(up);
  };
  for (const std::string& name : record->files) remove_listed(name);
  remove_listed(UNINSTALLER_FILE);
  remove_file(folder / UPDATE_STATE_FILE);
  std::error_code staging_error;
  std::filesystem::remove_all(folder / UPDATE_STAGING_FOLDER, staging_error);
  if (staging_error && !kept) kept = sys::format_io_error(folder / UPDATE_STAGING_FOLDER, staging_error.value());
  update::remove_write_leftovers(folder);
  if (!kept) remove_file(folder / INSTALL_RECORD_FILE);
  if (kept) return std::unexpected(*kept);

  std::stable_sort(folders.begin(), folders.end(),
                   [](const auto& a, const auto& b) { return depth(a) > depth(b); });
  for (const std::filesystem::path& emptied : folders) ::rmdir(emptied.c_str());

  ::unlink(shortcut_path(locations.menu_folder).c_str());
  ::unlink(shortcut_path(locations.desktop_folder).c_str());
  (void)sys::delete_key_tree(locations.key_store, locations.uninstall_key);
  std::error_code ignored;
  if (remove_settings) std::filesystem::remove_all(locations.settings_folder, ignored);
  // Last, so that a setup waiting for the folder finds nothing of this run still to come.
  lock->remove_file();
  ::rmdir(folder.c_str());
  return {};
}

std::expected<void, std::string> schedule_self_removal(const std::filesystem::path& install_folder) {
  if (!sys::exists_at(install_folder)) return {};
  if (auto checked = check_folder_path(install_folder); !checked) return checked;
  const std::filesystem::path uninstaller = install_folder / UNINSTALLER_FILE;
  // A window may stay open long after its uninstall: a setup may have installed here since, and
  // the new installation's uninstaller is not ours to remove.
  auto lock = InstallFolderLock::take(install_folder, false);
  if (!lock) return std::unexpected(lock.error());
  if (sys::exists_at(install_folder / INSTALL_RECORD_FILE)) return {};
  ::unlink(uninstaller.c_str());
  lock->remove_file();
  const bool left_in_folder = ::rmdir(install_folder.c_str()) != 0 && (errno == ENOTEMPTY || errno == EEXIST);
  // A folder that still holds the user's files stays whatever a later try does.
  if (!sys::exists_at(uninstaller) && (left_in_folder || !sys::exists_at(install_folder))) return {};
  // The paths travel as arguments; the script text is fixed.
  const std::array<std::string, 6> args = {
      "sh", "-c", "sleep 2; [ -e \"$2/install.json\" ] || rm -f -- \"$1\"; rmdir -- \"$2\"", "sh",
      std::string(uninstaller.native()), std::string(install_folder.native())};
  std::error_code error;
  std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
  if (error) temporary = "/";
  return sys::spawn_detached("/bin/sh", args, temporary);
}

}  // namespace setup
