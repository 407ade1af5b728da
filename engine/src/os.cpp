#include "os.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace korvane {

[[noreturn]] void fatal(std::string_view text) {
  // Plain write(2): no stdio buffers or locks that a dying thread might hold.
  std::string_view rest = text;
  while (!rest.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, rest.data(), rest.size());
    if (n <= 0) break;
    rest.remove_prefix(static_cast<size_t>(n));
  }
  [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, "\n", 1);
  std::abort();
}

std::string system_error_text(std::string_view call, int error) {
  return std::string(call) + ": " + std::strerror(error) + " (os error " + std::to_string(error) + ")";
}

}  // namespace korvane
