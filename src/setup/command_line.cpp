#include "setup/command_line.h"

#include "setup/install.h"
#include "setup/names.h"
#include "setup/payload.h"
#include "setup/record.h"
#include "setup/uninstall.h"
#include "sys/files.h"
#include "sys/paths.h"
#include "sys/text.h"

#include <system_error>

#include <fmt/format.h>

namespace setup {

namespace {

// Trailing separators dropped, so "/a/b/" names the same folder as "/a/b" everywhere.
std::filesystem::path folder_path(std::string_view text) {
  std::filesystem::path path(text);
  while (!path.has_filename() && path.has_relative_path()) path = path.parent_path();
  return path;
}

std::unexpected<std::string> failure(std::string text) { return std::unexpected(std::move(text)); }

std::expected<void, std::string> install_road(const LaunchSettings& settings, std::string_view file, uint64_t offset) {
  auto payload = read_payload(file, offset);
  if (!payload) return std::unexpected(payload.error());
  if (auto error = sandbox_error()) return failure(*error);
  std::optional<std::filesystem::path> folder = settings.folder;
  if (!folder) folder = find_install_folder();
  if (!folder) return failure("setup: no install folder; pass --dir");
  if (!settings.silent) return failure("setup: this build has no installer window; install with --silent");
  auto locations = resolve_locations(*folder);
  if (!locations) return std::unexpected(locations.error());
  return run_install(*locations, *payload, file.substr(0, static_cast<size_t>(offset)), settings.language,
                     settings.desktop_shortcut);
}

std::expected<void, std::string> uninstall_road(const LaunchSettings& settings, const std::filesystem::path& own_path) {
  if (auto error = sandbox_error()) return failure(*error);
  std::optional<std::filesystem::path> folder = settings.folder;
  if (!folder && own_path.has_parent_path() && sys::is_file(own_path.parent_path() / INSTALL_RECORD_FILE))
    folder = own_path.parent_path();
  if (!folder) folder = find_install_folder();
  if (!folder || !sys::is_file(*folder / INSTALL_RECORD_FILE)) return failure("setup: no installation was found");
  if (!settings.silent) return failure("setup: this build has no uninstaller window; uninstall with --silent");
  auto locations = resolve_locations(*folder);
  if (!locations) return std::unexpected(locations.error());
  if (auto removed = run_uninstall(*locations, settings.remove_settings); !removed) return removed;
  (void)schedule_self_removal(*folder);
  return {};
}

}  // namespace

bool prescan_silent(std::span<const std::string_view> argv) {
  for (std::string_view word : argv)
    if (word == "--silent") return true;
  return false;
}

std::expected<LaunchSettings, std::string> parse_command_line(std::span<const std::string_view> args,
                                                              Language language) {
  LaunchSettings settings;
  settings.language = language;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view word = args[i];
    const bool has_next = i + 1 < args.size();
    auto value = [&]() -> std::expected<std::string_view, std::string> {
      if (!has_next) return failure(fmt::format("{}: missing value", word));
      return args[++i];
    };
    if (word == "--dir") {
      auto folder = value();
      if (!folder) return std::unexpected(folder.error());
      settings.folder = folder_path(*folder);
    } else if (word == "--lang") {
      auto code = value();
      if (!code) return std::unexpected(code.error());
      if (*code == "tr")
        settings.language = Language::Turkish;
      else if (*code == "en")
        settings.language = Language::English;
      else
        return failure(fmt::format("--lang: unknown language '{}'", *code));
    } else if (word == "--render") {
      auto target = value();
      if (!target) return std::unexpected(target.error());
      settings.render_target = std::filesystem::path(*target);
      settings.render_page = "ask";
      if (i + 1 < args.size() && !args[i + 1].starts_with("--")) settings.render_page = args[++i];
    } else if (word == "--silent") {
      settings.silent = true;
    } else if (word == "--uninstall") {
      settings.uninstall = true;
    } else if (word == "--no-desktop") {
      settings.desktop_shortcut = false;
    } else if (word == "--remove-settings") {
      settings.remove_settings = true;
    } else {
      return failure(fmt::format("unknown option '{}'", word));
    }
  }
  return settings;
}

std::expected<void, std::string> run_setup(const LaunchSettings& settings, const std::filesystem::path& own_path) {
  if (own_path.empty()) return failure("setup: /proc/self/exe cannot be read");
  auto file = sys::read_file(own_path);
  if (!file) return std::unexpected(file.error());
  const auto offset = find_payload(*file);
  if (settings.render_target) {
    if (settings.render_page != "ask" && settings.render_page != "done" && settings.render_page != "failed")
      return failure(fmt::format("--render: unknown page '{}'", settings.render_page));
    return failure("setup: this build cannot render installer pages");
  }
  if (offset && !settings.uninstall) return install_road(settings, *file, *offset);
  return uninstall_road(settings, own_path);
}

std::string error_line(std::string_view text) {
  return text.starts_with("setup: ") ? fmt::format("{}\n", text) : fmt::format("setup: {}\n", text);
}

}  // namespace setup
