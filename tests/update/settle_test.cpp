// The settling of a pending update across real process starts: the settle_child helper, and the
// real velmora program in an install folder.
#include "update/state.h"

#include "support/temp_folder.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::read_file;
using test_support::TempFolder;
using test_support::write_file;
using update::UpdateState;

// A started program with its standard input and output on pipes (and, when given, its standard
// error on stderr_fd); killed and reaped when dropped.
class Child {
 public:
  Child(const std::string& program, std::vector<std::string> args, int stderr_fd = -1) {
    int in[2], out[2];
    EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    if (stderr_fd >= 0) posix_spawn_file_actions_adddup2(&actions, stderr_fd, 2);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    EXPECT_EQ(::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    stdin_ = in[1];
    stdout_ = out[0];
  }
  ~Child() {
    if (stdin_ >= 0) ::close(stdin_);
    ::close(stdout_);
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      wait();
    }
  }
  int pid() const { return pid_; }

  std::string line() {
    std::string text;
    char c;
    while (::read(stdout_, &c, 1) == 1 && c != '\n') text += c;
    return text;
  }
  // Lets a --stay child end.
  void close_stdin() {
    ::close(stdin_);
    stdin_ = -1;
  }
  // The child has ended, and is left unreaped until it is dropped.
  void wait_ended() const { test_support::wait_ended_unreaped(pid_); }
  int wait() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
};

// One start of the settle helper: its result line (code, version).
std::string settle(const fs::path& folder, const std::vector<std::string>& more = {}) {
  std::vector<std::string> args{folder.string()};
  args.insert(args.end(), more.begin(), more.end());
  Child child(SETTLE_CHILD, args);
  std::string result = child.line();
  for (std::string next = child.line(); !next.empty(); next = child.line()) result += " | " + next;
  EXPECT_EQ(child.wait(), 0);
  return result;
}

// An update of velmora to 0.2.0 that was applied and has not started yet.
void applied_update(const fs::path& folder) {
  write_file(folder / "velmora", "new");
  write_file(folder / "velmora.old", "old");
  ASSERT_TRUE(update::write_update_state({{"velmora"}, {0, 2, 0}}, folder));
}

char process_state(int pid) {
  const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() ? '?' : stat[close + 2];
}

TEST(SettlingProcesses, FirstStartThenASecondWhileItRunsThenRollBackAfterItDied) {
  TempFolder folder("update-settle-processes");
  const fs::path f = folder.path();
  applied_update(f);

  Child first(SETTLE_CHILD, {f.string(), "--stay"});
  EXPECT_EQ(first.line(), "1 0.0.0");
  auto recorded = update::read_update_state(f);
  EXPECT_EQ(recorded->attempts, 1u);
  EXPECT_EQ(recorded->pid, static_cast<uint32_t>(first.pid()));

  EXPECT_EQ(settle(f), "0 0.0.0") << "a start while the first one runs changes nothing";
  EXPECT_EQ(update::read_update_state(f), recorded);

  // The first start ends; not yet reaped, it is a zombie, and that counts as ended.
  first.close_stdin();
  first.wait_ended();
  ASSERT_EQ(process_state(first.pid()), 'Z');
  EXPECT_EQ(settle(f), "2 0.2.0");
  EXPECT_EQ(read_file(f / "velmora"), "old");
  EXPECT_EQ(settle(f, {"--confirm"}), "3 0.2.0 | none");  // its window shows the notice
  EXPECT_FALSE(fs::exists(f / "velmora.failed"));
  EXPECT_EQ(settle(f), "0 0.0.0");
  EXPECT_EQ(first.wait(), 0);
}

TEST(SettlingProcesses, TheFirstStartConfirmsAfterItsFirstPaint) {
  TempFolder folder("update-settle-confirm");
  const fs::path f = folder.path();
  applied_update(f);
  EXPECT_EQ(settle(f, {"--confirm"}), "1 0.0.0 | The program was updated to version 0.2.0");
  EXPECT_FALSE(fs::exists(f / "update.json"));
  EXPECT_FALSE(fs::exists(f / "velmora.old"));
  EXPECT_EQ(read_file(f / "velmora"), "new");
}

TEST(SettlingProcesses, AnotherProcessNeverConfirmsTheRecordedFirstStart) {
  TempFolder folder("update-settle-mismatch");
  const fs::path f = folder.path();
  write_file(f / "velmora.old", "old");
  // The recorded first start is this test process, which runs on.
  const UpdateState state{{"velmora"}, {0, 2, 0}, 1, static_cast<uint32_t>(::getpid())};
  ASSERT_TRUE(update::write_update_state(state, f));
  EXPECT_EQ(settle(f, {"--confirm"}), "0 0.0.0 | none");
  EXPECT_EQ(update::read_update_state(f), state);
  EXPECT_TRUE(fs::exists(f / "velmora.old"));
}

