#pragma once
// A program started to outlive us: its own session, standard streams on /dev/null, never waited for.
#include <expected>
#include <filesystem>
#include <span>
#include <string>

namespace sys {

// `args` are passed as they stand (args[0] is the program's own name); no shell reads them.
// The error is "posix_spawn: {system text}".
std::expected<void, std::string> spawn_detached(const std::filesystem::path& program, std::span<const std::string> args,
                                                const std::filesystem::path& working_folder);

}  // namespace sys
