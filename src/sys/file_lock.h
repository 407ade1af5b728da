#pragma once
// An exclusive lock on a lock file (flock), held while the object lives. A holder may remove the
// lock file before it lets go, so that its folder can go too: a taker that was waiting on the
// removed file notices and locks the file now at that path instead, so two holders never meet.
#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <utility>

#include "sys/process.h"

namespace sys {

class FileLock {
 public:
  // Locks `file`, creating it (mode 0644) when missing; with `create_folder`, its folder too.
  // Without a wait limit it waits as long as it takes; with one, none (no lock) comes back when
  // another holder kept the file that long. The error is errno.
  static std::expected<std::optional<FileLock>, int> take(const std::filesystem::path& file, bool create_folder,
                                                          std::optional<std::chrono::milliseconds> wait);

  FileLock(FileLock&& other) noexcept : fd_(std::move(other.fd_)), file_(std::exchange(other.file_, {})) {}
  FileLock& operator=(FileLock&&) = delete;

  // Removes the lock file, once: a later call could remove the next holder's file. The lock stays
  // held until the object goes.
  void remove_file();

 private:
  FileLock(Fd fd, std::filesystem::path file) : fd_(std::move(fd)), file_(std::move(file)) {}
  Fd fd_;
  std::filesystem::path file_;
};

}  // namespace sys
