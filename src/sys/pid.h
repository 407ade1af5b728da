#pragma once
// Other processes by id: whether one has ended, and starting one that this program never waits for.
#include <expected>
#include <span>
#include <string>
#include <filesystem>

namespace sys {

// True when no running process has this id: it never existed, has ended (a zombie too), or cannot
// be watched by us. Never waits.
bool process_has_ended(int pid);

// Starts the program with these arguments (after its own path), the same working folder,
// environment and standard handles, and returns at once: "{path}: {system text}" on failure.
std::expected<void, std::string> start_detached(const std::filesystem::path& program,
                                                std::span<const std::string> args);

}  // namespace sys