// The real program, started without a display. The new version's start from a console cannot open
// its window for no fault of its own: it is no first start, and no later start rolls it back. Once
// a first start has died before its window, the next start rolls back and starts the old program
// again from the path velmora was started as; without a display that one tells nobody, so the
// notice waits for a start that shows it.
TEST(SettlingProcesses, TheRealProgramWithoutADisplay) {
  TempFolder folder("update-settle-velmora");
  const fs::path f = folder.path();
  // Version 0.2.0 is the same program with bytes appended, which the ELF loader ignores.
  const std::string old_program = read_file(VELMORA_PROGRAM);
  const std::string new_program = old_program + "new version";
  ASSERT_FALSE(old_program.empty());
  write_file(f / "velmora.old", old_program);
  write_file(f / "velmora", new_program);
  fs::permissions(f / "velmora.old", fs::perms(0755));
  fs::permissions(f / "velmora", fs::perms(0755));
  write_file(f / "install.json", "{\n  \"version\": \"0.2.0\",\n  \"files\": [\n    \"velmora\"\n  ]\n}\n");
  ASSERT_TRUE(update::write_update_state({{"velmora"}, {0, 2, 0}}, f));
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  for (int start = 0; start < 2; ++start) {
    Child child((f / "velmora").string(), {});
    EXPECT_EQ(child.wait(), 1) << "cannot open the display";
    EXPECT_EQ(update::read_update_state(f), (UpdateState{{"velmora"}, {0, 2, 0}})) << "start " << start;
  }
  EXPECT_TRUE(read_file(f / "velmora") == new_program) << "the new version stays";
  EXPECT_FALSE(fs::exists(f / "velmora.failed"));

  // The new version's first start has ended (unreaped, so its number stays its own).
  Child first("/bin/true", {});
  const uint32_t first_pid = static_cast<uint32_t>(first.pid());
  first.wait_ended();
  ASSERT_TRUE(update::write_update_state({{"velmora"}, {0, 2, 0}, 1, first_pid}, f));

  // Orphans come to this process, so the restarted program can be seen; its standard error is a
  // full pipe, so it waits in its error message until the pipe is read.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  int error_pipe[2];
  ASSERT_EQ(::pipe2(error_pipe, O_CLOEXEC | O_NONBLOCK), 0);
  const std::string filler(4096, 'x');
  while (::write(error_pipe[1], filler.data(), filler.size()) > 0) {
  }
  ::fcntl(error_pipe[1], F_SETFL, 0);
  Child second((f / "velmora").string(), {}, error_pipe[1]);
  ::close(error_pipe[1]);
  EXPECT_EQ(second.wait(), 0) << "the start that rolls back restarts the program and ends";

  int restarted = -1;
  for (int i = 0; i < 1000 && restarted < 0; ++i) {
    for (const auto& entry : fs::directory_iterator("/proc")) {
      const std::string name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos || name == std::to_string(first_pid)) continue;
      const std::string status = read_file(entry.path() / "status");
      if (status.find("\nPPid:\t" + std::to_string(::getpid()) + "\n") != std::string::npos) restarted = std::stoi(name);
    }
    if (restarted < 0) std::this_thread::sleep_for(10ms);
  }
  ASSERT_GT(restarted, 0) << "no restarted program";
  std::error_code error;
  EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(restarted) + "/exe", error), f / "velmora");
  ::fcntl(error_pipe[0], F_SETFL, 0);
  char buffer[65536];
  while (::read(error_pipe[0], buffer, sizeof buffer) > 0) {
  }
  ::close(error_pipe[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(restarted, &status, 0), restarted);
  EXPECT_EQ(WEXITSTATUS(status), 1);

  EXPECT_EQ(read_file(f / "velmora"), old_program) << "the old program is back byte for byte";
  EXPECT_FALSE(fs::exists(f / "velmora.old"));
  EXPECT_FALSE(fs::exists(f / "velmora.failed")) << "the restarted program removed the set-aside copy";
  const auto state = update::read_update_state(f);
  EXPECT_TRUE(state->rolled_back);
  EXPECT_FALSE(state->notified) << "a start without a window gave the roll-back's notice";
  EXPECT_EQ(state->notice_pid, 0u);
  EXPECT_NE(read_file(f / "install.json").find("\"version\": \"0.1.0\""), std::string::npos);
  ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

}  // namespace
