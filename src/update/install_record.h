#pragma once
// install.json: the installed version and the files that belong to the installation. The
// installer writes it, the self-update rewrites it after an applied update or a roll-back, the
// uninstaller removes what it lists. This is its one reader and writer.
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "update/version.h"

namespace update {

inline constexpr const char* INSTALL_RECORD_FILE = "install.json";

struct InstallRecord {
  std::string version;
  std::vector<std::string> files;  // relative names, each passing is_safe_file_name
  friend bool operator==(const InstallRecord&, const InstallRecord&) = default;
};

// The record in the document's text: none unless it is UTF-8 JSON, one object with a string
// "version" and an array "files"; file items that are not safe names are dropped.
std::optional<InstallRecord> parse_install_record(std::string_view text);

// The record of <folder>/install.json; none when it is missing, unreadable or not a record.
std::optional<InstallRecord> read_install_record(const std::filesystem::path& folder);

// The pretty document with its final line feed.
std::string install_record_text(const InstallRecord& record);

// Through a temporary file and a rename: a crash never leaves a record the uninstaller cannot read.
std::expected<void, std::string> write_install_record(const std::filesystem::path& folder, const InstallRecord& record);

// The record after an applied update: the previous names in their order (none without a readable
// record), then every staged name not among them, in staged order; the version the given one.
InstallRecord updated_install_record(std::optional<InstallRecord> previous, std::span<const std::string> staged,
                                     const Version& version);

// Sets the version of an existing record, keeping its names; nothing when there is no record.
std::expected<void, std::string> set_install_version(const std::filesystem::path& folder, const Version& version);

// Removes the temporary files ("{name}.tmp{pid}") that a death while writing install.json or
// update.json left in the folder; those of a process that still runs stay.
void remove_write_leftovers(const std::filesystem::path& folder);

}  // namespace update
