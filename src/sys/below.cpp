/*
 * Walks a relative path from an opened root one component at a time, opening each against the
 * folder before it with O_NOFOLLOW and making missing components on request.
 */
#include "sys/below.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace sys {

namespace fs = std::filesystem;

namespace {

constexpr int FOLDER_FLAGS = O_PATH | O_DIRECTORY | O_CLOEXEC;

// Tells a link from another non-folder by examining the step itself without following it; a failed
// fstatat counts as no link.
StepError not_a_folder(int parent, const fs::path& step, const fs::path& path) {
  struct stat info {};
  const bool link = ::fstatat(parent, step.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
  return StepError{path, ENOTDIR, link};
}

}  // namespace

std::expected<Fd, StepError> open_folder_below(const fs::path& root, const fs::path& below, bool create) {
  Fd folder(::open(root.c_str(), FOLDER_FLAGS));
  if (!folder.valid()) return std::unexpected(StepError{root, errno});
  fs::path reached = root;
  for (const fs::path& step : below) {
    if (step.empty()) continue;
    reached /= step;
    // made allows one mkdirat per step, so a step that is still missing after being made fails
    // instead of looping.
    for (bool made = false;;) {
      Fd next(::openat(folder.get(), step.c_str(), FOLDER_FLAGS | O_NOFOLLOW));
      if (next.valid()) {
        folder = std::move(next);
        break;
      }
      int code = errno;
      if (code == ENOENT && create && !made) {
        // Made by another hand meanwhile is as good: the open after it checks what stands there.
        if (::mkdirat(folder.get(), step.c_str(), 0777) == 0 || errno == EEXIST) {
          made = true;
          continue;
        }
        code = errno;
      }
      // Because of O_NOFOLLOW, a link at this step fails with ELOOP, so both codes are reported as
      // ENOTDIR, with the link flag set as found.
      if (code == ENOTDIR || code == ELOOP) return std::unexpected(not_a_folder(folder.get(), step, reached));
      return std::unexpected(StepError{reached, code});
    }
  }
  return folder;
}

}  // namespace sys
