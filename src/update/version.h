#pragma once
// Release numbers, the rule for which relative file names may ever be written, moved or deleted in
// an install folder, and the two path builders. Shared by the self-update and the installer; none
// of it touches the file system.
#include <compare>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace update {

struct Version {
  uint32_t major = 0;
  uint32_t minor = 0;
  uint32_t patch = 0;

  friend auto operator<=>(const Version&, const Version&) = default;
};

// The suite's own release number; also part of the update requests' agent text.
inline constexpr std::string_view OWN_VERSION = "0.1.0";

// Exactly three '.'-separated runs of ASCII digits, each fitting in 32 bits; leading zeros read.
std::optional<Version> parse_version(std::string_view text);

// "{major}.{minor}.{patch}" without leading zeros.
std::string version_text(const Version& version);

// OWN_VERSION read; a literal that does not read is a broken build and ends the process.
Version own_version();

// At most 200 bytes of '/'-separated components, each non-empty, of [A-Za-z0-9._-], not starting or
// ending with '.', not ending with ".old" or ".failed"; and the whole name not starting "update.".
bool is_safe_file_name(std::string_view name);

// The folder with each '/'-separated component of name appended; nothing is normalised.
std::filesystem::path join_relative_path(const std::filesystem::path& folder, std::string_view name);

// The same folder, the last component followed by the suffix: "a/velmora" + ".old" = "a/velmora.old".
std::filesystem::path path_with_suffix(const std::filesystem::path& path, std::string_view suffix);

}  // namespace update
