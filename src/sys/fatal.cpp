#include "sys/fatal.h"

#include <atomic>
#include <cstring>
#include <exception>
#include <new>
#include <unistd.h>

namespace sys {

namespace {

std::atomic<FatalHook> fatal_hook{nullptr};
std::atomic<const char*> program_name{nullptr};

// Builds the report in a fixed buffer: no allocation, no locks that a dying thread might hold.
class Report {
 public:
  void append(std::string_view s) {
    const size_t n = std::min(s.size(), sizeof buffer_ - size_);
    std::memcpy(buffer_ + size_, s.data(), n);
    size_ += n;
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

// What ended the process through std::terminate, in a fixed buffer: memory may have run out.
[[noreturn]] void report_termination() {
  Report text;
  if (std::exception_ptr current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const std::bad_alloc&) {
      text.append("out of memory");
    } catch (const std::exception& e) {
      text.append("uncaught exception: ");
      text.append(e.what());
    } catch (...) {
      text.append("uncaught exception");
    }
  } else {
    text.append("terminate called without an active exception");
  }
  fatal(text.text());
}

}  // namespace

void install_fatal_handlers(const char* program) {
  program_name.store(program);
  std::set_terminate(report_termination);
}

void set_fatal_hook(FatalHook hook) { fatal_hook.store(hook); }

[[noreturn]] void fatal(std::string_view text) {
  // "{program}: {text}": no source place, which tells a user nothing and shows the build
  // machine's folders; the texts are unique enough to find their place.
  Report report;
  if (const char* program = program_name.load()) {
    report.append(program);
    report.append(": ");
  }
  report.append(text);
  write_all(report.text());
  write_all("\n");
  if (FatalHook hook = fatal_hook.exchange(nullptr)) hook(report.text());
  ::_exit(1);
}

}  // namespace sys
