#include "setup/registration.h"

#include "setup/names.h"
#include "sys/desktop_entry.h"
#include "sys/files.h"
#include "sys/io_error.h"
#include "sys/paths.h"

#include <unistd.h>

#include <cerrno>
#include <system_error>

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

std::expected<sys::LockedKeyStore, std::string> lock_registration(const SetupLocations& locations) {
  auto locked = sys::LockedKeyStore::lock(locations.key_store);
  if (!locked) return std::unexpected(fmt::format("registry: {}", locked.error()));
  return locked;
}

std::expected<void, std::string> write_uninstall_key(sys::LockedKeyStore& store, const SetupLocations& locations,
                                                     const std::vector<sys::KeyValue>& values) {
  auto written = store.write_values(locations.uninstall_key, values);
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

namespace {

// Whether a folder that a registration names is the install folder: the same text, or, while the
// folder is still there, the same folder reached through another path (a link on the way).
bool names_folder(const std::filesystem::path& named, const std::filesystem::path& folder) {
  if (named == folder) return true;
  std::error_code error;
  return named.is_absolute() && std::filesystem::equivalent(named, folder, error);
}

// An entry of another installation (a later install elsewhere rewrote it) stays.
std::expected<void, std::string> remove_own_shortcut(const std::filesystem::path& link,
                                                     const std::filesystem::path& folder) {
  if (!sys::exists_at(link)) return {};
  auto text = sys::read_file(link);
  if (!text) return std::unexpected(fmt::format("shortcut: {}", text.error()));
  const auto program = sys::desktop_entry_program(*text);
  if (!program || program->filename() != PROGRAM_FILE || !names_folder(program->parent_path(), folder)) return {};
  if (::unlink(link.c_str()) != 0 && errno != ENOENT)
    return std::unexpected(fmt::format("shortcut: {}", sys::format_io_error(link, errno)));
  return {};
}

}  // namespace

std::expected<void, std::string> remove_registration(const SetupLocations& locations) {
  auto store = lock_registration(locations);
  if (!store) return std::unexpected(store.error());
  for (const auto& folder : {locations.menu_folder, locations.desktop_folder})
    if (auto removed = remove_own_shortcut(shortcut_path(folder), locations.install_folder); !removed) return removed;
  auto location = store->read_text(locations.uninstall_key, "InstallLocation");
  if (!location) return std::unexpected(fmt::format("registry: {}", location.error()));
  if (!*location || !names_folder(std::filesystem::path(**location), locations.install_folder)) return {};
  if (auto deleted = store->delete_tree(locations.uninstall_key); !deleted)
    return std::unexpected(fmt::format("registry: {}", deleted.error()));
  return {};
}

std::expected<void, std::string> create_shortcut(const std::filesystem::path& link, const std::filesystem::path& target) {
  auto written = sys::write_desktop_entry(link, shortcut_entry(target));
  if (!written) return std::unexpected(fmt::format("shortcut: {}", written.error()));
  return {};
}

}  // namespace setup
