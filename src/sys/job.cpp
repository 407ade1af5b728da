#include "sys/job.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <dirent.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "sys/process.h"

extern char** environ;

namespace sys::job {

namespace {

enum class Kind : uint32_t { Spawn, Status, Kill, Release };

struct RequestHeader {
  Kind kind;
  int32_t pid;
  uint32_t argc;  // Spawn: the strings that follow are file, dir (when has_dir), argv, envp
  uint32_t envc;
  uint32_t has_dir;
};

constexpr size_t REPORT_SIZE = 256;

struct Reply {
  int32_t pid;  // Spawn: the child, or -1 with the report or the error
  State state;
  int32_t code;
  int32_t error;  // an errno of the job itself
  uint32_t report_size;
  char report[REPORT_SIZE];
};

// The largest request: a spawn's strings. Above it a start fails with EMSGSIZE.
constexpr size_t MAX_REQUEST = size_t{1} << 20;
constexpr size_t MAX_STRINGS = size_t{1} << 16;
constexpr size_t MAX_CHILDREN = 4096;

// ---- The job process. It is forked from a program with many threads, so it keeps to system
// calls and memory of its own: no allocation, no locks, no stdio.

struct Slot {
  pid_t pid = 0;  // 0: free
  bool ended = false;
  int code = 0;
};

Slot* slots;  // MAX_CHILDREN, in the job's own mapping
char* request;  // MAX_REQUEST
char** pointers;  // MAX_STRINGS + 2

Slot* find_slot(pid_t pid) {
  for (size_t i = 0; i < MAX_CHILDREN; ++i)
    if (slots[i].pid == pid) return &slots[i];
  return nullptr;
}

int exit_code_of(const siginfo_t& info) { return info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status; }

// Reaps every child that has ended. A child of ours that ends takes its process group along,
// while its pid still names it.
void reap() {
  for (;;) {
    siginfo_t info{};
    if (waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (info.si_pid == 0) return;
    const pid_t pid = info.si_pid;
    if (Slot* slot = find_slot(pid); slot && !slot->ended) {
      ::kill(-pid, SIGKILL);
      slot->ended = true;
      slot->code = exit_code_of(info);
    }
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The live children of this process, read from /proc; kills each one. The count killed.
size_t kill_children(pid_t self) {
  const int proc = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (proc < 0) return 0;
  size_t killed = 0;
  alignas(8) char entries[8192];
  for (;;) {
    const ssize_t n = getdents64(proc, entries, sizeof entries);
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      const auto* entry = reinterpret_cast<const struct dirent64*>(entries + at);
      at += entry->d_reclen;
      const char* name = entry->d_name;
      if (!is_digit(name[0])) continue;
      char path[64] = "";
      size_t len = 0;
      for (const char* p : {name, "/stat"})
        for (; *p && len + 1 < sizeof path; ++p) path[len++] = *p;
      path[len] = '\0';
      const int fd = openat(proc, path, O_RDONLY | O_CLOEXEC);
      if (fd < 0) continue;
      char stat[512];
      const ssize_t got = read(fd, stat, sizeof stat - 1);
      close(fd);
      if (got <= 0) continue;
      stat[got] = '\0';
      // "pid (comm) state ppid ...": comm may hold anything, so read after the last ')'.
      const char* paren = strrchr(stat, ')');
      if (paren == nullptr || paren[1] != ' ' || paren[2] == '\0' || paren[3] != ' ') continue;
      const char state = paren[2];
      long parent = 0;
      for (const char* p = paren + 4; is_digit(*p); ++p) parent = parent * 10 + (*p - '0');
      if (parent != self || state == 'Z' || state == 'X') continue;
      long pid = 0;
      for (const char* p = name; is_digit(*p); ++p) pid = pid * 10 + (*p - '0');
      if (::kill(static_cast<pid_t>(pid), SIGKILL) == 0) ++killed;
    }
  }
  close(proc);
  return killed;
}

// This program is gone: kill every descendant. Each one killed hands its own children to us,
// so the sweep repeats until nothing is left.
[[noreturn]] void end_every_descendant() {
  for (size_t i = 0; i < MAX_CHILDREN; ++i)
    if (slots[i].pid != 0 && !slots[i].ended) {
      ::kill(-slots[i].pid, SIGKILL);
      ::kill(slots[i].pid, SIGKILL);
    }
  const pid_t self = getpid();
  for (;;) {
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    kill_children(self);
    const pid_t reaped = waitpid(-1, nullptr, 0);
    if (reaped < 0 && errno == ECHILD) _exit(0);
  }
}

void send_reply(int sock, const Reply& reply) {
  while (send(sock, &reply, sizeof reply, MSG_NOSIGNAL) < 0 && errno == EINTR) {
  }
}

Reply failed(int error) {
  Reply reply{};
  reply.pid = -1;
  reply.error = error;
  return reply;
}

// The request's NUL-ended strings from `at`, `count` of them, into pointers[first...].
bool take_strings(size_t& at, size_t size, size_t count, size_t first) {
  if (first + count > MAX_STRINGS) return false;
  for (size_t i = 0; i < count; ++i) {
    const void* end = memchr(request + at, '\0', size - at);
    if (end == nullptr) return false;
    pointers[first + i] = request + at;
    at = static_cast<size_t>(static_cast<const char*>(end) - request) + 1;
  }
  return true;
}

Reply start_child(const RequestHeader& header, size_t size, const int fds[3]) {
  size_t at = sizeof header;
  const size_t head_count = 1 + header.has_dir;
  if (header.argc == 0 || !take_strings(at, size, head_count, 0)) return failed(EINVAL);
  char** argv = pointers + 2;
  if (!take_strings(at, size, header.argc, 2)) return failed(E2BIG);
  pointers[2 + header.argc] = nullptr;
  char** envp = argv + header.argc + 1;
  if (!take_strings(at, size, header.envc, 3 + header.argc)) return failed(E2BIG);
  envp[header.envc] = nullptr;
  Slot* slot = find_slot(0);
  if (slot == nullptr) return failed(EAGAIN);

  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return failed(errno);
  const ExecPlan plan{pointers[0], header.has_dir ? pointers[1] : nullptr, argv, envp};
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) exec_child(plan, parent, fds[0], fds[1], fds[2], report[1]);
  const int fork_error = errno;
  close(report[1]);
  if (pid < 0) {
    close(report[0]);
    return failed(fork_error);
  }
  // The report pipe closes on a successful exec; otherwise the child reports first.
  Reply reply{};
  size_t got = 0;
  while (got < REPORT_SIZE) {
    const ssize_t n = read(report[0], reply.report + got, REPORT_SIZE - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(report[0]);
  if (got > 0) {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    reply.pid = -1;
    reply.report_size = static_cast<uint32_t>(got);
    return reply;
  }
  *slot = Slot{pid, false, 0};
  reply.pid = pid;
  reply.state = State::Running;
  return reply;
}

Reply answer(const RequestHeader& header, size_t size, const int fds[3]) {
  if (header.kind == Kind::Spawn) return start_child(header, size, fds);
  reap();
  Slot* slot = header.pid > 0 ? find_slot(header.pid) : nullptr;
  Reply reply{};
  reply.pid = header.pid;
  if (slot == nullptr) {
    reply.state = State::Unknown;
    return reply;
  }
  if ((header.kind == Kind::Kill || header.kind == Kind::Release) && !slot->ended) {
    ::kill(-slot->pid, SIGKILL);
    ::kill(slot->pid, SIGKILL);
  }
  reply.state = slot->ended ? State::Ended : State::Running;
  reply.code = slot->code;
  if (header.kind == Kind::Release) *slot = Slot{};
  return reply;
}

[[noreturn]] void run_job(int sock) {
  // Its own session: a terminal's Ctrl-C and the program's stop signals are not for the job,
  // which ends only when the program's end of the connection closes.
  setsid();
  // Straight to the kernel: a sanitizer's prctl wrapper takes a lock that another thread of the
  // program may have held at the fork, and nothing here would ever release it.
  syscall(SYS_prctl, PR_SET_NAME, "velmora-engines", 0, 0, 0);
  syscall(SYS_prctl, PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  for (int sig = 1; sig < NSIG; ++sig) {
    action.sa_handler = sig == SIGPIPE || sig == SIGINT || sig == SIGTERM || sig == SIGHUP || sig == SIGQUIT
                            ? SIG_IGN
                            : SIG_DFL;
    sigaction(sig, &action, nullptr);
  }
  sigset_t child_signal;
  sigemptyset(&child_signal);
  sigaddset(&child_signal, SIGCHLD);
  sigprocmask(SIG_SETMASK, &child_signal, nullptr);

  // Nothing of the program's stays open here: its output pipes would wait for the job.
  if (sock > 3) close_range(3, static_cast<unsigned>(sock) - 1, 0);
  close_range(static_cast<unsigned>(sock) + 1, ~0U, 0);
  const int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
  for (int fd = 0; fd < 3 && null_fd >= 0; ++fd)
    if (fd != sock) dup2(null_fd, fd);
  const int signals = signalfd(-1, &child_signal, SFD_CLOEXEC | SFD_NONBLOCK);

  const size_t mapping = MAX_REQUEST + (MAX_STRINGS + 2) * sizeof(char*) + MAX_CHILDREN * sizeof(Slot);
  void* memory = mmap(nullptr, mapping, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED || signals < 0) _exit(1);
  request = static_cast<char*>(memory);
  pointers = reinterpret_cast<char**>(request + MAX_REQUEST);
  slots = reinterpret_cast<Slot*>(pointers + MAX_STRINGS + 2);

  for (;;) {
    pollfd ready[2] = {{sock, POLLIN, 0}, {signals, POLLIN, 0}};
    if (poll(ready, 2, -1) < 0) {
      if (errno == EINTR) continue;
      end_every_descendant();
    }
    if (ready[1].revents != 0) {
      signalfd_siginfo drained;
      while (read(signals, &drained, sizeof drained) > 0) {
      }
      reap();
    }
    if (ready[0].revents == 0) continue;
    alignas(cmsghdr) char control[CMSG_SPACE(3 * sizeof(int))];
    iovec data{request, MAX_REQUEST};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t n = recvmsg(sock, &message, MSG_CMSG_CLOEXEC);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) end_every_descendant();
    int fds[3] = {-1, -1, -1};
    size_t fd_count = 0;
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c))
      if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) {
        fd_count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        memcpy(fds, CMSG_DATA(c), std::min<size_t>(fd_count, 3) * sizeof(int));
      }
    RequestHeader header;
    Reply reply;
    if (static_cast<size_t>(n) < sizeof header || (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0) {
      reply = failed(EMSGSIZE);
    } else {
      memcpy(&header, request, sizeof header);
      reply = header.kind == Kind::Spawn && fd_count != 3 ? failed(EINVAL)
                                                           : answer(header, static_cast<size_t>(n), fds);
    }
    for (size_t i = 0; i < std::min<size_t>(fd_count, 3); ++i) close(fds[i]);
    send_reply(sock, reply);
  }
}

// ---- This program's side: one connection, one request at a time.

struct Connection {
  std::mutex mutex;
  int sock = -1;
  int error = 0;  // why the job could not be made
};

Connection& connection() {
  // Never freed: children may still be killed from static destructors.
  static Connection* made = [] {
    auto* c = new Connection;
    ignore_write_signals();
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
      c->error = errno;
      return c;
    }
    const pid_t pid = fork();
    if (pid == 0) {
      close(ends[0]);
      run_job(ends[1]);
    }
    if (pid < 0) {
      c->error = errno;
      close(ends[0]);
    } else {
      c->sock = ends[0];
    }
    close(ends[1]);
    return c;
  }();
  return *made;
}

std::expected<Reply, int> ask(const RequestHeader& header, std::string_view strings = {},
                              std::span<const int> fds = {}) {
  Connection& c = connection();
  if (c.sock < 0) return std::unexpected(c.error);
  std::string bytes(reinterpret_cast<const char*>(&header), sizeof header);
  bytes.append(strings);
  if (bytes.size() > MAX_REQUEST) return std::unexpected(E2BIG);
  iovec data{bytes.data(), bytes.size()};
  msghdr message{};
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(3 * sizeof(int))] = {};
  if (!fds.empty()) {
    message.msg_control = control;
    message.msg_controllen = CMSG_SPACE(fds.size() * sizeof(int));
    cmsghdr* c_header = CMSG_FIRSTHDR(&message);
    c_header->cmsg_level = SOL_SOCKET;
    c_header->cmsg_type = SCM_RIGHTS;
    c_header->cmsg_len = CMSG_LEN(fds.size() * sizeof(int));
    memcpy(CMSG_DATA(c_header), fds.data(), fds.size() * sizeof(int));
  }
  std::lock_guard lock(c.mutex);
  for (;;) {
    if (sendmsg(c.sock, &message, MSG_NOSIGNAL) >= 0) break;
    if (errno != EINTR) return std::unexpected(errno);
  }
  Reply reply{};
  for (;;) {
    const ssize_t n = recv(c.sock, &reply, sizeof reply, 0);
    if (n == static_cast<ssize_t>(sizeof reply)) return reply;
    if (n < 0 && errno == EINTR) continue;
    return std::unexpected(n < 0 ? errno : EPIPE);
  }
}

}  // namespace

