#pragma once
// The records the self-update hands between its threads and the window: where updates come
// from, the signed manifest, what a check or download reports, and the phase the window shows.
#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <variant>
#include <vector>

#include "update/version.h"

namespace update {

struct UpdateUrl {
  std::string host;
  std::string path;  // begins with '/', query and fragment kept
  uint16_t port = 443;
  bool https = true;
  friend bool operator==(const UpdateUrl&, const UpdateUrl&) = default;
};

struct UpdateSource {
  UpdateUrl url;
  std::array<uint8_t, 64> public_key{};  // P-256 X then Y, big-endian
  friend bool operator==(const UpdateSource&, const UpdateSource&) = default;
};

struct ManifestFile {
  std::string name;  // a safe relative name
  std::string url;
  uint64_t size = 0;
  std::array<uint8_t, 32> sha256{};
  friend bool operator==(const ManifestFile&, const ManifestFile&) = default;
};

struct UpdateManifest {
  std::string notes_tr;
  std::string notes_en;
  std::vector<ManifestFile> files;
  Version version;
  friend bool operator==(const UpdateManifest&, const UpdateManifest&) = default;
};

struct CheckResult {
  struct Available {
    UpdateManifest manifest;
  };
  struct UpToDate {};
  struct Failed {
    std::string text;
  };
  std::variant<Available, UpToDate, Failed> value;
};

struct StagedUpdate {
  std::vector<std::string> files;  // staged names, in manifest order
  Version version;
};

// What the check and download threads report.
struct UpdateEvent {
  struct Checked {
    CheckResult result;
    bool manual = false;
  };
  struct Progress {
    uint64_t done = 0;
    uint64_t total = 0;
  };
  struct Downloaded {
    std::expected<StagedUpdate, std::string> result;
  };
  std::variant<Checked, Progress, Downloaded> value;
};

// What the window shows of the update.
struct UpdatePhase {
  struct Idle {};
  struct Checking {};
  struct UpToDate {};
  struct Available {
    UpdateManifest manifest;
  };
  struct Downloading {
    UpdateManifest manifest;
    uint64_t done = 0;
    uint64_t total = 0;
  };
  struct Failed {
    std::string text;
  };
  std::variant<Idle, Checking, UpToDate, Available, Downloading, Failed> value;
};

}  // namespace update
