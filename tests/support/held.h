#pragma once
// A program that strace holds at a system call (inject=CALL:delay_enter=...): whether it has
// got there, so a test acts while it is held instead of guessing the time that takes.
#include <sys/types.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <system_error>

#include "support/temp_folder.h"

namespace test_support {

// Whether a thread of a child of `parent` is stopped at, or blocked in, the system call
// `number`: its /proc/<pid>/task/<tid>/syscall then begins with that number.
inline bool child_at_syscall(pid_t parent, long number) {
  namespace fs = std::filesystem;
  std::error_code error;
  for (fs::directory_iterator entry("/proc", error), end; !error && entry != end; entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = read_file(entry->path() / "stat");
    const size_t paren = stat.rfind(')');
    if (paren == std::string::npos || paren + 2 >= stat.size()) continue;
    std::istringstream fields(stat.substr(paren + 2));
    char state = 0;
    pid_t ppid = 0;
    if (!(fields >> state >> ppid) || ppid != parent) continue;
    std::error_code gone;
    for (fs::directory_iterator task(entry->path() / "task", gone), last; !gone && task != last; task.increment(gone)) {
      std::istringstream call(read_file(task->path() / "syscall"));
      long at = -1;
      if (call >> at && at == number) return true;
    }
  }
  return false;
}

}  // namespace test_support
