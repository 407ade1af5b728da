#pragma once
// Release numbers: three unsigned parts, compared in order, written "{}.{}.{}".
#include <compare>
#include <cstdint>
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

// The suite's own release.
inline constexpr std::string_view OWN_VERSION = "0.1.0";

// Exactly three '.'-separated runs of ASCII digits, each at most 4294967295; leading zeros read.
std::optional<Version> parse_version(std::string_view text);

std::string version_text(const Version& v);

}  // namespace update
