#pragma once
// Installing the suite: the payload's files, the uninstaller, install.json, the menu and desktop
// entries, the uninstall key and a first settings file.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "setup/locations.h"
#include "setup/payload.h"

namespace setup {

// Absolute, not the root, and free of '"' and '%', which the uninstall strings and the delayed
// removal cannot carry.
std::expected<void, std::string> check_folder_path(const std::filesystem::path& folder);

// 0755 for programs (an ELF header or "#!" at the start), 0644 for everything else.
unsigned file_mode_for(std::string_view bytes);

// Writes the bytes to <target>.new, moves an existing target aside as <target>.old, moves the new
// file in and removes the .old copy when it can. The error is the system's errno.
std::expected<void, int> write_file_replacing(const std::filesystem::path& target, std::string_view bytes,
                                              unsigned mode);

// The settings file the installer writes when there is none: only the language.
std::string first_settings_text(Language language);

std::expected<void, std::string> run_install(const SetupLocations& locations, const Payload& payload,
                                             std::string_view stub, Language language, bool desktop_shortcut);

}  // namespace setup
