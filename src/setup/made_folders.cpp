#include "setup/made_folders.h"

#include "sys/io_error.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ranges>
#include <system_error>

namespace setup {

std::expected<void, std::string> MadeFolders::make(const std::filesystem::path& folder) {
  auto fail = [&](int code) { return std::unexpected(sys::format_io_error(folder, code)); };
  std::filesystem::path step = folder.root_path();
  for (const std::filesystem::path& part : folder.relative_path()) {
    step /= part;
    // Nothing to make for these; the next step is made where they lead.
    if (part.empty() || part == "." || part == "..") continue;
    struct stat info {};
    if (::stat(step.c_str(), &info) == 0) {
      if (!S_ISDIR(info.st_mode)) return fail(ENOTDIR);
      continue;
    }
    if (errno != ENOENT) return fail(errno);
    if (::mkdir(step.c_str(), 0777) != 0) {
      // Made by someone else meanwhile: theirs, not ours.
      if (errno == EEXIST && ::stat(step.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) continue;
      return fail(errno == EEXIST ? ENOTDIR : errno);
    }
    // Kept resolved: a link on the way that changes later must not lead the removal elsewhere.
    std::error_code error;
    std::filesystem::path resolved = std::filesystem::canonical(step, error);
    if (error) resolved = step;
    if (::lstat(resolved.c_str(), &info) == 0) made_.push_back({std::move(resolved), info.st_dev, info.st_ino});
  }
  return {};
}

void MadeFolders::remove() const {
  for (const Made& made : made_ | std::views::reverse) {
    struct stat info {};
    if (::lstat(made.path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_dev == made.device &&
        info.st_ino == made.inode)
      ::rmdir(made.path.c_str());
  }
}

}  // namespace setup
