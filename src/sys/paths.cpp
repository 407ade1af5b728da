/*
 * Path helpers that never throw: lstat sees a dangling link itself, and the error_code overload
 * turns failures into false.
 */
#include "sys/paths.h"

#include <sys/stat.h>

#include <system_error>

#include "sys/text.h"

namespace sys {

std::string path_text(const std::filesystem::path& path) { return decode_utf8_lossy(path.native()); }

bool exists_at(const std::filesystem::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

bool is_file(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

}  // namespace sys
