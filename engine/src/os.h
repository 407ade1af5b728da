#pragma once
// The engine's own system services. It links nothing of the other programs, so it keeps its own
// fatal-error path, its system error texts and the processor and priority calls of data generation.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

// A broken internal invariant: print the (Turkish) text on standard error and end the process at
// once, in whichever thread, without unwinding.
[[noreturn]] void fatal(std::string_view text);

// Opens standard input, output and error on /dev/null where they are not open, so that no file
// the program opens later becomes one of them. Called first thing in main.
void open_standard_descriptors();

// Writes all of the text to a file descriptor, retrying interrupted and partial writes: 0, or the
// errno of the failure (a write that takes no byte counts as EIO).
int write_all(int fd, std::string_view text);

// The system's text for an error number followed by " (os error {n})".
std::string system_error_text(int error_number);

// A failed system call as "{call}: {system text} (os error {code})".
std::string system_error_text(std::string_view call, int error);

// Where a command-line mode writes: `out` to standard output (a failure there is fatal), `err` to
// standard error. Safe to call from several threads; each call writes its text whole.
class ModeConsole {
 public:
  virtual ~ModeConsole() = default;
  virtual void out(std::string_view text) = 0;
  virtual void err(std::string_view text) = 0;
};
ModeConsole& standard_console();

// Process priority of data generation; Normal leaves the process alone.
enum class ProcessPriority : uint8_t { Normal = 0, AboveNormal = 1, High = 2 };
// The nice value standing in for a priority class: never a real-time class.
int nice_value(ProcessPriority priority);

// Raises the priority of the calling thread and of every thread it starts afterwards (called before
// any worker exists). Error: "öncelik ayarlanamadı: {}".
std::expected<void, std::string> set_process_priority(ProcessPriority priority);

// Linux has no per-process power throttling to switch off: succeeds without doing anything.
std::expected<void, std::string> disable_power_throttling();

// Logical processors this process may use, at least 1.
uint32_t processor_count();

// The processors (indices below 64 that the process may run on), fastest cores first, then by
// index; never empty.
std::vector<uint32_t> fast_cores_first();

// The same from a given sysfs tree (normally "/sys") and set of allowed processors (bit i for
// processor i; none when the process's affinity is unknown). Speed comes from the hybrid
// cpu_core/cpu_atom lists, else from cpu_capacity, else all processors count as equal.
// `processor_count` gives the plain 0..n-1 list when nothing else is known.
std::vector<uint32_t> fast_cores_first_from(const std::string& sysfs_root, std::optional<uint64_t> allowed,
                                            uint32_t processor_count);

// Binds the calling thread to one processor. Errors: "işlemci {} bağlanamaz: yalnızca ilk 64
// işlemci desteklenir", "iş parçacığı işlemci {}'e bağlanamadı: {}".
std::expected<void, std::string> pin_current_thread(uint64_t processor);

}  // namespace korvane
