#pragma once
// Child processes with piped standard input and output that never outlive this program.
//
// Every child is forked by one long-lived spawner thread and asks the kernel for SIGKILL when
// that thread ends, so all children die with the program however it ends; each child leads its
// own session and process group, so a terminal's Ctrl-C reaches only us and a kill reaches
// whatever the child started itself.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace sys {

// The system's English text for an error number: "{text} (os error {n})".
std::string os_error_text(int code);

// A write to a dead peer must give EPIPE instead of ending the program. Idempotent.
void ignore_sigpipe();

// An owned file descriptor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { close(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void close();

 private:
  int fd_ = -1;
};

// Reads up to `size` bytes, retrying on EINTR: the count (0 at the end of the stream) or errno.
std::expected<size_t, int> read_some(int fd, char* data, size_t size);

// Writes every byte, retrying on EINTR. The error is the system's text, or "failed to write
// whole buffer" when the system accepted nothing.
std::expected<void, std::string> write_all(int fd, std::string_view bytes);

struct ChildStatus {
  enum Kind : uint8_t { Running, Ended, QueryFailed };
  Kind kind;
  int exit_code = 0;  // for Ended: the exit code, or 128 + the signal that ended it
};

class ChildProcess {
 public:
  // `program` is used as given when it holds a '/', otherwise looked up on PATH. The error is
  // the system's text for what failed (a missing file, no permission), after "chdir: {dir}: "
  // when it was the working folder.
  static std::expected<ChildProcess, std::string> spawn(const std::string& program,
                                                         std::span<const std::string> args,
                                                         const std::optional<std::string>& dir);

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&&) = delete;
  ~ChildProcess();

  int pid() const { return pid_; }
  Fd& stdin_pipe() { return stdin_; }
  // The read end of the child's standard output, handed over once.
  Fd take_stdout() { return std::move(stdout_); }

  // Whether the child has ended, without waiting and without reaping it.
  ChildStatus status();

  // Kills the child's whole process group and reaps the child. Harmless when it has ended or
  // was killed before; the pid is never signalled after it was reaped.
  void kill();

 private:
  friend class Spawner;
  ChildProcess(int pid, Fd in, Fd out) : pid_(pid), stdin_(std::move(in)), stdout_(std::move(out)) {}

  int pid_ = -1;
  bool reaped_ = false;
  int exit_code_ = 0;
  Fd stdin_;
  Fd stdout_;
};

// Restricts every thread of a process to the CPUs of `mask`, passing over its threads until a
// pass finds none it has not set. The error is the system's text.
std::expected<void, std::string> set_process_cpu_mask(int pid, uint64_t mask);

}  // namespace sys
