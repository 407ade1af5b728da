// The settings file on disk: its default place, reading it, and replacing it whole.
#include <fcntl.h>
#include <sys/stat.h>

#include <system_error>

#include <fmt/format.h>

#include "gui/settings/settings.h"
#include "sys/files.h"
#include "sys/folders.h"
#include "sys/process.h"

namespace settings {

namespace {

namespace fs = std::filesystem;

std::string path_error(const fs::path& path, int code) {
  return fmt::format("{}: {}", path.string(), sys::os_error_text(code));
}

}  // namespace

std::optional<fs::path> settings_file_path() {
  auto config = sys::config_home();
  if (!config) return std::nullopt;
  return *config / "velmora" / "settings.json";
}

std::optional<std::string> read_settings_file(const fs::path& path) {
  // Only a regular file: a FIFO or a device named by --settings would block or never end.
  sys::Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!file.valid()) return std::nullopt;
  struct stat info {};
  if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  std::string text;
  char buffer[65536];
  for (;;) {
    auto n = sys::read_some(file.get(), buffer, sizeof buffer);
    if (!n) return std::nullopt;
    if (*n == 0) return text;
    text.append(buffer, *n);
  }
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
  auto written = sys::replace_file(path, text);
  if (!written) return std::unexpected(path_error(path, written.error().code));
  return {};
}

std::expected<void, std::string> back_up_settings_file(const fs::path& path) {
  auto bytes = read_settings_file(path);
  if (!bytes) return {};
  const fs::path bad = backup_path(path);
  auto written = sys::replace_file(bad, *bytes);
  if (!written) return std::unexpected(path_error(bad, written.error().code));
  return {};
}

}  // namespace settings