std::expected<pid_t, std::string> spawn(const std::string& file, std::span<const std::string> args, const char* dir,
                                        int in_fd, int out_fd, int null_fd) {
  std::string strings;
  const auto add = [&strings](std::string_view text) {
    strings.append(text);
    strings.push_back('\0');
  };
  add(file);
  if (dir) add(dir);
  for (const std::string& arg : args) add(arg);
  uint32_t envc = 0;
  for (char** e = environ; e && *e; ++e, ++envc) add(*e);
  const RequestHeader header{Kind::Spawn, 0, static_cast<uint32_t>(args.size()), envc, dir != nullptr};
  const int fds[3] = {in_fd, out_fd, null_fd};
  auto reply = ask(header, strings, fds);
  if (!reply) return std::unexpected(os_error_text(reply.error()));
  if (reply->pid > 0) return reply->pid;
  if (reply->report_size > 0) return std::unexpected(start_error_text(reply->report, reply->report_size, dir));
  return std::unexpected(os_error_text(reply->error));
}

Status status(pid_t pid) {
  auto reply = ask({Kind::Status, pid, 0, 0, 0});
  if (!reply) return {State::Unknown};
  return {reply->state, reply->code};
}

void kill(pid_t pid) { (void)ask({Kind::Kill, pid, 0, 0, 0}); }

void release(pid_t pid) { (void)ask({Kind::Release, pid, 0, 0, 0}); }

}  // namespace sys::job
