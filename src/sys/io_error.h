#pragma once
// The "{}: {}" text of a failed file or system operation: what failed (usually a path), then the
// system's text for the error.
#include <filesystem>
#include <string>
#include <string_view>

namespace sys {

std::string format_io_error(std::string_view what, int code);
// The path shown as UTF-8, bytes that are not UTF-8 as U+FFFD.
std::string format_io_error(const std::filesystem::path& path, int code);

}  // namespace sys
