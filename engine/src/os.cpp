/*
 * These are the engine's Linux system services: a fatal-error path and a console that write
 * straight to the descriptors, error texts built from errno values, nice-value priorities, and
 * processor discovery and pinning. Processor sets are carried as 64-bit masks, bit i for processor
 * i, so processors from 64 up are dropped or refused. fast_cores_first builds its candidates from
 * the affinity mask or else the sysfs online list, then ranks them by the hybrid core list or by
 * per-core capacity.
 */
#include "os.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>

#include "text.h"

namespace korvane {

[[noreturn]] void fatal(std::string_view text) {
  // Plain write(2): no stdio buffers or locks that a dying thread might hold.
  std::string_view rest = text;
  // There is no EINTR retry here: any failed or empty write gives up on the rest of the text.
  while (!rest.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, rest.data(), rest.size());
    if (n <= 0) break;
    rest.remove_prefix(static_cast<size_t>(n));
  }
  [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, "\n", 1);
  // abort runs no destructors or atexit handlers, so the process ends without touching other
  // threads' state.
  std::abort();
}

namespace {

// Lines of the command-line modes: whole lines through write(2), one writer at a time, so workers'
// warnings never interleave and nothing waits in a stdio buffer.
class StandardConsole final : public ModeConsole {
 public:
  void out(std::string_view text) override {
    std::lock_guard lock(mutex_);
    if (const int error = write_all(STDOUT_FILENO, text); error != 0)
      fatal("standart çıktıya yazılamadı: " + system_error_text(error));
  }
  void err(std::string_view text) override {
    std::lock_guard lock(mutex_);
    // The result is dropped: a failing standard error has nowhere left to report to.
    write_all(STDERR_FILENO, text);
  }

 private:
  std::mutex mutex_;
};

}  // namespace

int write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    // A write that takes no byte would otherwise loop forever, so it is reported as EIO.
    if (n == 0) return EIO;
    text.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

ModeConsole& standard_console() {
  // The console is built once on first use, even when threads race to reach it, and it is kept
  // until exit.
  static StandardConsole console;
  return console;
}

std::string system_error_text(int error_number) {
  char buffer[256];
  // GNU strerror_r: thread-safe, returns the text (maybe a static one) rather than filling buffer.
  const char* text = ::strerror_r(error_number, buffer, sizeof buffer);
  return std::string(text) + " (os error " + std::to_string(error_number) + ")";
}

std::string system_error_text(std::string_view call, int error) {
  return std::string(call) + ": " + system_error_text(error);
}

int nice_value(ProcessPriority priority) {
  switch (priority) {
    case ProcessPriority::Normal: return 0;
    case ProcessPriority::AboveNormal: return -5;
    case ProcessPriority::High: return -10;
  }
  return 0;
}

std::expected<void, std::string> set_process_priority(ProcessPriority priority) {
  // On Linux the nice value belongs to the thread: set on the main thread before the workers are
  // started, every worker inherits it.
  if (::setpriority(PRIO_PROCESS, 0, nice_value(priority)) != 0)
    return std::unexpected("öncelik ayarlanamadı: " + system_error_text(errno));
  return {};
}

std::expected<void, std::string> disable_power_throttling() { return {}; }

namespace {

std::optional<uint64_t> allowed_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return std::nullopt;
  uint64_t mask = 0;
  // Only processors 0 to 63 enter the mask; a failing affinity call gives nothing rather than an
  // empty mask.
  for (int c = 0; c < 64; ++c)
    if (CPU_ISSET(c, &set)) mask |= uint64_t{1} << c;
  return mask;
}

