#include "sys/files.h"

#include "sys/pid.h"
#include "sys/process.h"

#include <cerrno>
#include <charconv>
#include <limits>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace sys {

namespace fs = std::filesystem;

namespace {

std::expected<std::string, std::string> read_all(int fd, const fs::path& path) {
  std::string bytes;
  char buffer[65536];
  for (;;) {
    auto got = read_some(fd, buffer, sizeof buffer);
    if (!got) return std::unexpected(fmt::format("{}: {}", path.string(), os_error_text(got.error())));
    if (*got == 0) return bytes;
    bytes.append(buffer, *got);
  }
}

// 0, or the errno of the write that failed.
int write_bytes(int fd, std::string_view rest) {
  while (!rest.empty()) {
    const ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : EIO;
    rest.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

// Where the bytes of a write must land: a symbolic link is followed to its last target (which
// may not exist yet), so the link stays and the file it names gets the new bytes.
std::expected<fs::path, FileWriteError> write_target(const fs::path& path) {
  fs::path target = path;
  for (int hops = 0; hops < 40; ++hops) {  // the kernel's own limit before ELOOP
    std::error_code error;
    if (!fs::is_symlink(fs::symlink_status(target, error))) return target;
    fs::path next = fs::read_symlink(target, error);
    if (error) return std::unexpected(FileWriteError{"readlink", target, error.value()});
    target = next.is_absolute() ? next : target.parent_path() / next;
  }
  return std::unexpected(FileWriteError{"open", path, ELOOP});
}

// No temporary file can be made beside the file (a folder the user may not write, or another
// user's file in a sticky folder), but the file itself may be writable: then it is rewritten where
// it stands. The new length is reserved first, so a full disk or a size limit refuses the save
// before the first old byte is overwritten.
std::expected<void, FileWriteError> rewrite_in_place(const fs::path& path, std::string_view bytes) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd.valid()) return std::unexpected(FileWriteError{"open", path, errno});
  auto fail = [&](std::string_view call, int code) {
    return std::unexpected(FileWriteError{std::string(call), path, code});
  };
  struct stat old {};
  if (::fstat(fd.get(), &old) != 0) return fail("fstat", errno);
  if (!S_ISREG(old.st_mode)) return fail("open", EINVAL);  // it changed since it was looked at
  if (!bytes.empty()) {
    int code;
    while ((code = ::posix_fallocate(fd.get(), 0, static_cast<off_t>(bytes.size()))) == EINTR) {
    }
    if (code != 0) {
      // A reservation that stopped part way may have lengthened the file with zeros: cut them off.
      struct stat now {};
      const bool lengthened = ::fstat(fd.get(), &now) == 0 && now.st_size != old.st_size;
      if (lengthened && ::ftruncate(fd.get(), old.st_size) != 0) return fail("ftruncate", errno);
      return fail("posix_fallocate", code);
    }
  }
  // Written over the old bytes, then cut to length: a shorter text needs no new disk space.
  if (const int code = write_bytes(fd.get(), bytes)) return fail("write", code);
  if (::ftruncate(fd.get(), static_cast<off_t>(bytes.size())) != 0) return fail("ftruncate", errno);
  if (::fsync(fd.get()) != 0) return fail("fsync", errno);
  if (::close(fd.release()) != 0) return fail("close", errno);
  return {};
}

// A character device or a FIFO (a link to /dev/null, say) is written into, as editors do: renaming
// a file over it would replace the device. Anything else that is no regular file is refused.
std::expected<void, FileWriteError> write_into_special(const fs::path& path, const struct stat& kind,
                                                       std::string_view bytes) {
  if (S_ISDIR(kind.st_mode)) return std::unexpected(FileWriteError{"open", path, EISDIR});
  if (!S_ISCHR(kind.st_mode) && !S_ISFIFO(kind.st_mode) && !S_ISSOCK(kind.st_mode))
    return std::unexpected(FileWriteError{"open", path, EOPNOTSUPP});  // a disk's block device
  // Not waiting: a FIFO nobody reads gives ENXIO instead of a stalled save (a socket gives it too).
  Fd fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd.valid()) return std::unexpected(FileWriteError{"open", path, errno});
  auto fail = [&](std::string_view call, int code) {
    return std::unexpected(FileWriteError{std::string(call), path, code});
  };
  struct stat now {};
  if (::fstat(fd.get(), &now) != 0) return fail("fstat", errno);
  if (!S_ISCHR(now.st_mode) && !S_ISFIFO(now.st_mode)) return fail("open", EINVAL);
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return fail("fcntl", errno);
  if (const int code = write_bytes(fd.get(), bytes)) return fail("write", code);
  if (::close(fd.release()) != 0) return fail("close", errno);
  return {};
}

}  // namespace

