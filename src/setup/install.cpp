#include "setup/install.h"

#include "json/json.h"
#include "setup/made_folders.h"
#include "setup/names.h"
#include "setup/record.h"
#include "setup/registration.h"
#include "setup/uninstall.h"
#include "sys/files.h"
#include "sys/io_error.h"
#include "sys/process.h"
#include "sys/paths.h"
#include "update/version.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <system_error>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

namespace setup {

namespace {

std::expected<void, int> write_whole(const std::filesystem::path& path, std::string_view bytes, unsigned mode) {
  sys::Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!fd.valid()) return std::unexpected(errno);
  // The exact mode, whatever the umask says: installed programs must stay runnable.
  if (::fchmod(fd.get(), mode) != 0) return std::unexpected(errno);
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd.get(), bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(errno);
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  // On disk before the rename makes it the installed file.
  if (::fsync(fd.get()) != 0) return std::unexpected(errno);
  if (::close(fd.release()) != 0 && errno != EINTR) return std::unexpected(errno);
  return {};
}

std::expected<void, std::string> write_installed_file(const std::filesystem::path& target, std::string_view bytes,
                                                      unsigned mode) {
  auto written = write_file_replacing(target, bytes, mode);
  if (!written) return std::unexpected(sys::format_io_error(target, written.error()));
  return {};
}

// Payload names in payload order, then the previous record's names the payload does not hold:
// every file a self-update added stays listed, so an uninstall still removes it.
InstallRecord merged_record(const Payload& payload, const std::optional<InstallRecord>& previous) {
  InstallRecord record{payload.version, {}};
  std::unordered_set<std::string_view> names;
  for (const PayloadEntry& entry : payload.entries) {
    record.files.push_back(entry.name);
    names.insert(entry.name);
  }
  if (previous)
    for (const std::string& name : previous->files)
      if (!names.contains(name)) record.files.push_back(name);
  return record;
}

// Long enough for a second setup started together with the first to follow it; short enough
// that a forgotten window of another setup ends this run quickly.
constexpr std::chrono::milliseconds LOCK_WAIT{3000};

}  // namespace

std::expected<InstallFolderLock, std::string> InstallFolderLock::take(const std::filesystem::path& folder,
                                                                      bool create) {
  const std::filesystem::path file = folder / INSTALL_LOCK_FILE;
  auto lock = sys::FileLock::take(file, create, LOCK_WAIT);
  if (!lock) {
    const int code = lock.error();
    if (code == EACCES || code == EPERM || code == EROFS || code == ENOENT) return InstallFolderLock(std::nullopt);
    return std::unexpected(sys::format_io_error(file, code));
  }
  if (!*lock)
    return std::unexpected(fmt::format(
        "setup: another setup is installing or uninstalling in {}; try again when it has finished",
        sys::path_text(folder)));
  return InstallFolderLock(std::move(*lock));
}

std::expected<void, std::string> check_folder_path(const std::filesystem::path& folder) {
  const std::string text = sys::path_text(folder);
  if (!folder.is_absolute() || folder.relative_path().empty())
    return std::unexpected(fmt::format("setup: {} is not a full folder path", text));
  if (text.find_first_of("\"%") != std::string::npos)
    return std::unexpected(fmt::format("setup: the folder name cannot contain \" or %: {}", text));
  return {};
}

unsigned file_mode_for(std::string_view bytes) {
  return bytes.starts_with("\x7F" "ELF") || bytes.starts_with("#!") ? 0755 : 0644;
}

std::expected<void, int> write_file_replacing(const std::filesystem::path& target, std::string_view bytes,
                                              unsigned mode) {
  if (target.has_parent_path()) {
    std::error_code error;
    std::filesystem::create_directories(target.parent_path(), error);
    if (error) return std::unexpected(error.value());
  }
  const std::filesystem::path fresh = update::path_with_suffix(target, ".new");
  if (auto written = write_whole(fresh, bytes, mode); !written) {
    // A part of the file is no use to anyone, and on a full disk it holds what others need.
    ::unlink(fresh.c_str());
    return written;
  }
  const std::filesystem::path old = update::path_with_suffix(target, ".old");
  if (sys::exists_at(target)) {
    ::unlink(old.c_str());
    if (::rename(target.c_str(), old.c_str()) != 0) return std::unexpected(errno);
  }
  if (::rename(fresh.c_str(), target.c_str()) != 0) return std::unexpected(errno);
  // A copy still in use elsewhere may stay; the uninstaller removes it with the file.
  ::unlink(old.c_str());
  return {};
}

std::string first_settings_text(Language language) {
  std::string text;
  json::write_value(json::JsonObject{{"language", language == Language::English ? "en" : "tr"}}, text, 0);
  text += '\n';
  return text;
}

