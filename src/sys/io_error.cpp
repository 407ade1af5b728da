/*
 * Joins what failed and the system's text for errno as "{what}: {text}"; a path goes through
 * path_text first.
 */
#include "sys/io_error.h"

#include "sys/process.h"
#include "sys/paths.h"

#include <fmt/format.h>

namespace sys {

std::string format_io_error(std::string_view what, int code) { return fmt::format("{}: {}", what, os_error_text(code)); }

std::string format_io_error(const std::filesystem::path& path, int code) {
  return format_io_error(std::string_view(path_text(path)), code);
}

}  // namespace sys
