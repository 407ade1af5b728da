#pragma once
// What the window shows of the self-update.
#include <cstdint>
#include <string>
#include <variant>

#include "update/manifest.h"

namespace update {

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
    uint64_t download = 0;  // the number its events carry
  };
  struct Failed {
    std::string text;
  };
  std::variant<Idle, Checking, UpToDate, Available, Downloading, Failed> value;
};

}  // namespace update
