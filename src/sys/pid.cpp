/*
 * Asks the kernel about other processes without waiting. A pidfd poll tells whether one has ended,
 * or a signal-0 probe and the /proc state letter where pidfd_open is missing. A walk over /proc
 * compares each process's exe link with a folder.
 */
#include "sys/pid.h"

#include "sys/files.h"
#include "sys/process.h"

#include <cerrno>
#include <csignal>
#include <fmt/format.h>
#include <poll.h>
#include <string>
#include <string_view>
#include <system_error>
#include <sys/syscall.h>
#include <unistd.h>


namespace sys {

namespace {

// The process state letter of /proc/<pid>/stat, after the parenthesised command name.
char proc_state(int pid) {
  auto stat = read_file(fmt::format("/proc/{}/stat", pid));
  if (!stat) return '?';
  // The command name may itself hold ')', so the last one ends it, and the state letter follows
  // after a space.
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
    // A zero timeout makes poll only ask: 1 means ended, and -1 is an error, which counts as ended
    // too.
    return ready != 0;  // readable once the process has ended; an error cannot watch it
  }
  // ESRCH, and any other failure but a missing system call, counts as ended.
  if (errno != ENOSYS) return true;
  // Kernels before 5.3: a signal-0 probe, and a zombie has ended too.
  if (::kill(pid, 0) != 0) return true;
  const char state = proc_state(pid);
  return state == 'Z' || state == 'X' || state == '?';
}

bool another_process_runs_from(const std::filesystem::path& folder) {
  const std::string own = std::to_string(::getpid());
  std::error_code error;
  // The exe links hold resolved paths, so the folder is resolved the same way before comparing.
  const std::filesystem::path wanted = std::filesystem::weakly_canonical(folder, error);
  if (error) return false;
  for (std::filesystem::directory_iterator entry("/proc", error), end; !error && entry != end; entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    if (name == own || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code unreadable;
    std::string program = std::filesystem::read_symlink(entry->path() / "exe", unreadable).string();
    if (unreadable) continue;
    constexpr std::string_view DELETED = " (deleted)";
    // The kernel appends this to the link of a program file since removed.
    if (program.ends_with(DELETED)) program.resize(program.size() - DELETED.size());
    if (std::filesystem::path(program).parent_path() == wanted) return true;
  }
  return false;
}

}  // namespace sys
