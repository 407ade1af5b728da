#pragma once
// install.json: the installed version and the files that belong to the installation. The
// installer writes it, the self-update rewrites it, the uninstaller removes what it lists.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace setup {

struct InstallRecord {
  std::string version;
  std::vector<std::string> files;  // relative names, each passing update::is_safe_file_name
};

// The record in the document's text: none unless it is UTF-8 JSON, one object with a string
// "version" and an array "files"; file items that are not safe names are dropped.
std::optional<InstallRecord> parse_install_record(std::string_view text);

// The record of <folder>/install.json; none when it is missing, unreadable or not a record.
std::optional<InstallRecord> read_install_record(const std::filesystem::path& folder);

// The pretty document with its final line feed.
std::string install_record_text(const InstallRecord& record);

}  // namespace setup
