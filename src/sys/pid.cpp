#include "sys/pid.h"

#include "sys/files.h"
#include "sys/process.h"

#include <cerrno>
#include <csignal>
#include <fmt/format.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace sys {

namespace {

// The process state letter of /proc/<pid>/stat, after the parenthesised command name.
char proc_state(int pid) {
  auto stat = read_file(fmt::format("/proc/{}/stat", pid));
  if (!stat) return '?';
  const size_t close = stat->rfind(')');
  return close != std::string::npos && close + 2 < stat->size() ? (*stat)[close + 2] : '?';
}

}  // namespace

bool process_has_ended(int pid) {
  if (pid <= 0) return true;
  const long fd = ::syscall(SYS_pidfd_open, pid, 0);
  if (fd >= 0) {
    Fd owned(static_cast<int>(fd));
    pollfd watch{.fd = owned.get(), .events = POLLIN, .revents = 0};
    int ready;
    do ready = ::poll(&watch, 1, 0);
    while (ready < 0 && errno == EINTR);
    return ready != 0;  // readable once the process has ended; an error cannot watch it
  }
  if (errno != ENOSYS) return true;
  // Kernels before 5.3: a signal-0 probe, and a zombie has ended too.
  if (::kill(pid, 0) != 0) return true;
  const char state = proc_state(pid);
  return state == 'Z' || state == 'X' || state == '?';
}

std::expected<void, std::string> start_detached(const std::filesystem::path& program,
                                                std::span<const std::string> args) {
  std::vector<char*> argv;
  std::string program_text = program.string();
  argv.push_back(program_text.data());
  std::vector<std::string> copies(args.begin(), args.end());
  for (std::string& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);
  // The new process must not inherit our ignored SIGPIPE or a blocked signal mask.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = 0;
  const int code = ::posix_spawn(&pid, program_text.c_str(), nullptr, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  if (code != 0) return std::unexpected(fmt::format("{}: {}", program_text, os_error_text(code)));
  return {};
}

}  // namespace sys
