#include "sys/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <future>
#include <set>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "sys/channel.h"
#include "sys/number.h"

extern char** environ;

namespace sys {

std::string os_error_text(int code) {
  // strerrordesc_np is English whatever the locale, and thread-safe.
  const char* text = strerrordesc_np(code);
  if (text == nullptr) return fmt::format("Unknown error {} (os error {})", code, code);
  return fmt::format("{} (os error {})", text, code);
}

void ignore_sigpipe() {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  sigaction(SIGPIPE, &action, nullptr);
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

namespace {

// Everything the child needs, prepared before the fork: after it only async-signal-safe calls
// are allowed.
struct SpawnJob {
  std::string file;
  std::vector<std::string> argv_storage;
  std::optional<std::string> dir;
  std::promise<std::expected<ChildProcess, std::string>> reply;
};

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
[[noreturn]] void exec_child(const SpawnJob& job, char* const* argv, pid_t parent, int in_fd, int out_fd,
                             int null_fd, int report_fd) {
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &action, nullptr);

  setsid();
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // The spawner may have ended between the fork and the prctl.
  if (getppid() != parent) _exit(127);

  // Lift the sources above 2 first, so no dup2 overwrites a source still to be used.
  int in = fcntl(in_fd, F_DUPFD_CLOEXEC, 3);
  int out = fcntl(out_fd, F_DUPFD_CLOEXEC, 3);
  int err = fcntl(null_fd, F_DUPFD_CLOEXEC, 3);
  if (in < 0 || out < 0 || err < 0) child_fail(report_fd);
  if (dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) child_fail(report_fd);

  if (job.dir && chdir(job.dir->c_str()) != 0) child_fail(report_fd, 1);
  execve(job.file.c_str(), argv, environ);
  child_fail(report_fd);
}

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

// Forks on the calling thread; only the spawner thread calls it.
class Spawner {
 public:
  static std::expected<ChildProcess, std::string> fork_child(SpawnJob& job);
};

namespace {

// The one thread that forks every child: the kernel's death signal follows the thread that
// forked, so this thread must live as long as the process. It is made once, on first use.
Sender<SpawnJob*>& spawner() {
  static Sender<SpawnJob*>* sender = [] {
    ignore_sigpipe();
    auto channel = make_channel<SpawnJob*>();
    std::thread([receiver = std::move(channel.receiver)]() mutable {
      // Signals meant for the program must not land on the spawner.
      sigset_t all;
      sigfillset(&all);
      pthread_sigmask(SIG_BLOCK, &all, nullptr);
      pthread_setname_np(pthread_self(), "spawner");
      for (;;) {
        auto job = receiver.recv();
        if (!job) return;
        (*job)->reply.set_value(Spawner::fork_child(**job));
      }
    }).detach();
    // Never freed: the spawner must outlive every static destructor.
    return new Sender<SpawnJob*>(std::move(channel.sender));
  }();
  return *sender;
}

}  // namespace

std::expected<ChildProcess, std::string> Spawner::fork_child(SpawnJob& job) {
  auto in = make_pipe();
  if (!in) return std::unexpected(os_error_text(in.error()));
  auto out = make_pipe();
  if (!out) return std::unexpected(os_error_text(out.error()));
  auto report = make_pipe();
  if (!report) return std::unexpected(os_error_text(report.error()));
  Fd null_fd(open("/dev/null", O_RDWR | O_CLOEXEC));
  if (!null_fd.valid()) return std::unexpected(os_error_text(errno));

  std::vector<char*> argv;
  for (auto& a : job.argv_storage) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid < 0) return std::unexpected(os_error_text(errno));
  if (pid == 0)
    exec_child(job, argv.data(), parent, in->read.get(), out->write.get(), null_fd.get(), report->write.get());

  in->read.close();
  out->write.close();
  report->write.close();
  null_fd.close();

  // The report pipe closes on a successful exec; otherwise the child sends its failure first.
  ChildFailure failure{};
  size_t got = 0;
  while (got < sizeof failure) {
    auto n = read_some(report->read.get(), reinterpret_cast<char*>(&failure) + got, sizeof failure - got);
    if (!n || *n == 0) break;
    got += *n;
  }
  if (got == sizeof failure) {
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (failure.in_chdir) return std::unexpected(fmt::format("chdir: {}: {}", *job.dir, os_error_text(failure.code)));
    return std::unexpected(os_error_text(failure.code));
  }
  return ChildProcess(pid, std::move(in->write), std::move(out->read));
}

std::expected<ChildProcess, std::string> ChildProcess::spawn(const std::string& program,
                                                             std::span<const std::string> args,
                                                             const std::optional<std::string>& dir) {
  SpawnJob job;
  if (program.find('/') != std::string::npos) {
    job.file = program;
  } else if (auto found = program.empty() ? std::nullopt : find_on_path(program)) {
    job.file = *found;
  } else {
    return std::unexpected(os_error_text(ENOENT));
  }
  job.argv_storage.push_back(program);
  job.argv_storage.insert(job.argv_storage.end(), args.begin(), args.end());
  job.dir = dir;
  auto result = job.reply.get_future();
  spawner().send(&job);
  return result.get();
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(other.pid_),
      reaped_(other.reaped_),
      exit_code_(other.exit_code_),
      stdin_(std::move(other.stdin_)),
      stdout_(std::move(other.stdout_)) {
  other.pid_ = -1;
}

ChildProcess::~ChildProcess() { kill(); }

ChildStatus ChildProcess::status() {
  if (pid_ < 0 || reaped_) return {ChildStatus::Ended, exit_code_};
  siginfo_t info{};
  for (;;) {
    // WNOWAIT leaves the child a zombie: its pid and group stay reserved until kill() reaps it.
    if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0) break;
    if (errno != EINTR) return {ChildStatus::QueryFailed};
  }
  if (info.si_pid == 0) return {ChildStatus::Running};
  int code = info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
  return {ChildStatus::Ended, code};
}

void ChildProcess::kill() {
  stdin_.close();
  if (pid_ < 0 || reaped_) return;
  // The group goes first: whatever the engine started dies with it.
  ::kill(-pid_, SIGKILL);
  ::kill(pid_, SIGKILL);
  int status = 0;
  pid_t r;
  do {
    r = waitpid(pid_, &status, 0);
  } while (r < 0 && errno == EINTR);
  reaped_ = true;
  if (r == pid_) exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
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
