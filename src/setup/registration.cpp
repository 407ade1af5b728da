#include "setup/registration.h"

#include "setup/names.h"
#include "sys/desktop_entry.h"
#include "sys/paths.h"

#include <fmt/format.h>

namespace setup {

std::vector<sys::KeyValue> uninstall_values(std::string_view version, const std::filesystem::path& install_folder,
                                            uint64_t stub_size, const Payload& payload) {
  uint64_t bytes = stub_size;
  for (const PayloadEntry& entry : payload.entries) bytes += entry.data.size();
  const std::string uninstaller = sys::path_text(install_folder / UNINSTALLER_FILE);
  return {
      {"DisplayName", std::string(PRODUCT_NAME)},
      {"DisplayVersion", std::string(version)},
      {"Publisher", std::string(PUBLISHER)},
      {"InstallLocation", sys::path_text(install_folder)},
      {"DisplayIcon", sys::path_text(install_folder / PROGRAM_FILE)},
      {"UninstallString", fmt::format("\"{}\" --uninstall", uninstaller)},
      {"QuietUninstallString", fmt::format("\"{}\" --uninstall --silent", uninstaller)},
      {"NoModify", uint32_t{1}},
      {"NoRepair", uint32_t{1}},
      {"EstimatedSize", static_cast<uint32_t>(bytes >> 10)},
  };
}

std::expected<void, std::string> write_uninstall_key(const SetupLocations& locations,
                                                     const std::vector<sys::KeyValue>& values) {
  auto written = sys::write_key_values(locations.key_store, locations.uninstall_key, values);
  if (!written) return std::unexpected(fmt::format("registry: {}", written.error()));
  return {};
}

std::filesystem::path shortcut_path(const std::filesystem::path& folder) { return folder / SHORTCUT_FILE; }

namespace {

// The target in its own folder with the folder's icon, and the folder's uninstaller as the action
// "Uninstall": a Linux desktop offers it on the entry, where other systems list installed programs.
sys::DesktopEntry shortcut_entry(const std::filesystem::path& target) {
  const std::filesystem::path folder = target.parent_path();
  sys::DesktopAction uninstall{"uninstall", "Uninstall", {{"tr", "Kaldır"}}, folder / UNINSTALLER_FILE, {"--uninstall"}};
  return {std::string(PRODUCT_NAME), target, folder, folder / ICON_FILE, {std::move(uninstall)}};
}

}  // namespace

std::expected<void, std::string> check_shortcut_target(const std::filesystem::path& target) {
  auto text = sys::desktop_entry_text(shortcut_entry(target));
  if (!text) return std::unexpected(fmt::format("shortcut: {}", text.error()));
  return {};
}

std::expected<void, std::string> create_shortcut(const std::filesystem::path& link, const std::filesystem::path& target) {
  auto written = sys::write_desktop_entry(link, shortcut_entry(target));
  if (!written) return std::unexpected(fmt::format("shortcut: {}", written.error()));
  return {};
}

}  // namespace setup
