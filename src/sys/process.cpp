#include "sys/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <set>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "sys/job.h"
#include "sys/number.h"

extern char** environ;

namespace sys {

std::string os_error_text(int code) {
  // strerrordesc_np is English whatever the locale, and thread-safe.
  const char* text = strerrordesc_np(code);
  if (text == nullptr) return fmt::format("Unknown error {} (os error {})", code, code);
  return fmt::format("{} (os error {})", text, code);
}

void ignore_write_signals() {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  sigaction(SIGPIPE, &action, nullptr);
  sigaction(SIGXFSZ, &action, nullptr);
}

void prepare_program() {
  for (int fd = 0; fd < 3; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor: this one, as those below it are open by now.
    const int opened = open("/dev/null", O_RDWR);
    if (opened > fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
  ignore_write_signals();
}

Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.release();
  }
  return *this;
}

void Fd::close() {
  // Linux releases the descriptor even when close reports EINTR, so it is never retried.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::expected<size_t, int> read_some(int fd, char* data, size_t size) {
  for (;;) {
    ssize_t n = ::read(fd, data, size);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return std::unexpected(errno);
  }
}

std::expected<void, std::string> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(os_error_text(errno));
    }
    if (n == 0) return std::unexpected(std::string("failed to write whole buffer"));
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

namespace job {

// What the child reports through the report pipe when it cannot exec: the errno and whether it
// was the working folder that failed, so the error names the folder rather than the program.
// Two ints: no padding bytes go down the pipe unset.
struct ChildFailure {
  int code;
  int in_chdir;
};

[[noreturn]] void child_fail(int report_fd, int in_chdir = 0) {
  const ChildFailure failure{errno, in_chdir};
  ssize_t ignored = ::write(report_fd, &failure, sizeof failure);
  (void)ignored;
  _exit(127);
}

// Runs in the child between fork and exec.
[[noreturn]] void exec_child(const ExecPlan& plan, pid_t parent, int in_fd, int out_fd, int null_fd, int report_fd) {
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &action, nullptr);

  setsid();
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // The job may have ended between the fork and the prctl.
  if (getppid() != parent) _exit(127);

  // Lift the sources above 2 first, so no dup2 overwrites a source still to be used.
  int in = fcntl(in_fd, F_DUPFD_CLOEXEC, 3);
  int out = fcntl(out_fd, F_DUPFD_CLOEXEC, 3);
  int err = fcntl(null_fd, F_DUPFD_CLOEXEC, 3);
  if (in < 0 || out < 0 || err < 0) child_fail(report_fd);
  if (dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) child_fail(report_fd);

  if (plan.dir && chdir(plan.dir) != 0) child_fail(report_fd, 1);
  execve(plan.file, plan.argv, plan.envp);
  child_fail(report_fd);
}

std::string start_error_text(const char* report, size_t size, const char* dir) {
  ChildFailure failure{EIO, 0};
  if (size >= sizeof failure) memcpy(&failure, report, sizeof failure);
  if (failure.in_chdir && dir) return fmt::format("chdir: {}: {}", dir, os_error_text(failure.code));
  return os_error_text(failure.code);
}

}  // namespace job

namespace {

std::optional<std::string> find_on_path(const std::string& name) {
  const char* path = getenv("PATH");
  std::string_view dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  for (;;) {
    size_t colon = dirs.find(':');
    std::string_view dir = dirs.substr(0, colon);
    std::string candidate = dir.empty() ? name : fmt::format("{}/{}", dir, name);
    struct stat st {};
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
      return candidate;
    if (colon == std::string_view::npos) return std::nullopt;
    dirs.remove_prefix(colon + 1);
  }
}

struct Pipe {
  Fd read, write;
};

std::expected<Pipe, int> make_pipe() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(errno);
  return Pipe{Fd(fds[0]), Fd(fds[1])};
}

}  // namespace

std::expected<ChildProcess, std::string> ChildProcess::spawn(const std::string& program,
                                                             std::span<const std::string> args,
                                                             const std::optional<std::string>& dir) {
  std::string file;
  if (program.find('/') != std::string::npos) {
    file = program;
  } else if (auto found = program.empty() ? std::nullopt : find_on_path(program)) {
    file = *found;
  } else {
    return std::unexpected(os_error_text(ENOENT));
  }
  std::vector<std::string> argv;
  argv.push_back(program);
  argv.insert(argv.end(), args.begin(), args.end());

  auto in = make_pipe();
  if (!in) return std::unexpected(os_error_text(in.error()));
  auto out = make_pipe();
  if (!out) return std::unexpected(os_error_text(out.error()));
  Fd null_fd(open("/dev/null", O_RDWR | O_CLOEXEC));
  if (!null_fd.valid()) return std::unexpected(os_error_text(errno));
  auto pid = job::spawn(file, argv, dir ? dir->c_str() : nullptr, in->read.get(), out->write.get(), null_fd.get());
  if (!pid) return std::unexpected(pid.error());
  return ChildProcess(*pid, std::move(in->write), std::move(out->read));
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(other.pid_),
      ended_(other.ended_),
      exit_code_(other.exit_code_),
      stdin_(std::move(other.stdin_)),
      stdout_(std::move(other.stdout_)) {
  other.pid_ = -1;
}

ChildProcess::~ChildProcess() { kill(); }

ChildStatus ChildProcess::status() {
  if (pid_ < 0 || ended_) return {ChildStatus::Ended, exit_code_};
  const job::Status s = job::status(pid_);
  if (s.state == job::State::Unknown) return {ChildStatus::QueryFailed};
  if (s.state == job::State::Running) return {ChildStatus::Running};
  return {ChildStatus::Ended, s.code};
}

void ChildProcess::kill() {
  stdin_.close();
  if (pid_ < 0 || ended_) return;
  // The job kills the group first (whatever the engine started dies with it) and reaps the
  // child; it never signals a pid it has reaped.
  job::kill(pid_);
  for (;;) {
    const job::Status s = job::status(pid_);
    if (s.state != job::State::Running) {
      exit_code_ = s.code;
      break;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  ended_ = true;
  job::release(pid_);
}

std::expected<void, std::string> set_process_cpu_mask(int pid, uint64_t mask) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int cpu = 0; cpu < 64; ++cpu)
    if (mask >> cpu & 1) CPU_SET(cpu, &set);

  std::set<long> done;
  std::string task_dir = fmt::format("/proc/{}/task", pid);
  for (;;) {
    DIR* dir = opendir(task_dir.c_str());
    if (dir == nullptr) {
      // No /proc: the main thread at least.
      if (sched_setaffinity(pid, sizeof set, &set) != 0) return std::unexpected(os_error_text(errno));
      return {};
    }
    std::vector<long> fresh;
    while (dirent* entry = readdir(dir)) {
      auto tid = parse_u64(entry->d_name);
      if (tid && !done.contains(static_cast<long>(*tid))) fresh.push_back(static_cast<long>(*tid));
    }
    closedir(dir);
    if (fresh.empty()) return {};
    for (long tid : fresh) {
      // A thread that ended meanwhile is simply gone.
      if (sched_setaffinity(static_cast<pid_t>(tid), sizeof set, &set) != 0 && errno != ESRCH)
        return std::unexpected(os_error_text(errno));
      done.insert(tid);
    }
  }
}

}  // namespace sys
