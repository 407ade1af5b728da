#pragma once
// Other processes by id: whether one has ended; whether another runs a program from a folder.
#include <filesystem>

namespace sys {

// True when no running process has this id: it never existed, has ended (a zombie too), or cannot
// be watched by us. Never waits.
bool process_has_ended(int pid);

// Whether a process other than this one, that we may look at, runs a program file of this folder
// (its file since renamed or removed there included).
bool another_process_runs_from(const std::filesystem::path& folder);

}  // namespace sys
