// Deaths at every file operation of the self-update's start-up steps, in the real start of
// velmora (the window-less stand-in of tests/gui/support): strace kills the program at the Nth
// call of each file operation; then the user starts it again. After every death a program is in
// place and starts, the installed files are all of one version, install.json names it, no
// temporary file is left, and the status line never says what did not happen.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include "support/display.h"
#include "support/temp_folder.h"
#include "update/apply.h"
#include "update/install_record.h"
#include "update/state.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::read_file;
using test_support::write_file;

constexpr const char* NOTICE = "0.2.0 sürümü açılamadı; önceki sürüme dönüldü.";
constexpr const char* CONFIRMED = "Program güncellendi: sürüm 0.2.0";
constexpr int KILLED = -1;  // strace ends itself with the signal that ended the program

// Runs a program with only these environment entries (and PATH) and waits for it: its exit code,
// -1 when a signal ended it.
int run(const std::vector<std::string>& argv, std::vector<std::string> env) {
  env.emplace_back("PATH=/usr/bin:/bin");
  const pid_t pid = test_support::spawn_process(argv, env);
  return pid < 0 ? -2 : test_support::wait_process(pid, 60s).value_or(-3);
}

// strace is there and may trace here (a container may forbid ptrace).
bool can_trace() { return run({"strace", "-qq", "-o", "/dev/null", "true"}, {}) == 0; }

// A process id that ran and has ended.
uint32_t ended_pid() {
  pid_t pid = 0;
  char arg0[] = "true";
  char* argv[] = {arg0, nullptr};
  EXPECT_EQ(::posix_spawnp(&pid, "true", nullptr, nullptr, argv, nullptr), 0);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return static_cast<uint32_t>(pid);
}

const std::string& program() {
  static const std::string bytes = read_file(VELMORA_STANDIN);
  return bytes;
}

// An installed 0.1.0 (velmora and velmorun) next to a 0.2.0 that replaces both. The programs are
// the stand-in; the new one has bytes appended, which the loader ignores.
struct Folder {
  test_support::TempFolder root{"update-kill"};
  fs::path f = root.path() / "install";
  fs::path log = root.path() / "starts.log";
  const std::string& old_velmora = program();
  std::string new_velmora = old_velmora + "\nversion 0.2.0\n";
  std::vector<std::string> files{"velmora", "velmorun"};

  Folder() { fs::create_directories(f); }

  void put(const std::string& name, const std::string& bytes) {
    write_file(f / name, bytes);
    fs::permissions(f / name, fs::perms(0755));
  }
  void record(const char* version) {
    ASSERT_TRUE(update::write_install_record(f, {version, {"velmora", "velmorun"}}));
  }
  // Both files moved into place with their old copies, install.json naming 0.2.0.
  void applied(uint32_t attempts, uint32_t pid) {
    put("velmora", new_velmora);
    put("velmorun", "#!/bin/sh\necho 0.2.0\n");
    put("velmora.old", old_velmora);
    put("velmorun.old", "#!/bin/sh\necho 0.1.0\n");
    record("0.2.0");
    ASSERT_TRUE(update::write_update_state({files, {0, 2, 0}, attempts, pid}, f));
  }
  // The download finished, the apply not begun.
  void staged() {
    put("velmora", old_velmora);
    put("velmorun", "#!/bin/sh\necho 0.1.0\n");
    record("0.1.0");
    put("update.staging/velmora", new_velmora);
    put("update.staging/velmorun", "#!/bin/sh\necho 0.2.0\n");
  }

  std::vector<std::string> lines() const {
    std::vector<std::string> got;
    std::string text = fs::exists(log) ? read_file(log) : "";
    for (size_t at = 0; (at = text.find('\n')) != std::string::npos; text.erase(0, at + 1)) {
      const std::string line = text.substr(0, at);
      got.push_back(line.substr(line.find(' ') + 1));  // without the process id
    }
    return got;
  }

  // Starts the installed program as a user does; a start that restarts it waits for the
  // restarted one's line. The exit status of the first.
  int start(const std::vector<std::string>& wrapper = {}) {
    const size_t before = lines().size();
    std::vector<std::string> argv = wrapper;
    argv.push_back((f / "velmora").string());
    const int status = run(argv, {"VELMORA_STANDIN_LOG=" + log.string(), "HOME=" + root.path().string()});
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    for (;;) {
      // The restarted program may write its line before the one that restarted it.
      const auto got = lines();
      const auto restarts = std::count(got.begin() + static_cast<ptrdiff_t>(before), got.end(), "restart");
      if (restarts == 0 || got.size() - before > static_cast<size_t>(restarts)) break;
      if (std::chrono::steady_clock::now() > deadline) break;
      std::this_thread::sleep_for(20ms);
    }
    return status;
  }

