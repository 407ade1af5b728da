/*
 * Parses and prints three-part release numbers and decides which '/'-separated relative names may
 * be used in an install folder. It also builds paths from those names. for_each_part splits on a
 * separator and keeps empty parts. So parse_version and is_safe_file_name treat a doubled, leading
 * or trailing separator as an empty part and refuse it.
 */
#include "update/version.h"

#include "sys/fatal.h"

#include <fmt/format.h>

namespace update {

namespace {

std::optional<uint32_t> read_part(std::string_view part) {
  if (part.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : part) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    // Checked after every digit, so the uint64 value never exceeds 4294967295 * 10 + 9 and cannot
    // overflow.
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

bool is_name_byte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_';
}

bool is_safe_component(std::string_view part) {
  // A leading or trailing dot also refuses "." and "..", so no component can name the folder
  // itself or its parent.
  if (part.empty() || part.front() == '.' || part.back() == '.') return false;
  for (char c : part)
    if (!is_name_byte(c)) return false;
  return !part.ends_with(".old") && !part.ends_with(".failed");
}

// Calls visit for each separator-delimited part, empty ones included.
template <typename Visit>
void for_each_part(std::string_view text, char separator, Visit visit) {
  for (;;) {
    const size_t at = text.find(separator);
    visit(text.substr(0, at));
    if (at == std::string_view::npos) return;
    text.remove_prefix(at + 1);
  }
}

}  // namespace

std::optional<Version> parse_version(std::string_view text) {
  std::optional<uint32_t> parts[3];
  size_t count = 0;
  bool valid = true;
  for_each_part(text, '.', [&](std::string_view part) {
    if (count < 3) parts[count] = read_part(part);
    // Short-circuiting keeps parts[count] from being read once a fourth part arrives; that part
    // only marks the text invalid.
    valid = valid && count < 3 && parts[count];
    ++count;
  });
  if (!valid || count != 3) return std::nullopt;
  return Version{*parts[0], *parts[1], *parts[2]};
}

std::string version_text(const Version& version) {
  return fmt::format("{}.{}.{}", version.major, version.minor, version.patch);
}

Version own_version() {
  const auto version = parse_version(OWN_VERSION);
  if (!version) sys::fatal("paketin sürümü ana.alt.yama biçimindedir");
  return *version;
}

bool is_safe_file_name(std::string_view name) {
  // The "update." prefix keeps names such as update.json out of reach of any listed file name.
  if (name.size() > 200 || name.starts_with("update.")) return false;
  bool safe = true;
  for_each_part(name, '/', [&safe](std::string_view part) { safe = safe && is_safe_component(part); });
  return safe;
}

std::filesystem::path join_relative_path(const std::filesystem::path& folder, std::string_view name) {
  std::filesystem::path path = folder;
  for_each_part(name, '/', [&path](std::string_view part) { path /= std::filesystem::path(part); });
  return path;
}

std::filesystem::path path_with_suffix(const std::filesystem::path& path, std::string_view suffix) {
  std::filesystem::path result = path;
  // The suffix is appended to the last component's native string, so "a/velmora" becomes
  // "a/velmora.old" and any extension stays in place.
  result.replace_filename(path.filename().native() + std::string(suffix));
  return result;
}

}  // namespace update
