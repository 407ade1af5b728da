#pragma once
// Runs an engine program with its standard input, output and error on pipes: whole scripts, or a
// conversation line by line.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstring>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace testing_korvane {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Finished {
  std::string out;
  std::string err;
  int code = -1;  // the exit code, or 128 + the signal that ended it
};

class Program {
 public:
  // `stdin_path`: standard input read from this file instead of a pipe (a folder makes every read fail).
  explicit Program(const std::string& path, const std::vector<std::string>& args = {},
                   const char* stdin_path = nullptr) {
    ::signal(SIGPIPE, SIG_IGN);
    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || ::pipe2(err, O_CLOEXEC))
      throw std::runtime_error("pipe2");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdin_path) posix_spawn_file_actions_addopen(&actions, 0, stdin_path, O_RDONLY, 0);
    else posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (const int e = ::posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv.data(), environ))
      throw std::runtime_error(std::string("posix_spawn: ") + std::strerror(e));
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    in_ = in[1];
    out_ = out[0];
    err_ = err[0];
    if (stdin_path) close_input();
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;
  ~Program() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    for (int fd : {in_, out_, err_})
      if (fd >= 0) ::close(fd);
  }

  int pid() const { return pid_; }

  void send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::write(in_, bytes.data(), bytes.size());
      if (n <= 0) return;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
  }
  void close_input() {
    if (in_ >= 0) ::close(in_);
    in_ = -1;
  }

  // The next whole line of standard output, without its "\n"; none on a timeout or at its end.
  std::optional<std::string> line(std::chrono::milliseconds timeout = 10s) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
      if (const size_t nl = out_text_.find('\n', taken_); nl != std::string::npos) {
        std::string text = out_text_.substr(taken_, nl - taken_);
        taken_ = nl + 1;
        return text;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0 || !pump(static_cast<int>(left))) return std::nullopt;
    }
  }
  // Reads lines until one starts with `prefix`, returning it; none on a timeout.
  std::optional<std::string> line_starting(std::string_view prefix, std::chrono::milliseconds timeout = 10s) {
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
      auto l = line(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
      if (!l) return std::nullopt;
      if (l->starts_with(prefix)) return l;
    }
    return std::nullopt;
  }

  // Closes standard input, reads both outputs to their end and waits for the exit. The output is
  // what was not yet taken line by line.
  Finished finish(std::chrono::milliseconds timeout = 60s) {
    close_input();
    const auto deadline = Clock::now() + timeout;
    while (out_ >= 0 || err_ >= 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) break;
      pump(static_cast<int>(left));
    }
    Finished f;
    f.out = out_text_.substr(taken_);
    f.err = err_text_;
    if (out_ >= 0 || err_ >= 0) ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    f.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return f;
  }

  // The number of threads the program runs now.
  int thread_count() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string key;
    while (status >> key)
      if (key == "Threads:") {
        int n = 0;
        status >> n;
        return n;
      }
    return -1;
  }
  // Its address space in kB.
  long virtual_kb() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string key;
    while (status >> key)
      if (key == "VmSize:") {
        long n = 0;
        status >> n;
        return n;
      }
    return -1;
  }

 private:
  // Waits up to `ms` for output; false when nothing more can come.
  bool pump(int ms) {
    pollfd fds[2];
    int count = 0;
    if (out_ >= 0) fds[count++] = {out_, POLLIN, 0};
    if (err_ >= 0) fds[count++] = {err_, POLLIN, 0};
    if (count == 0) return false;
    if (::poll(fds, static_cast<nfds_t>(count), ms) <= 0) return out_ >= 0;
    for (int i = 0; i < count; ++i) {
      if (!fds[i].revents) continue;
      int& fd = fds[i].fd == out_ ? out_ : err_;
      std::string& text = fds[i].fd == out_ ? out_text_ : err_text_;
      char buffer[4096];
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n > 0) {
        text.append(buffer, static_cast<size_t>(n));
      } else {
        ::close(fd);
        fd = -1;
      }
    }
    return out_ >= 0 || out_text_.find('\n', taken_) != std::string::npos;
  }

  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  std::string out_text_, err_text_;
  size_t taken_ = 0;
};

// Runs the program on a whole script of input and waits for it to end.
inline Finished run(const std::string& path, const std::string& script, const std::vector<std::string>& args = {}) {
  Program p(path, args);
  p.send(script);
  return p.finish();
}

// Times and rates vary from run to run: "time 12" and "nps 3456" become "time T" and "nps N".
inline std::string masked(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    bool replaced = false;
    for (const std::string_view word : {"time ", "nps "}) {
      size_t end = i + word.size();
      if (text.compare(i, word.size(), word) != 0 || end >= text.size() || !std::isdigit(text[end])) continue;
      while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
      out += word;
      out += word == "time " ? "T" : "N";
      i = end;
      replaced = true;
      break;
    }
    if (!replaced) out += text[i++];
  }
  return out;
}

// Whether the text is one or more digits.
inline bool is_number(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace testing_korvane
