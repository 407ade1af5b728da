#pragma once
// The engine job: one helper process, forked once, that starts every child and is their child
// subreaper, so whatever a child leaves behind becomes its child too. When this program ends,
// however it ends, the job sees its connection close and kills every descendant before it goes.
//
// Private to sys: ChildProcess is the only user.
#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace sys::job {

// What the child runs, as exec_child needs it (every pointer valid until the exec).
struct ExecPlan {
  const char* file;
  const char* dir;  // null: this program's working folder
  char* const* argv;
  char* const* envp;
};

// Runs in the forked child: sets up its descriptors, session and death signal and execs, or
// writes its failure to `report_fd` and exits. Only async-signal-safe calls.
[[noreturn]] void exec_child(const ExecPlan& plan, pid_t parent, int in_fd, int out_fd, int null_fd, int report_fd);

// The child's failure report as the error text of a start; `size` bytes from `report_fd`. A failed
// chdir names the working folder `dir` rather than the program.
std::string start_error_text(const char* report, size_t size, const char* dir);

enum class State : uint32_t { Running, Ended, Unknown };

struct Status {
  State state;
  int code = 0;  // for Ended: the exit code, or 128 + the signal that ended it
};

// Starts `file` with `args` (argv[0] included) in `dir` on the three descriptors, with this
// program's environment. The pid, or the error text.
std::expected<pid_t, std::string> spawn(const std::string& file, std::span<const std::string> args, const char* dir,
                                        int in_fd, int out_fd, int null_fd);

// Whether the child has ended, without waiting; Unknown when the job cannot be asked.
Status status(pid_t pid);

// Kills the child's process group and the child itself, unless it has ended and been reaped.
void kill(pid_t pid);

// Forgets the child (killing it first when it still runs); its pid is never used again.
void release(pid_t pid);

}  // namespace sys::job