std::optional<std::string> read_small_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// A kernel CPU list ("0-3,8,10-11") as a mask of the processors below 64; nothing when malformed.
std::optional<uint64_t> read_cpu_list(const std::string& path) {
  const auto text = read_small_file(path);
  if (!text) return std::nullopt;
  uint64_t mask = 0;
  std::string_view rest = *text;
  // For example, "0-3,8" gives the items "0-3" (bits 0 to 3) and "8" (bit 8), so the mask is
  // 0x10F. A reversed range such as "3-1" makes the whole list malformed.
  while (!rest.empty()) {
    const size_t comma = rest.find(',');
    const std::string_view item = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
    const size_t dash = item.find('-');
    const auto first = read_unsigned(item.substr(0, dash));
    const auto last = dash == std::string_view::npos ? first : read_unsigned(item.substr(dash + 1));
    if (!first || !last || *last < *first) return std::nullopt;
    // Ranges past 63 are cut at 63, and a range that starts above 63 adds nothing.
    for (uint64_t c = *first; c <= std::min<uint64_t>(*last, 63); ++c) mask |= uint64_t{1} << c;
  }
  return mask;
}

}  // namespace

uint32_t processor_count() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
    return static_cast<uint32_t>(CPU_COUNT(&set));
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<uint32_t>(online) : 1;
}

std::vector<uint32_t> fast_cores_first() { return fast_cores_first_from("/sys", allowed_processors(), processor_count()); }

std::vector<uint32_t> fast_cores_first_from(const std::string& sysfs_root, std::optional<uint64_t> allowed,
                                            uint32_t processor_count) {
  const std::string cpu_dir = sysfs_root + "/devices/system/cpu";
  uint64_t candidates = 0;
  if (allowed) {
    candidates = *allowed;
  } else if (const auto online = read_cpu_list(cpu_dir + "/online")) {
    candidates = *online;
  }
  // When nothing is known about the allowed set, the list is processors 0 to n-1, with n clamped
  // to 1..64, so it is never empty.
  if (candidates == 0) {
    std::vector<uint32_t> plain;
    for (uint32_t c = 0; c < std::clamp<uint32_t>(processor_count, 1, 64); ++c) plain.push_back(c);
    return plain;
  }

  struct Processor {
    uint32_t index;
    uint64_t speed;
  };
  std::vector<Processor> processors;
  for (uint64_t rest = candidates; rest; rest &= rest - 1)
    processors.push_back({static_cast<uint32_t>(std::countr_zero(rest)), 0});

  if (const auto big = read_cpu_list(sysfs_root + "/devices/cpu_core/cpus"); big && *big) {
    // A hybrid processor: its performance cores are listed apart from the efficiency cores.
    for (Processor& p : processors) p.speed = (*big >> p.index) & 1;
  } else {
    // A processor whose capacity file is missing or unreadable keeps speed 0 and ranks with the
    // slowest.
    for (Processor& p : processors) {
      const auto capacity = read_small_file(cpu_dir + "/cpu" + std::to_string(p.index) + "/cpu_capacity");
      if (const auto value = capacity ? read_unsigned(*capacity) : std::nullopt) p.speed = *value;
    }
  }
  std::sort(processors.begin(), processors.end(), [](const Processor& a, const Processor& b) {
    // Faster processors come first, then ties go by index: with candidates 0 to 3 and performance
    // cores 2 and 3, the order is 2, 3, 0, 1.
    return a.speed != b.speed ? a.speed > b.speed : a.index < b.index;
  });
  std::vector<uint32_t> order;
  for (const Processor& p : processors) order.push_back(p.index);
  return order;
}

std::expected<void, std::string> pin_current_thread(uint64_t processor) {
  if (processor >= 64)
    return std::unexpected("işlemci " + std::to_string(processor) + " bağlanamaz: yalnızca ilk 64 işlemci desteklenir");
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(static_cast<int>(processor), &set);
  // pthread_setaffinity_np returns the error number instead of setting errno.
  if (const int error = ::pthread_setaffinity_np(::pthread_self(), sizeof set, &set); error != 0)
    return std::unexpected("iş parçacığı işlemci " + std::to_string(processor) + "'e bağlanamadı: " +
                           system_error_text(error));
  return {};
}

}  // namespace korvane
