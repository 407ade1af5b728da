#include "sys/process.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/temp_folder.h"
#include "support/wait.h"

#include <chrono>
#include <filesystem>
#include <string>

namespace {

// Everything the child writes until it closes its output.
std::string read_all(sys::Fd fd) {
  std::string out;
  char buffer[512];
  while (auto n = sys::read_some(fd.get(), buffer, sizeof buffer)) {
    if (*n == 0) break;
    out.append(buffer, *n);
  }
  return out;
}

sys::ChildProcess shell(const std::string& script, std::optional<std::string> dir = std::nullopt) {
  std::string args[] = {"-c", script};
  auto child = sys::ChildProcess::spawn("sh", args, dir);
  EXPECT_TRUE(child.has_value()) << child.error();
  return std::move(*child);
}

bool gone(int pid) {
  // A process reaped between the open and the read (ESRCH) reads as an empty text.
  const std::string content = test_support::read_file("/proc/" + std::to_string(pid) + "/stat");
  size_t paren = content.rfind(')');
  return paren == std::string::npos || paren + 2 >= content.size() || content[paren + 2] == 'Z';
}

TEST(ChildProcess, StartFailuresCarryTheSystemText) {
  auto missing = sys::ChildProcess::spawn("/nonexistent/engine", {}, std::nullopt);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
  auto not_on_path = sys::ChildProcess::spawn("velmora-no-such-program", {}, std::nullopt);
  ASSERT_FALSE(not_on_path);
  EXPECT_EQ(not_on_path.error(), "No such file or directory (os error 2)");
  auto bad_dir = sys::ChildProcess::spawn("sh", {}, std::string("/nonexistent-folder"));
  ASSERT_FALSE(bad_dir);
  EXPECT_EQ(bad_dir.error(), "chdir: /nonexistent-folder: No such file or directory (os error 2)");
  // A file without execute permission fails in execve itself.
  test_support::TempFolder folder("velmora-not-executable");
  const std::string plain = (folder.path() / "script").string();
  std::ofstream(plain) << "#!/bin/sh\n";
  std::filesystem::permissions(plain, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  auto denied = sys::ChildProcess::spawn(plain, {}, std::nullopt);
  ASSERT_FALSE(denied);
  EXPECT_EQ(denied.error(), "Permission denied (os error 13)");
}

TEST(ChildProcess, PipesFolderErrorStreamAndSession) {
  auto child = shell("echo out; echo err >&2; pwd; read line; echo \"got $line\"; cut -d' ' -f6 /proc/$$/stat", "/tmp");
  ASSERT_TRUE(sys::write_all(child.stdin_pipe().get(), "hello\n"));
  std::string out = read_all(child.take_stdout());
  // Standard error goes nowhere; the working folder is used; the child leads its own session.
  EXPECT_TRUE(out.starts_with("out\n/tmp\ngot hello\n")) << out;
  EXPECT_EQ(std::stoi(out.substr(out.rfind('\n', out.size() - 2) + 1)), child.pid()) << out;
}

TEST(ChildProcess, StatusKillAndWritesToADeadChild) {
  auto child = shell("read line; exit 3");
  EXPECT_EQ(child.status().kind, sys::ChildStatus::Running);
  ASSERT_TRUE(sys::write_all(child.stdin_pipe().get(), "x\n"));
  test_support::wait_until([&] { return child.status().kind != sys::ChildStatus::Running; });
  auto status = child.status();
  EXPECT_EQ(status.kind, sys::ChildStatus::Ended);
  EXPECT_EQ(status.exit_code, 3);
  // The pipe is broken: EPIPE comes back instead of a SIGPIPE that would end the test.
  auto written = sys::write_all(child.stdin_pipe().get(), std::string(100000, 'x'));
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "Broken pipe (os error 32)");
  child.kill();
  child.kill();
  EXPECT_EQ(child.status().kind, sys::ChildStatus::Ended);
  EXPECT_FALSE(child.stdin_pipe().valid());
}

TEST(ChildProcess, KillTakesTheWholeProcessGroup) {
  int grandchild;
  {
    auto child = shell("sleep 100 & echo $!; wait");
    sys::Fd out = child.take_stdout();
    char buffer[32] = {};
    auto n = sys::read_some(out.get(), buffer, sizeof buffer - 1);
    ASSERT_TRUE(n && *n > 0);
    grandchild = std::stoi(buffer);
    EXPECT_FALSE(gone(grandchild));
  }
  EXPECT_TRUE(test_support::wait_until([grandchild] { return gone(grandchild); }));
}

TEST(ChildProcess, CpuMaskReachesEveryThread) {
  cpu_set_t own;
  ASSERT_EQ(sched_getaffinity(0, sizeof own, &own), 0);
  int first = -1;
  for (int cpu = 0; cpu < CPU_SETSIZE && first < 0; ++cpu)
    if (CPU_ISSET(cpu, &own)) first = cpu;
  ASSERT_GE(first, 0);
  if (first >= 64) GTEST_SKIP() << "no usable processor below 64";
  auto child = shell("sleep 5");
  ASSERT_TRUE(sys::set_process_cpu_mask(child.pid(), uint64_t{1} << first));
  cpu_set_t set;
  ASSERT_EQ(sched_getaffinity(child.pid(), sizeof set, &set), 0);
  EXPECT_EQ(CPU_COUNT(&set), 1);
  EXPECT_TRUE(CPU_ISSET(first, &set));
  // A mask of processors that do not exist is the system's refusal.
  auto refused = sys::set_process_cpu_mask(child.pid(), uint64_t{1} << 63);
  if (CPU_SETSIZE > 63 && sysconf(_SC_NPROCESSORS_CONF) < 64) {
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Invalid argument (os error 22)");
  }
}

}  // namespace

namespace {

// In a child process: with descriptors 0 to 2 closed, prepare_program opens them on /dev/null,
// so a file opened next never becomes one of them; and a write past the file-size limit fails
// instead of killing the process.
TEST(PrepareProgram, OpensMissingStandardDescriptorsAndIgnoresWriteSignals) {
  const std::string file = (std::filesystem::temp_directory_path() / ("velmora-fsize-" + std::to_string(getpid()))).string();
  const pid_t pid = fork();
  if (pid == 0) {
    for (int fd = 0; fd < 3; ++fd) close(fd);
    sys::prepare_program();
    for (int fd = 0; fd < 3; ++fd) {
      char target[64] = {};
      if (readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target - 1) < 0 ||
          std::string(target) != "/dev/null")
        _exit(10 + fd);
    }
    const int opened = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (opened < 3) _exit(20);
    const rlimit limit{10, 10};
    setrlimit(RLIMIT_FSIZE, &limit);
    if (write(opened, "0123456789", 10) != 10) _exit(21);
    if (write(opened, "x", 1) != -1 || errno != EFBIG) _exit(22);
    _exit(0);
  }
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  std::filesystem::remove(file);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