namespace {

// What a first install made outside its files, so that its undo takes back just that.
struct FirstInstallTrail {
  std::vector<std::filesystem::path> subfolders_before;  // below the install folder, there already
  bool wrote_settings = false;
  MadeFolders settings_folders;
};

std::expected<void, std::string> install_into(const SetupLocations& locations, const Payload& payload,
                                              std::string_view stub, Language language, bool desktop_shortcut,
                                              FirstInstallTrail& trail) {
  const std::filesystem::path& folder = locations.install_folder;
  for (const PayloadEntry& entry : payload.entries)
    if (auto written = write_installed_file(update::join_relative_path(folder, entry.name), entry.data,
                                            file_mode_for(entry.data));
        !written)
      return written;
  if (auto written = write_installed_file(folder / UNINSTALLER_FILE, stub, 0755); !written) return written;

  const InstallRecord record = merged_record(payload, read_install_record(folder));
  // Through a renamed temporary file: a crash must never leave a record the uninstaller cannot read.
  if (auto written = sys::write_file_atomically(folder / INSTALL_RECORD_FILE, install_record_text(record), 0644);
      !written)
    return std::unexpected(written.error());

  // An existing settings file is the user's, whatever it holds: never rewritten.
  const std::filesystem::path settings = locations.settings_folder / SETTINGS_FILE;
  if (!sys::exists_at(settings)) {
    if (auto made = trail.settings_folders.make(locations.settings_folder); !made) return made;
    if (auto written = sys::write_user_file_atomically(settings, first_settings_text(language)); !written)
      return std::unexpected(written.error());
    trail.wrote_settings = true;
  }

  // Last, after everything that can fail: the entries and the key share their names with every
  // other installation, whose registration a failed first install would otherwise take away.
  return write_registration(locations, desktop_shortcut,
                            uninstall_values(payload.version, folder, stub.size(), payload));
}

// A first install that failed takes back what it wrote, so no half installation without a record
// fills the disk where no uninstall can reach it. Best effort: the failure itself is what is told.
void undo_first_install(const SetupLocations& locations, const Payload& payload, Language language,
                        const FirstInstallTrail& trail, InstallFolderLock& lock, const MadeFolders& made) {
  const std::filesystem::path& folder = locations.install_folder;
  InstalledFiles files(folder);
  for (const PayloadEntry& entry : payload.entries) (void)files.remove(entry.name);
  (void)files.remove(UNINSTALLER_FILE);
  // The entries and the key are not touched: they come last, and a failure while they are written
  // has put back what they held.
  ::unlink((folder / INSTALL_RECORD_FILE).c_str());
  files.remove_emptied_folders(trail.subfolders_before);
  // The first settings go unless the program has made them its own since.
  const std::filesystem::path settings = locations.settings_folder / SETTINGS_FILE;
  if (trail.wrote_settings) {
    auto text = sys::read_small_regular_file(settings, 4096);
    if (text && *text && **text == first_settings_text(language)) ::unlink(settings.c_str());
  }
  trail.settings_folders.remove();
  if (made.empty()) return;
  lock.remove_file();
  made.remove();
}

// The folders below the install folder that the payload's files go into and that are there already.
std::vector<std::filesystem::path> subfolders_there(const std::filesystem::path& folder, const Payload& payload) {
  std::vector<std::filesystem::path> there;
  for (const PayloadEntry& entry : payload.entries)
    for (std::filesystem::path up = update::join_relative_path(folder, entry.name).parent_path();
         up != folder && up.native().size() > folder.native().size(); up = up.parent_path())
      if (sys::exists_at(up) && std::find(there.begin(), there.end(), up) == there.end()) there.push_back(up);
  return there;
}

}  // namespace

std::expected<void, std::string> run_install(const SetupLocations& locations, const Payload& payload,
                                             std::string_view stub, Language language, bool desktop_shortcut) {
  const std::filesystem::path& given = locations.install_folder;
  if (auto checked = check_folder_path(given); !checked) return checked;
  // Refused before anything is written: the entries are made last, after every file.
  if (auto checked = check_shortcut_target(given / PROGRAM_FILE); !checked) return checked;
  MadeFolders made;
  if (auto created = made.make(given); !created) {
    made.remove();
    return created;
  }
  // The folder as it really is, with no link or ".." on the way, is what the key and the entries
  // keep: a way there that is later removed or pointed elsewhere must not lose the installation's
  // registration, nor give it another's.
  SetupLocations here = locations;
  std::error_code error;
  here.install_folder = std::filesystem::canonical(given, error);
  std::expected<void, std::string> checked;
  if (error) checked = std::unexpected(sys::format_io_error(given, error.value()));
  if (checked) checked = check_folder_path(here.install_folder);
  if (checked) checked = check_shortcut_target(here.install_folder / PROGRAM_FILE);
  if (!checked) {
    made.remove();
    return checked;
  }
  const std::filesystem::path& folder = here.install_folder;
  auto lock = InstallFolderLock::take(folder, true);
  if (!lock) {
    made.remove();
    return std::unexpected(lock.error());
  }
  const bool first = !sys::exists_at(folder / INSTALL_RECORD_FILE);
  FirstInstallTrail trail;
  if (first) trail.subfolders_before = subfolders_there(folder, payload);
  auto installed = install_into(here, payload, stub, language, desktop_shortcut, trail);
  // Over an installation, what was written stays: its record still names every file.
  if (!installed && first) undo_first_install(here, payload, language, trail, *lock, made);
  return installed;
}

}  // namespace setup
