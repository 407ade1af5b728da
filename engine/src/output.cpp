/*
 * Lines for standard output pass through one mutex, so each line is handed whole either to the
 * test sink or to a retrying write loop. set_line_sink swaps the sink under the same lock, so no
 * line goes half to each. SIGPIPE is set to be ignored once, on the first line.
 */
#include "output.h"

#include <cerrno>
#include <csignal>
#include <mutex>
#include <string>
#include <unistd.h>

#include "os.h"

namespace korvane {

namespace {

std::mutex output_lock;
LineSink sink;
std::once_flag sigpipe_once;

}  // namespace

std::expected<void, std::string> write_line(std::string_view line) {
  std::call_once(sigpipe_once, [] { std::signal(SIGPIPE, SIG_IGN); });
  std::lock_guard lock(output_lock);
  if (sink) {
    sink(line);
    return {};
  }
  // Plain write(2) of the whole line: no stdio buffer between the engine and the pipe.
  std::string text;
  text.reserve(line.size() + 1);
  text.append(line);
  text.push_back('\n');
  std::string_view rest = text;
  while (!rest.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int e = n < 0 ? errno : EIO;
      return std::unexpected(system_error_text("write", e));
    }
    rest.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

void set_line_sink(LineSink new_sink) {
  std::lock_guard lock(output_lock);
  sink = std::move(new_sink);
}

}  // namespace korvane
