#include "sys/fatal.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace sys {

namespace {

std::atomic<FatalHook> fatal_hook{nullptr};

// Builds the report in a fixed buffer: no allocation, no locks that a dying thread might hold.
class Report {
 public:
  void append(std::string_view s) {
    const size_t n = std::min(s.size(), sizeof buffer_ - size_);
    std::memcpy(buffer_ + size_, s.data(), n);
    size_ += n;
  }
  void append(uint32_t value) {
    char digits[10];
    size_t n = 0;
    do {
      digits[n++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    while (n > 0) append(std::string_view(&digits[--n], 1));
  }
  std::string_view text() const { return {buffer_, size_}; }

 private:
  char buffer_[8192];
  size_t size_ = 0;
};

void write_all(std::string_view rest) {
  while (!rest.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, rest.data(), rest.size());
    if (n <= 0) break;
    rest.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace

void set_fatal_hook(FatalHook hook) { fatal_hook.store(hook); }

[[noreturn]] void fatal(std::string_view text, std::source_location where) {
  Report report;
  report.append(where.file_name());
  report.append(":");
  report.append(where.line());
  report.append(":");
  report.append(where.column());
  report.append("\n");
  report.append(text);
  write_all(report.text());
  write_all("\n");
  if (FatalHook hook = fatal_hook.exchange(nullptr)) hook(report.text());
  std::abort();
}

}  // namespace sys
