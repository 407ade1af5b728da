#include "sys/files.h"

#include "sys/process.h"

#include <cerrno>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sys {

std::expected<std::string, std::string> read_file(const std::filesystem::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return std::unexpected(fmt::format("{}: {}", path.string(), os_error_text(errno)));
  std::string bytes;
  char buffer[65536];
  for (;;) {
    auto got = read_some(fd.get(), buffer, sizeof buffer);
    if (!got) return std::unexpected(fmt::format("{}: {}", path.string(), os_error_text(got.error())));
    if (*got == 0) return bytes;
    bytes.append(buffer, *got);
  }
}

std::expected<void, FileWriteError> replace_file(const std::filesystem::path& path, std::string_view bytes,
                                                 unsigned mode) {
  struct stat old {};
  if (::stat(path.c_str(), &old) == 0) mode = old.st_mode & 07777;
  std::filesystem::path temporary = path;
  temporary += fmt::format(".tmp{}", ::getpid());
  Fd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
  if (!fd.valid()) return std::unexpected(FileWriteError{"open", temporary, errno});
  auto fail = [&](std::string_view call, int code) {
    ::unlink(temporary.c_str());
    return std::unexpected(FileWriteError{std::string(call), call == "rename" ? path : temporary, code});
  };
  if (::fchmod(fd.get(), mode) != 0) return fail("fchmod", errno);
  for (std::string_view rest = bytes; !rest.empty();) {
    const ssize_t n = ::write(fd.get(), rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail("write", n < 0 ? errno : EIO);
    rest.remove_prefix(static_cast<size_t>(n));
  }
  if (::fsync(fd.get()) != 0) return fail("fsync", errno);
  if (::close(fd.release()) != 0) return fail("close", errno);
  if (::rename(temporary.c_str(), path.c_str()) != 0) return fail("rename", errno);
  return {};
}

std::expected<void, std::string> write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                                                       unsigned mode) {
  auto written = replace_file(path, bytes, mode);
  if (!written) {
    const FileWriteError& e = written.error();
    return std::unexpected(fmt::format("{} {}: {}", e.call, e.path.string(), os_error_text(e.code)));
  }
  return {};
}

}  // namespace sys
