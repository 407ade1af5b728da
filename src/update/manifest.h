#pragma once
// The signed description of the newest version: its files with their addresses, sizes and
// digests, and the release notes.
#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "update/version.h"

namespace update {

inline constexpr uint64_t MAX_MANIFEST_FILE_SIZE = 536870912;  // 512 MiB

struct ManifestFile {
  std::string name;  // safe relative name, unique ignoring ASCII case
  std::string url;   // absolute, absolute path, or relative to the manifest's folder
  uint64_t size = 0;
  std::array<uint8_t, 32> sha256{};

  friend bool operator==(const ManifestFile&, const ManifestFile&) = default;
};

struct UpdateManifest {
  std::string notes_tr;
  std::string notes_en;
  std::vector<ManifestFile> files;  // at least one
  Version version;

  friend bool operator==(const UpdateManifest&, const UpdateManifest&) = default;
};

// The manifest's text, checked field by field in document order; the first fault is the error,
// a text beginning "manifest: ".
std::expected<UpdateManifest, std::string> parse_manifest(std::string_view text);

}  // namespace update
