#include "sys/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

namespace sys {

namespace {

// Whether the path still names the locked file: a holder before us may have removed it.
bool still_named(int fd, const std::filesystem::path& file) {
  struct stat held {}, named {};
  if (::fstat(fd, &held) != 0 || ::stat(file.c_str(), &named) != 0) return false;
  return held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

}  // namespace

std::expected<std::optional<FileLock>, int> FileLock::take(const std::filesystem::path& file, bool create_folder,
                                                           std::optional<std::chrono::milliseconds> wait) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + wait.value_or(std::chrono::milliseconds(0));
  // Each retry means another holder removed the file or its folder; a path that never settles (a
  // link into a missing folder) must not keep us here.
  for (int attempt = 0; attempt < 1000; ++attempt) {
    if (create_folder && file.has_parent_path()) {
      std::error_code error;
      std::filesystem::create_directories(file.parent_path(), error);
      if (error) return std::unexpected(error.value());
    }
    Fd fd(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    if (!fd.valid()) {
      // The folder went between our creating it and opening the file: a holder removed it.
      if (errno == ENOENT && create_folder) continue;
      return std::unexpected(errno);
    }
    int locked = 0;
    if (!wait) {
      while ((locked = ::flock(fd.get(), LOCK_EX)) != 0 && errno == EINTR) {
      }
    } else {
      while ((locked = ::flock(fd.get(), LOCK_EX | LOCK_NB)) != 0 && (errno == EWOULDBLOCK || errno == EINTR)) {
        if (Clock::now() >= deadline) return std::optional<FileLock>();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    if (locked != 0) return std::unexpected(errno);
    if (still_named(fd.get(), file)) return std::optional<FileLock>(FileLock(std::move(fd), file));
  }
  return std::unexpected(ENOENT);
}

void FileLock::remove_file() {
  if (file_.empty()) return;
  ::unlink(file_.c_str());
  file_.clear();
}

}  // namespace sys
