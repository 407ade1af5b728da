#pragma once
// Folders below a given folder, reached one step at a time without following a link: a link
// planted at any step of a path can then never lead a write, a move or a removal elsewhere.
#include <expected>
#include <filesystem>

#include "sys/process.h"

namespace sys {

// Why a step could not be taken: its path (the root joined with the steps up to it), the errno of
// the call, and, for a step that is there but no folder (code ENOTDIR), whether it is a link.
struct StepError {
  std::filesystem::path path;
  int code = 0;
  bool link = false;
};

// Opens `root` (as any path), then each step of `below` relative to the one before with
// O_NOFOLLOW | O_DIRECTORY: every step must be a real folder, never a link. With `create`, a
// missing step is made. The descriptor serves as the folder of *at calls (O_PATH).
std::expected<Fd, StepError> open_folder_below(const std::filesystem::path& root, const std::filesystem::path& below,
                                               bool create);

}  // namespace sys
