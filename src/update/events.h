#pragma once
// What the update check and download threads report to the window.
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "update/manifest.h"
#include "update/version.h"

namespace update {

struct CheckResult {
  enum Kind : uint8_t { Available, UpToDate, Failed };
  Kind kind = UpToDate;
  UpdateManifest manifest;  // Available: the newer version
  std::string error;        // Failed
};

// A finished download: the names staged in update.staging, in manifest order, and their version.
struct StagedUpdate {
  std::vector<std::string> files;
  Version version;
  friend bool operator==(const StagedUpdate&, const StagedUpdate&) = default;
};

struct UpdateEvent {
  struct Checked {
    CheckResult result;
    bool manual = false;
  };
  // Events of a download carry its number, so those of a cancelled one can be told apart.
  struct Progress {
    uint64_t download = 0;
    uint64_t done = 0;
    uint64_t total = 0;
  };
  struct Downloaded {
    uint64_t download = 0;
    std::expected<StagedUpdate, std::string> result;
  };
  std::variant<Checked, Progress, Downloaded> event;
};

// Sends one event to the window and wakes it; an event the window can no longer take is dropped.
using UpdateReporter = std::function<void(UpdateEvent)>;

}  // namespace update
