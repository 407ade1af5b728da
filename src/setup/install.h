#pragma once
// Installing the suite: the payload's files, the uninstaller, install.json, the menu and desktop
// entries, the uninstall key and a first settings file.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "setup/locations.h"
#include "setup/payload.h"
#include "sys/file_lock.h"

namespace setup {

// Absolute, not the root, and free of '"' and '%', which the uninstall strings and the delayed
// removal cannot carry.
std::expected<void, std::string> check_folder_path(const std::filesystem::path& folder);

// The install folder's lock (install.lock beside install.json), held for a whole install or
// uninstall; its file goes with it. A second setup waits briefly for it, then gives up with a
// clear error.
class InstallFolderLock {
 public:
  // With `create`, the folder is made when missing. A folder that refuses the lock file (it cannot
  // be written, or does not exist) is not locked: no other setup can change it either, and the
  // run's own first write or removal reports the real failure.
  static std::expected<InstallFolderLock, std::string> take(const std::filesystem::path& folder, bool create);
  InstallFolderLock(InstallFolderLock&& other) noexcept : lock_(std::exchange(other.lock_, std::nullopt)) {}
  InstallFolderLock& operator=(InstallFolderLock&&) = delete;
  ~InstallFolderLock() { remove_file(); }
  // Removes the lock file early, so that the folder can be removed while the lock is held.
  void remove_file() {
    if (lock_) lock_->remove_file();
  }

 private:
  explicit InstallFolderLock(std::optional<sys::FileLock> lock) : lock_(std::move(lock)) {}
  std::optional<sys::FileLock> lock_;
};

// 0755 for programs (an ELF header or "#!" at the start), 0644 for everything else.
unsigned file_mode_for(std::string_view bytes);

// Writes the bytes to <target>.new, moves an existing target aside as <target>.old, moves the new
// file in and removes the .old copy when it can. The error is the system's errno.
std::expected<void, int> write_file_replacing(const std::filesystem::path& target, std::string_view bytes,
                                              unsigned mode);

// The settings file the installer writes when there is none: only the language.
std::string first_settings_text(Language language);

std::expected<void, std::string> run_install(const SetupLocations& locations, const Payload& payload,
                                             std::string_view stub, Language language, bool desktop_shortcut);

}  // namespace setup
