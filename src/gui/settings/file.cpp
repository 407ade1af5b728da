// The settings file on disk: its default place, reading it, and replacing it whole.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

#include "gui/settings/settings.h"
#include "sys/process.h"

namespace settings {

namespace {

namespace fs = std::filesystem;

std::string path_error(const fs::path& path, int code) {
  return fmt::format("{}: {}", path.string(), sys::os_error_text(code));
}

const char* environment(const char* name) {
  const char* value = std::getenv(name);
  return value && *value ? value : nullptr;
}

// Writes `bytes` to `temporary`, flushes it to the disk and renames it over `target`, so a
// crash or a full disk leaves either the old file or the new one, never a piece of one.
// Returns the failing errno.
std::expected<void, int> replace_file(const fs::path& target, const fs::path& temporary, std::string_view bytes) {
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(errno);
  sys::Fd file(fd);
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  if (::fsync(fd) != 0) return std::unexpected(errno);
  if (::close(file.release()) != 0) return std::unexpected(errno);
  if (::rename(temporary.c_str(), target.c_str()) != 0) return std::unexpected(errno);
  // The rename itself reaches the disk with the folder; a failure here loses nothing.
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

}  // namespace

std::optional<fs::path> settings_file_path() {
  const char* config = environment("XDG_CONFIG_HOME");
  fs::path folder;
  // A relative XDG_CONFIG_HOME is invalid and ignored, as the base-directory rules say.
  if (config && config[0] == '/') {
    folder = config;
  } else if (const char* home = environment("HOME")) {
    folder = fs::path(home) / ".config";
  } else {
    return std::nullopt;
  }
  return folder / "velmora" / "settings.json";
}

std::optional<std::string> read_settings_file(const fs::path& path) {
  // Only a regular file: a FIFO or a device named by --settings would block or never end.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  sys::Fd file(fd);
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  std::string text;
  char buffer[65536];
  for (;;) {
    auto n = sys::read_some(fd, buffer, sizeof buffer);
    if (!n) return std::nullopt;
    if (*n == 0) return text;
    text.append(buffer, *n);
  }
}

fs::path temporary_path(const fs::path& path) {
  fs::path tmp = path;
  if (path.has_extension()) return tmp.replace_extension("json.tmp");
  return tmp += ".json.tmp";
}

fs::path backup_path(const fs::path& path) {
  fs::path bad = path;
  return bad += ".bad";
}

std::expected<void, std::string> write_settings_file(const fs::path& path, std::string_view text) {
  if (path.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) return std::unexpected(path_error(path, ec.value()));
  }
  auto written = replace_file(path, temporary_path(path), text);
  if (!written) return std::unexpected(path_error(path, written.error()));
  return {};
}

std::expected<void, std::string> back_up_settings_file(const fs::path& path) {
  auto bytes = read_settings_file(path);
  if (!bytes) return {};
  const fs::path bad = backup_path(path);
  fs::path tmp = bad;
  auto written = replace_file(bad, tmp += ".tmp", *bytes);
  if (!written) return std::unexpected(path_error(bad, written.error()));
  return {};
}

}  // namespace settings
