// The settings file on disk: its default place, reading it, and replacing it whole.
#include <system_error>

#include "gui/settings/settings.h"
#include "sys/files.h"
#include "sys/folders.h"
#include "sys/io_error.h"

namespace settings {

namespace fs = std::filesystem;

std::optional<fs::path> settings_file_path() {
  auto config = sys::config_home();
  if (!config) return std::nullopt;
  return *config / "velmora" / "settings.json";
}

std::expected<std::optional<std::string>, std::string> read_settings_file(const fs::path& path) {
  // Only a regular file: a FIFO or a device named by --settings would block or never end.
  return sys::read_regular_file_if_present(path);
}

fs::path backup_path(const fs::path& path) {
  fs::path bad = path;
  return bad += ".bad";
}

std::expected<void, std::string> write_settings_file(const fs::path& path, std::string_view text) {
  if (path.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) return std::unexpected(sys::format_io_error(path, ec.value()));
  }
  auto written = sys::replace_file(path, text);
  if (!written) return std::unexpected(sys::format_io_error(path, written.error().code));
  return {};
}

std::expected<void, std::string> back_up_settings_file(const fs::path& path) {
  auto bytes = read_settings_file(path);
  if (!bytes) return std::unexpected(bytes.error());
  if (!*bytes) return {};
  const fs::path bad = backup_path(path);
  auto written = sys::replace_file(bad, **bytes);
  if (!written) return std::unexpected(sys::format_io_error(bad, written.error().code));
  return {};
}

}  // namespace settings
