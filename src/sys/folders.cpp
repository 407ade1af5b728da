#include "sys/folders.h"

#include <cstdlib>
#include <system_error>

namespace sys {

namespace {

// An XDG variable holds only absolute paths; a relative one is ignored as the rules require.
std::optional<std::filesystem::path> xdg_folder(const char* variable, const char* below_home) {
  if (auto value = environment(variable); value && value->starts_with('/')) return std::filesystem::path(*value);
  if (auto home = environment("HOME")) return std::filesystem::path(*home) / below_home;
  return std::nullopt;
}

}  // namespace

std::optional<std::string_view> environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string_view(value);
}

std::optional<std::filesystem::path> config_home() { return xdg_folder("XDG_CONFIG_HOME", ".config"); }
std::optional<std::filesystem::path> data_home() { return xdg_folder("XDG_DATA_HOME", ".local/share"); }
std::optional<std::filesystem::path> state_home() { return xdg_folder("XDG_STATE_HOME", ".local/state"); }

const std::filesystem::path& program_path() {
  static const std::filesystem::path path = [] {
    std::error_code error;
    std::filesystem::path own = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : own;
  }();
  return path;
}

}  // namespace sys
