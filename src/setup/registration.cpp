#include "setup/registration.h"

#include "setup/made_folders.h"
#include "setup/names.h"
#include "sys/desktop_entry.h"
#include "sys/files.h"
#include "sys/io_error.h"
#include "sys/paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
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

namespace {

// A healthy holder keeps the store's lock for a few small writes; one that keeps it this long is
// stuck (or stopped), and the run says so instead of waiting with it.
constexpr std::chrono::milliseconds STORE_WAIT{3000};

// A menu entry of ours is a few hundred bytes; anything near this is not one.
constexpr size_t ENTRY_LIMIT = size_t{64} << 10;

}  // namespace

std::expected<sys::LockedKeyStore, std::string> lock_registration(const SetupLocations& locations) {
  auto locked = sys::LockedKeyStore::lock(locations.key_store, STORE_WAIT);
  if (!locked) return std::unexpected(fmt::format("registry: {}", locked.error()));
  if (!*locked)
    return std::unexpected(fmt::format("registry: another setup is changing {}; try again when it has finished",
                                       sys::path_text(locations.key_store)));
  return std::move(**locked);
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

// An entry's text, read as a small regular file at once (a FIFO or /dev/zero there must not hold
// the store's lock); none when there is no entry.
std::expected<std::optional<std::string>, std::string> read_entry(const std::filesystem::path& link) {
  if (!sys::exists_at(link)) return std::nullopt;
  auto text = sys::read_small_regular_file(link, ENTRY_LIMIT);
  if (!text) return std::unexpected(fmt::format("shortcut: {}", text.error()));
  return text;
}

// What an entry held before this install wrote it, to put back when the install fails.
struct EntryBefore {
  std::filesystem::path link;
  std::optional<std::string> text;
  unsigned mode = 0;
};

std::expected<EntryBefore, std::string> entry_before(const std::filesystem::path& link) {
  auto text = read_entry(link);
  if (!text) return std::unexpected(text.error());
  struct stat info {};
  const unsigned mode = *text && ::stat(link.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
  return EntryBefore{link, std::move(*text), mode};
}

// Best effort: the failure that made it needed is what the run reports.
void put_back(const EntryBefore& before) {
  if (!before.text) {
    ::unlink(before.link.c_str());
    return;
  }
  if (sys::write_file_atomically(before.link, *before.text)) ::chmod(before.link.c_str(), before.mode);
}

std::expected<void, std::string> make_shortcut(const std::filesystem::path& link, const std::filesystem::path& program,
                                               MadeFolders& made) {
  if (auto created = made.make(link.parent_path()); !created) return created;
  return create_shortcut(link, program);
}

// How a folder that a registration names stands to the install folder being removed.
enum class Named { ThisFolder, AnotherInstallation, NoInstallation };

// The install stores its folder resolved; earlier ones stored it as given, which still resolves to
// the folder while the way there stands. `resolved` is the install folder resolved.
Named named_folder(const std::filesystem::path& named, const std::filesystem::path& folder,
                   const std::filesystem::path& resolved) {
  if (named == resolved || named == folder) return Named::ThisFolder;
  if (!named.is_absolute()) return Named::NoInstallation;
  std::error_code error;
  const std::filesystem::path real = std::filesystem::canonical(named, error);
  if (error) return Named::NoInstallation;
  if (real == resolved) return Named::ThisFolder;
  return sys::is_file(real / INSTALL_RECORD_FILE) ? Named::AnotherInstallation : Named::NoInstallation;
}

// Removes the entry when it names this folder; an entry of another installation (a later install
// elsewhere rewrote it) stays. One that names no installation stays and is noted in `left`.
std::expected<void, std::string> remove_own_shortcut(const std::filesystem::path& link,
                                                     const std::filesystem::path& folder,
                                                     const std::filesystem::path& resolved,
                                                     std::vector<std::string>& left) {
  auto text = read_entry(link);
  if (!text) return std::unexpected(text.error());
  if (!*text) return {};
  const auto program = sys::desktop_entry_program(**text);
  if (!program || program->filename() != PROGRAM_FILE) return {};
  switch (named_folder(program->parent_path(), folder, resolved)) {
    case Named::AnotherInstallation:
      return {};
    case Named::NoInstallation:
      left.push_back(fmt::format("{} ({})", sys::path_text(link), sys::path_text(program->parent_path())));
      return {};
    case Named::ThisFolder:
      break;
  }
  if (::unlink(link.c_str()) != 0 && errno != ENOENT)
    return std::unexpected(fmt::format("shortcut: {}", sys::format_io_error(link, errno)));
  return {};
}

}  // namespace

std::expected<void, std::string> write_registration(const SetupLocations& locations, bool desktop_shortcut,
                                                    const std::vector<sys::KeyValue>& values) {
  auto store = lock_registration(locations);
  if (!store) return std::unexpected(store.error());
  std::vector<std::filesystem::path> links = {shortcut_path(locations.menu_folder)};
  if (desktop_shortcut) links.push_back(shortcut_path(locations.desktop_folder));
  std::vector<EntryBefore> before;
  for (const auto& link : links) {
    auto entry = entry_before(link);
    if (!entry) return std::unexpected(entry.error());
    before.push_back(std::move(*entry));
  }
  const std::filesystem::path program = locations.install_folder / PROGRAM_FILE;
  std::expected<void, std::string> written;
  size_t made = 0;
  MadeFolders folders;
  for (; made < links.size() && written; ++made) written = make_shortcut(links[made], program, folders);
  // Last: the store is replaced whole or not at all, so nothing after it can fail.
  if (written) {
    auto key = store->write_values(locations.uninstall_key, values);
    if (!key) written = std::unexpected(fmt::format("registry: {}", key.error()));
  }
  if (!written) {
    for (size_t i = 0; i < made; ++i) put_back(before[i]);
    folders.remove();
  }
  return written;
}

std::expected<std::vector<std::string>, std::string> remove_registration(const SetupLocations& locations) {
  auto store = lock_registration(locations);
  if (!store) return std::unexpected(store.error());
  const std::filesystem::path& folder = locations.install_folder;
  std::error_code error;
  std::filesystem::path resolved = std::filesystem::canonical(folder, error);
  if (error) resolved = folder;
  std::vector<std::string> left;
  for (const auto& shortcuts : {locations.menu_folder, locations.desktop_folder})
    if (auto removed = remove_own_shortcut(shortcut_path(shortcuts), folder, resolved, left); !removed)
      return std::unexpected(removed.error());
  auto location = store->read_text(locations.uninstall_key, "InstallLocation");
  if (!location) return std::unexpected(fmt::format("registry: {}", location.error()));
  if (!*location) return left;
  const std::filesystem::path named(**location);
  switch (named_folder(named, folder, resolved)) {
    case Named::AnotherInstallation:
      return left;
    case Named::NoInstallation:
      left.push_back(fmt::format("the uninstall key in {} ({})", sys::path_text(locations.key_store),
                                 sys::path_text(named)));
      return left;
    case Named::ThisFolder:
      break;
  }
  if (auto deleted = store->delete_tree(locations.uninstall_key); !deleted)
    return std::unexpected(fmt::format("registry: {}", deleted.error()));
  return left;
}

std::expected<void, std::string> create_shortcut(const std::filesystem::path& link, const std::filesystem::path& target) {
  auto written = sys::write_desktop_entry(link, shortcut_entry(target));
  if (!written) return std::unexpected(fmt::format("shortcut: {}", written.error()));
  return {};
}

}  // namespace setup
