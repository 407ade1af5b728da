#include "sys/fatal.h"

#include <atomic>
#include <cstdlib>
#include <unistd.h>

namespace sys {

namespace {
std::atomic<FatalHook> fatal_hook{nullptr};
}

void set_fatal_hook(FatalHook hook) { fatal_hook.store(hook); }

[[noreturn]] void fatal(std::string_view text) {
  // Plain write(2): no stdio buffers or locks that a dying thread might hold.
  std::string_view rest = text;
  while (!rest.empty()) {
    ssize_t n = ::write(STDERR_FILENO, rest.data(), rest.size());
    if (n <= 0) break;
    rest.remove_prefix(static_cast<size_t>(n));
  }
  [[maybe_unused]] ssize_t ignored = ::write(STDERR_FILENO, "\n", 1);
  if (FatalHook hook = fatal_hook.exchange(nullptr)) hook(text);
  std::abort();
}

}  // namespace sys
