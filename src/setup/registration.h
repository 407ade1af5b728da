#pragma once
// The uninstall key in the per-user key store and the menu and desktop entries.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "setup/locations.h"
#include "setup/payload.h"
#include "sys/key_store.h"

namespace setup {

// The key's ten values in writing order.
std::vector<sys::KeyValue> uninstall_values(std::string_view version, const std::filesystem::path& install_folder,
                                            uint64_t stub_size, const Payload& payload);

// The key store under its lock: the entries and the key are written, and removed, only while it is
// held, so an install of one folder and an uninstall of another never mix their registrations. A
// setup that keeps it too long ends the wait with an error. Errors read "registry: {}".
std::expected<sys::LockedKeyStore, std::string> lock_registration(const SetupLocations& locations);

// Writes the menu entry, the desktop entry when asked for and the uninstall key under the store's
// lock, the key last. When one cannot be written, the entries written before it get back what they
// held (or go, when there was none), so that a failed install leaves the registration of another
// installation, which shares these names, as it was. Errors read "shortcut: {}" or "registry: {}".
std::expected<void, std::string> write_registration(const SetupLocations& locations, bool desktop_shortcut,
                                                    const std::vector<sys::KeyValue>& values);

// Removes the menu and desktop entries and the uninstall key of the locations' install folder:
// each only when it names that folder (an entry's program, the key's InstallLocation), resolved as
// the install stores it, since every installation shares their names. Stops at the first that
// cannot go ("shortcut: {}" or "registry: {}"), leaving it and the rest. What names another folder
// stays: the descriptions of those that name no installation at all come back, since they may be
// this installation's, written under another name of its folder that no longer leads there.
std::expected<std::vector<std::string>, std::string> remove_registration(const SetupLocations& locations);

// <folder>/velmora.desktop.
std::filesystem::path shortcut_path(const std::filesystem::path& folder);

// Whether an entry for the target can be written: the same "shortcut: {}" error create_shortcut
// would give for a path no entry can hold, before anything is written.
std::expected<void, std::string> check_shortcut_target(const std::filesystem::path& target);

// An entry that starts the target in its own folder with the install folder's icon, with the
// action "Uninstall" that starts the folder's uninstaller. Errors read "shortcut: {}".
std::expected<void, std::string> create_shortcut(const std::filesystem::path& link, const std::filesystem::path& target);

}  // namespace setup
