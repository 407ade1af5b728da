#include "setup/uninstall.h"

#include "setup/install.h"
#include "setup/names.h"
#include "setup/record.h"
#include "setup/registration.h"
#include "sys/detached.h"
#include "sys/io_error.h"
#include "sys/paths.h"
#include "update/install_record.h"
#include "update/version.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <array>
#include <iterator>
#include <system_error>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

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

std::expected<void, std::string> InstalledFiles::remove(std::string_view name) {
  const std::filesystem::path file = update::join_relative_path(folder_, name);
  // Noted first: a folder emptied before a later failure still goes.
  for (std::filesystem::path up = file.parent_path(); up != folder_ && lies_inside(up, folder_); up = up.parent_path())
    if (std::find(folders_.begin(), folders_.end(), up) == folders_.end()) folders_.push_back(up);
  for (const char* suffix : {"", ".old", ".failed", ".new"}) {
    const std::filesystem::path path = *suffix ? update::path_with_suffix(file, suffix) : file;
    if (::unlink(path.c_str()) != 0 && errno != ENOENT && errno != ENOTDIR)
      return std::unexpected(sys::format_io_error(path, errno));
  }
  return {};
}

void InstalledFiles::remove_emptied_folders(const std::vector<std::filesystem::path>& kept) {
  std::stable_sort(folders_.begin(), folders_.end(), [](const auto& a, const auto& b) { return depth(a) > depth(b); });
  for (const std::filesystem::path& emptied : folders_)
    if (std::find(kept.begin(), kept.end(), emptied) == kept.end()) ::rmdir(emptied.c_str());
}

namespace {

// Removes the folder and all it holds, without following links; a missing one is no error. Stops
// at the first that stays: "{path}: {system text}".
std::expected<void, std::string> remove_tree(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) return {};
    return std::unexpected(sys::format_io_error(path, errno));
  }
  if (S_ISDIR(info.st_mode)) {
    std::error_code error;
    std::vector<std::filesystem::path> inside;
    for (std::filesystem::directory_iterator entry(path, error), end; !error && entry != end; entry.increment(error))
      inside.push_back(entry->path());
    if (error) return std::unexpected(sys::format_io_error(path, error.value()));
    for (const auto& item : inside)
      if (auto removed = remove_tree(item); !removed) return removed;
    if (::rmdir(path.c_str()) != 0 && errno != ENOENT) return std::unexpected(sys::format_io_error(path, errno));
    return {};
  }
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return std::unexpected(sys::format_io_error(path, errno));
  return {};
}

// The installation's parts in the order that keeps it findable: the listed files, the update's
// state, the settings when asked for, the entries and the key, the uninstaller, and the record last.
// Registration that stays because it names no installation is noted in `left`.
std::expected<void, std::string> remove_installation(const SetupLocations& locations, const InstallRecord& record,
                                                     bool remove_settings, InstalledFiles& files,
                                                     std::vector<std::string>& left) {
  const std::filesystem::path& folder = locations.install_folder;
  for (const std::string& name : record.files)
    if (auto removed = files.remove(name); !removed) return removed;
  if (::unlink((folder / UPDATE_STATE_FILE).c_str()) != 0 && errno != ENOENT)
    return std::unexpected(sys::format_io_error(folder / UPDATE_STATE_FILE, errno));
  std::error_code staging_error;
  std::filesystem::remove_all(folder / UPDATE_STAGING_FOLDER, staging_error);
  if (staging_error) return std::unexpected(sys::format_io_error(folder / UPDATE_STAGING_FOLDER, staging_error.value()));
  // Before the registration: a settings file that cannot go fails the uninstall while it can still
  // be run again.
  if (remove_settings)
    if (auto removed = remove_tree(locations.settings_folder); !removed) return removed;
  // While the uninstaller and the record are still there: the entries' Uninstall action and the
  // key's uninstall strings can run it again after a failure here.
  auto registration = remove_registration(locations);
  if (!registration) return std::unexpected(registration.error());
  left = std::move(*registration);
  if (auto removed = files.remove(UNINSTALLER_FILE); !removed) return removed;
  update::remove_write_leftovers(folder);
  // The record last: until it goes, a later run finds what is left and finishes the job.
  if (::unlink((folder / INSTALL_RECORD_FILE).c_str()) != 0 && errno != ENOENT)
    return std::unexpected(sys::format_io_error(folder / INSTALL_RECORD_FILE, errno));
  return {};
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

  InstalledFiles files(folder);
  std::vector<std::string> left;
  auto removed = remove_installation(locations, *record, remove_settings, files, left);
  // Folders emptied so far go also when the uninstall stops, so a retry meets only what is left.
  files.remove_emptied_folders();
  if (!removed) return removed;

  // Last, so that a setup waiting for the folder finds nothing of this run still to come.
  lock->remove_file();
  ::rmdir(folder.c_str());
  // Done, but not whole: the user has to see what the menu or the key still show.
  if (!left.empty())
    return std::unexpected(fmt::format("setup: left in place, since no installation was found in the folder each "
                                       "names: {}",
                                       fmt::join(left, ", ")));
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
  // The paths travel as arguments; the script text is fixed. It takes the folder's lock as every
  // setup does (a lock file that its holder removed is taken again), so a setup installing here
  // meanwhile is waited for and its uninstaller kept.
  const std::array<std::string, 6> args = {
      "sh", "-c",
      "sleep 2; while :; do exec 9>>\"$2/install.lock\" && flock 9 || exit 0; "
      "[ \"$2/install.lock\" -ef /dev/fd/9 ] && break; done; "
      "[ -e \"$2/install.json\" ] || rm -f -- \"$1\"; rm -f -- \"$2/install.lock\"; rmdir -- \"$2\"",
      "sh", std::string(uninstaller.native()), std::string(install_folder.native())};
  std::error_code error;
  std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
  if (error) temporary = "/";
  return sys::spawn_detached("/bin/sh", args, temporary);
}

}  // namespace setup
