#pragma once
// Programs started to outlive us: each in its own session (a terminal's Ctrl-C or hang-up meant
// for us does not reach it), with default signal handling, never waited for. Our pipes are all
// close-on-exec, so no engine's pipe end leaks into them.
#include <expected>
#include <filesystem>
#include <span>
#include <string>

namespace sys {

// `args` are passed as they stand (args[0] is the program's own name); no shell reads them. The
// standard streams are /dev/null. The error is "posix_spawn: {system text}".
std::expected<void, std::string> spawn_detached(const std::filesystem::path& program, std::span<const std::string> args,
                                                const std::filesystem::path& working_folder);

// Starts the program with these arguments (after its own path), the same working folder,
// environment and standard streams: "{path}: {system text}" on failure.
std::expected<void, std::string> start_detached(const std::filesystem::path& program,
                                                std::span<const std::string> args);

}  // namespace sys