std::expected<std::string, std::string> read_file(const fs::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return std::unexpected(fmt::format("{}: {}", path.string(), os_error_text(errno)));
  return read_all(fd.get(), path);
}

std::expected<std::string, std::string> read_regular_file(const fs::path& path) {
  auto bytes = read_regular_file_if_present(path);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  if (!*bytes) return std::unexpected(fmt::format("{}: {}", path.string(), os_error_text(ENOENT)));
  return std::move(**bytes);
}

std::expected<std::optional<std::string>, std::string> read_regular_file_if_present(const fs::path& path) {
  return read_small_regular_file(path, std::numeric_limits<size_t>::max());
}

std::expected<std::optional<std::string>, std::string> read_small_regular_file(const fs::path& path, size_t limit) {
  // Opened without waiting, so a FIFO with no writer cannot stall the open itself.
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd.valid() && errno == ENOENT) return std::nullopt;
  if (!fd.valid()) return std::unexpected(fmt::format("{}: {}", path.string(), os_error_text(errno)));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return std::unexpected(fmt::format("{}: {}", path.string(), os_error_text(errno)));
  if (S_ISDIR(info.st_mode)) return std::unexpected(fmt::format("{}: {}", path.string(), os_error_text(EISDIR)));
  if (!S_ISREG(info.st_mode)) return std::unexpected(fmt::format("{}: not a regular file", path.string()));
  const auto too_large = [&] { return std::unexpected(fmt::format("{}: larger than {} bytes", path.string(), limit)); };
  if (static_cast<uint64_t>(info.st_size) > limit) return too_large();
  // Bounded while it is read too: the file may grow meanwhile.
  std::string bytes;
  char buffer[65536];
  for (;;) {
    auto got = read_some(fd.get(), buffer, sizeof buffer);
    if (!got) return std::unexpected(fmt::format("{}: {}", path.string(), os_error_text(got.error())));
    if (*got == 0) return std::optional<std::string>(std::move(bytes));
    if (*got > limit - bytes.size()) return too_large();
    bytes.append(buffer, *got);
  }
}

void remove_dead_writers_files(const fs::path& path) {
  const std::string prefix = path.filename().string() + ".tmp";
  std::error_code error;
  for (fs::directory_iterator entry(path.parent_path(), error), end; !error && entry != end; entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    if (!name.starts_with(prefix) || name.size() == prefix.size()) continue;
    const char* digits = name.data() + prefix.size();
    int pid = 0;
    const auto [stop, parsed] = std::from_chars(digits, name.data() + name.size(), pid);
    if (parsed != std::errc() || stop != name.data() + name.size() || *digits == '+' || *digits == '-') continue;
    if (process_has_ended(pid)) ::unlink(entry->path().c_str());
  }
}

std::expected<void, FileWriteError> replace_file(const fs::path& given, std::string_view bytes, unsigned mode) {
  auto target = write_target(given);
  if (!target) return std::unexpected(target.error());
  const fs::path& path = *target;
  struct stat old {};
  const bool exists = ::stat(path.c_str(), &old) == 0;
  // Only a regular file or a missing name is ever renamed over.
  if (exists && !S_ISREG(old.st_mode)) return write_into_special(path, old, bytes);
  if (exists) mode = old.st_mode & 07777;
  fs::path temporary = path;
  temporary += fmt::format(".tmp{}", ::getpid());
  Fd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
  if (!fd.valid()) {
    const int code = errno;
    if ((code == EACCES || code == EPERM) && exists && S_ISREG(old.st_mode)) return rewrite_in_place(path, bytes);
    return std::unexpected(FileWriteError{"open", temporary, code});
  }
  auto fail = [&](std::string_view call, int code) {
    ::unlink(temporary.c_str());
    return std::unexpected(FileWriteError{std::string(call), call == "rename" ? path : temporary, code});
  };
  if (::fchmod(fd.get(), mode) != 0) return fail("fchmod", errno);
  if (const int code = write_bytes(fd.get(), bytes)) return fail("write", code);
  if (::fsync(fd.get()) != 0) return fail("fsync", errno);
  if (::close(fd.release()) != 0) return fail("close", errno);
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const int code = errno;
    // A sticky folder lets no one rename over another user's file, yet the file may be writable.
    if ((code == EACCES || code == EPERM) && exists && S_ISREG(old.st_mode)) {
      ::unlink(temporary.c_str());
      return rewrite_in_place(path, bytes);
    }
    return fail("rename", code);
  }
  return {};
}

std::expected<void, std::string> write_file_atomically(const fs::path& path, std::string_view bytes,
                                                       unsigned mode) {
  auto written = replace_file(path, bytes, mode);
  if (!written) {
    const FileWriteError& e = written.error();
    return std::unexpected(fmt::format("{} {}: {}", e.call, e.path.string(), os_error_text(e.code)));
  }
  return {};
}

}  // namespace sys
