#pragma once
// An install folder and every location outside it inside one temporary folder.
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "setup/locations.h"
#include "support/temp_folder.h"

namespace setup_test {

inline setup::SetupLocations locations_in(const std::filesystem::path& root, const std::filesystem::path& install) {
  return {install, root / "menu", root / "desktop", "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\velmora",
          root / "settings", root / "state" / "registry.json"};
}

inline unsigned mode_of(const std::filesystem::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

inline void put_file(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// The files and folders below the root, relative and sorted, folders with a trailing '/'.
inline std::vector<std::string> tree(const std::filesystem::path& root) {
  std::vector<std::string> names;
  if (!std::filesystem::exists(root)) return names;
  for (const auto& item : std::filesystem::recursive_directory_iterator(root)) {
    std::string name = item.path().lexically_relative(root).string();  // a link by its own name
    if (item.is_directory() && !item.is_symlink()) name += '/';
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace setup_test