  // After a death: one start settles what is left (restarting the program where it must), a
  // second has nothing to do; then everything must tell one version.
  void expect_settled_on_one_version() {
    ASSERT_TRUE(fs::exists(f / "velmora")) << "no program left after the death";
    const size_t before = lines().size();
    for (int i = 0; i < 2; ++i) ASSERT_EQ(start(), 0) << "start " << i;
    const auto all = lines();
    ASSERT_GT(all.size(), before);
    EXPECT_EQ(all.back(), "-") << "a later start has nothing to say";
    const auto notices = std::count(all.begin(), all.end(), NOTICE);
    const std::string velmora = read_file(f / "velmora");
    const auto state = update::read_update_state(f);
    if (velmora == new_velmora) {
      EXPECT_EQ(read_file(f / "velmorun"), "#!/bin/sh\necho 0.2.0\n");
      EXPECT_EQ(update::read_install_record(f)->version, "0.2.0");
      EXPECT_FALSE(state) << "confirmed";
      EXPECT_EQ(notices, 0);
    } else {
      ASSERT_TRUE(velmora == old_velmora) << "velmora is neither version";
      EXPECT_EQ(read_file(f / "velmorun"), "#!/bin/sh\necho 0.1.0\n");
      EXPECT_EQ(update::read_install_record(f)->version, "0.1.0");
      EXPECT_EQ(std::count(all.begin(), all.end(), CONFIRMED), 0) << "no old version is called updated";
      if (state) {
        EXPECT_TRUE(state->rolled_back && state->notified);
        EXPECT_EQ(notices, 1) << "a roll-back is told once";
      } else {
        EXPECT_EQ(notices, 0);
      }
    }
    EXPECT_EQ((fs::status(f / "velmora").permissions() & fs::perms::owner_exec), fs::perms::owner_exec);
    for (const auto& entry : fs::directory_iterator(f))
      EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
  }
};

// Each scene's first start is killed at the Nth call of each file operation, for every N that
// the start reaches.
void kill_at_every_file_operation(const std::function<void(Folder&)>& scene) {
  int kills = 0;
  for (const char* call : {"rename", "link", "unlink"}) {
    for (int n = 1;; ++n) {
      SCOPED_TRACE(std::string("killed at ") + call + " #" + std::to_string(n));
      Folder folder;
      ASSERT_NO_FATAL_FAILURE(scene(folder));
      const int status =
          folder.start({"strace", "-qq", "-o", "/dev/null", "-e", "trace=" + std::string(call),
                        "-e", "inject=" + std::string(call) + ":signal=KILL:when=" + std::to_string(n)});
      folder.expect_settled_on_one_version();
      if (status != KILLED || ::testing::Test::HasFatalFailure()) break;
      ++kills;
      ASSERT_LT(n, 50);
    }
  }
  EXPECT_GE(kills, 3);
}

class UpdateKills : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!can_trace()) GTEST_SKIP() << "strace is missing or may not trace here";
  }
};

// The new version's first start: it records itself, then confirms after its first paint.
TEST_F(UpdateKills, FirstStartAndConfirm) {
  kill_at_every_file_operation([](Folder& f) { f.applied(0, 0); });
}

// The new version's first start died: the next start rolls back and restarts the old one.
TEST_F(UpdateKills, RollBack) {
  const uint32_t dead = ended_pid();
  kill_at_every_file_operation([dead](Folder& f) { f.applied(1, dead); });
}

// The apply died after the first file was moved: the next start finishes it.
TEST_F(UpdateKills, FinishingAnInterruptedApply) {
  kill_at_every_file_operation([](Folder& f) {
    f.staged();
    size_t steps = 0;
    const update::StagedUpdate staged{f.files, {0, 2, 0}};
    // Stops right after velmora is moved: velmorun is still staged.
    (void)update::apply_staged_files(f.f, staged, [&] { return !(steps++ > 0 && fs::exists(f.f / "velmora.old") &&
                                                                 !fs::exists(f.f / "update.staging/velmora")); });
    ASSERT_TRUE(fs::exists(f.f / "update.staging/velmorun"));
  });
}

// The apply itself (in the window's process) stopped before each of its steps, then started.
TEST_F(UpdateKills, ApplyStoppedAtEveryStep) {
  for (size_t stop = 0;; ++stop) {
    SCOPED_TRACE("apply stopped at step " + std::to_string(stop));
    Folder folder;
    folder.staged();
    size_t calls = 0;
    const auto applied = update::apply_staged_files(folder.f, {folder.files, {0, 2, 0}}, [&] { return calls++ != stop; });
    folder.expect_settled_on_one_version();
    if (applied) break;
    ASSERT_LT(stop, 50u);
  }
}

}  // namespace
