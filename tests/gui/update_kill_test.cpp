// Deaths at every file operation of the self-update's start-up steps, in the real start of
// velmora (the window-less stand-in of tests/gui/support): strace kills the program, or the
// program it restarted, at the Nth call of each file operation; then the user starts it again.
// Also two starts at once, one held at a step while the other runs, and failures of the writes
// and second names that a roll-back needs. After every death a program is in
// place and starts, the installed files are all of one version, install.json names it, no
// temporary file is left, and the status line never says what did not happen.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <future>
#include <map>
#include <sstream>
#include <thread>

#include "support/display.h"
#include "support/held.h"
#include "support/temp_folder.h"
#include "support/wait.h"
#include "update/apply.h"
#include "update/install_record.h"
#include "update/state.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int KILLED = -1;  // strace ends itself with the signal that ended the first start
using test_support::read_file;
using test_support::write_file;

constexpr const char* NOTICE = "0.2.0 sürümü açılamadı; önceki sürüme dönüldü.";
constexpr const char* CONFIRMED = "Program güncellendi: sürüm 0.2.0";

// Starts a program with only these environment entries (and PATH).
pid_t spawn(const std::vector<std::string>& argv, std::vector<std::string> env) {
  env.emplace_back("PATH=/usr/bin:/bin");
  return test_support::spawn_process(argv, env);
}

// Runs a program so and waits for it: its exit code, -1 when a signal ended it.
int run(const std::vector<std::string>& argv, std::vector<std::string> env) {
  const pid_t pid = spawn(argv, std::move(env));
  return pid < 0 ? -2 : test_support::wait_process(pid, 60s).value_or(-3);
}

// strace following every program a start restarts, so that it ends only when all have ended;
// its log (when given) tells which were killed.
std::vector<std::string> strace_all(const fs::path& log, std::vector<std::string> options) {
  std::vector<std::string> argv{"strace", "-f", "-q", "-e", "signal=none", "-o", log.empty() ? "/dev/null" : log.string()};
  argv.insert(argv.end(), options.begin(), options.end());
  return argv;
}

// The number of a system call a start is held at.
long syscall_number(std::string_view call) {
  static const std::map<std::string_view, long> numbers = {
      {"rename", SYS_rename}, {"link", SYS_link}, {"flock", SYS_flock}, {"pidfd_open", SYS_pidfd_open}};
  return numbers.at(call);
}

// strace is there and may trace here (a container may forbid ptrace).
bool can_trace() { return run({"strace", "-qq", "-o", "/dev/null", "true"}, {}) == 0; }

// A child that ran and has ended, left unreaped while the object lives: as a zombie its number
// cannot go to another process, which a start would then take for the first start still running.
class EndedChild {
 public:
  EndedChild() {
    char arg0[] = "true";
    char* argv[] = {arg0, nullptr};
    EXPECT_EQ(::posix_spawnp(&pid_, "true", nullptr, nullptr, argv, nullptr), 0);
    test_support::wait_ended_unreaped(pid_);
  }
  ~EndedChild() { ::waitpid(pid_, nullptr, 0); }
  EndedChild(const EndedChild&) = delete;
  EndedChild& operator=(const EndedChild&) = delete;
  uint32_t pid() const { return static_cast<uint32_t>(pid_); }

 private:
  pid_t pid_ = 0;
};

const std::string& program() {
  static const std::string bytes = read_file(VELMORA_STANDIN);
  return bytes;
}

// An installed 0.1.0 (velmora and velmorun) next to a 0.2.0 that replaces both. The programs are
// the stand-in; the new one has bytes appended, which the loader ignores.
struct Folder {
  test_support::TempFolder root;
  fs::path f = root.path() / "install";
  fs::path log = root.path() / "starts.log";
  fs::path trace = root.path() / "trace.log";
  const std::string& old_velmora = program();
  std::string new_velmora = old_velmora + "\nversion 0.2.0\n";
  std::vector<std::string> files{"velmora", "velmorun"};

  // Folders of one test process that exist at once need their own names.
  explicit Folder(const std::string& name = "update-kill") : root(name) { fs::create_directories(f); }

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

  std::vector<std::string> env() const { return {"VELMORA_STANDIN_LOG=" + log.string(), "HOME=" + root.path().string()}; }

  // Starts the installed program as a user does; a start that restarts it waits for the
  // restarted one's line (a wrapper, strace -f, waits for it itself). The exit status of the first.
  int start(const std::vector<std::string>& wrapper = {}) {
    const size_t before = lines().size();
    std::vector<std::string> argv = wrapper;
    argv.push_back((f / "velmora").string());
    const int status = run(argv, env());
    if (!wrapper.empty()) return status;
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

// Whether a process of the strace log made its Nth call of this kind (the one that killed it).
bool reached(const fs::path& trace, const std::string& call, int n) {
  std::map<std::string, int> calls;
  std::istringstream lines(read_file(trace));
  for (std::string line; std::getline(lines, line);) {
    const size_t space = line.find(' ');
    if (space != std::string::npos && line.compare(space + 1, call.size() + 1, call + "(") == 0 &&
        ++calls[line.substr(0, space)] >= n)
      return true;
  }
  return false;
}

// Each scene's first start, and every start it restarts, is killed at its Nth call of each file
// operation, for every N that one of them reaches; `check` looks at the folder after each.
void kill_at_every_file_operation(const std::function<void(Folder&)>& scene,
                                  const std::function<void(const Folder&)>& check = {}) {
  int kills = 0;
  // A staged file is moved by renameat, from its folder opened step by step.
  for (const char* call : {"rename", "renameat", "link", "unlink"}) {
    for (int n = 1;; ++n) {
      SCOPED_TRACE(std::string("killed at ") + call + " #" + std::to_string(n));
      Folder folder;
      ASSERT_NO_FATAL_FAILURE(scene(folder));
      const int status = folder.start(strace_all(
          folder.trace, {"-e", "trace=" + std::string(call), "-e", "inject=" + std::string(call) + ":signal=KILL:when=" + std::to_string(n)}));
      // strace ends itself with the signal that killed the first start, maybe before its log is
      // written out; a restarted one's death shows only in the log.
      const bool killed = status == KILLED || reached(folder.trace, call, n);
      folder.expect_settled_on_one_version();
      if (check) check(folder);
      if (!killed || ::testing::Test::HasFatalFailure()) break;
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
  const EndedChild ended;
  const uint32_t dead = ended.pid();
  kill_at_every_file_operation([dead](Folder& f) { f.applied(1, dead); });
}

// The restarted program after a roll-back: it takes the notice and names its version in
// install.json. (strace counts calls per process, so the scene above never kills this one early.)
TEST_F(UpdateKills, RollBackNoticeOfTheRestartedProgram) {
  const EndedChild ended;
  const uint32_t dead = ended.pid();
  kill_at_every_file_operation([dead](Folder& f) {
    f.put("velmora", f.old_velmora);
    f.put("velmorun", "#!/bin/sh\necho 0.1.0\n");
    f.put("velmora.failed", f.new_velmora);
    f.put("velmorun.failed", "#!/bin/sh\necho 0.2.0\n");
    f.record("0.2.0");
    ASSERT_TRUE(update::write_update_state({f.files, {0, 2, 0}, 1, dead, true, false}, f.f));
  });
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

// The apply died after the first file was moved, and a folder of its staged files was then
// swapped for a link to a folder elsewhere (update.json names the files): the next start takes
// nothing from there, undoes the apply and removes the link alone.
TEST_F(UpdateKills, AnInterruptedApplyThroughALinkIsUndone) {
  kill_at_every_file_operation(
      [](Folder& f) {
        f.staged();
        f.put("engines/korvane-avx2", "old engine");
        f.put("update.staging/engines/korvane-avx2", "new engine");
        write_file(f.root.path() / "elsewhere/korvane-avx2", "outside engine");
        size_t steps = 0;
        const update::StagedUpdate staged{{"velmora", "velmorun", "engines/korvane-avx2"}, {0, 2, 0}};
        (void)update::apply_staged_files(f.f, staged, [&] { return !(steps++ > 0 && fs::exists(f.f / "velmora.old") &&
                                                                     !fs::exists(f.f / "update.staging/velmora")); });
        fs::remove_all(f.f / "update.staging/engines");
        fs::create_directory_symlink(f.root.path() / "elsewhere", f.f / "update.staging/engines");
      },
      [](const Folder& f) {
        EXPECT_EQ(read_file(f.f / "engines/korvane-avx2"), "old engine");
        EXPECT_FALSE(fs::exists(f.f / "engines/korvane-avx2.old"));
        EXPECT_EQ(read_file(f.root.path() / "elsewhere/korvane-avx2"), "outside engine");
        EXPECT_FALSE(fs::exists(fs::symlink_status(f.f / "update.staging")));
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

// Two starts at once on one pending folder (a double click on the launcher): one, with every
// program it restarts, is held for a while at its first call of a step; the other starts while
// it waits. After both (and all they restarted) have ended, everything tells one version.
TEST_F(UpdateKills, TwoStartsAtOnceWithOneHeldAtEachStep) {
  struct Scene {
    const char* name;
    std::function<void(Folder&)> set_up;
    std::vector<const char*> holds;
    bool first_start_runs = false;  // update.json names a first start that runs, which the test plays
  };
  const EndedChild ended;
  const uint32_t dead = ended.pid();
  const Scene scenes[] = {
      {"an apply that died before its first link",
       [](Folder& f) {
         f.staged();
         size_t calls = 0;
         (void)update::apply_staged_files(f.f, {f.files, {0, 2, 0}}, [&] { return calls++ < 1; });
         ASSERT_TRUE(fs::exists(f.f / "update.json"));
         ASSERT_FALSE(fs::exists(f.f / "velmora.old"));
       },
       {"rename", "link", "flock"}},
      {"a roll-back that is due", [dead](Folder& f) { f.applied(1, dead); }, {"pidfd_open", "link", "flock"}},
      // Held as it takes the notice (its first rename, install.json already naming 0.1.0), or
      // before it locks the folder.
      {"a roll-back done, its notice not yet given",
       [dead](Folder& f) {
         f.applied(1, dead);
         ASSERT_EQ(update::settle_pending_update(f.f, 1).code, update::PendingCode::RolledBack);
         f.record("0.1.0");
       },
       {"rename", "flock"}},
      {"a first start that runs and confirms", [](Folder& f) { f.applied(0, 0); }, {"pidfd_open", "flock"}, true},
  };
  struct Case {
    const Scene* scene;
    const char* call;
    std::unique_ptr<Folder> folder;
    pid_t first_start = -1;
  };
  // Every folder is written before any program starts: a program file still open for writing in
  // this process, inherited by a child started meanwhile, could not be run (ETXTBSY).
  std::vector<Case> cases;
  for (const Scene& scene : scenes) {
    for (const char* call : scene.holds) {
      cases.push_back({&scene, call, std::make_unique<Folder>("update-race-" + std::to_string(cases.size()))});
      ASSERT_NO_FATAL_FAILURE(scene.set_up(*cases.back().folder));
    }
  }
  for (Case& c : cases) {
    if (!c.scene->first_start_runs) continue;
    c.first_start = spawn({"sleep", "60"}, {});
    ASSERT_TRUE(update::write_update_state({c.folder->files, {0, 2, 0}, 1, static_cast<uint32_t>(c.first_start)}, c.folder->f));
  }
  std::vector<std::future<void>> runs;
  for (Case& c : cases) {
    runs.push_back(std::async(std::launch::async, [&c] {
      SCOPED_TRACE(std::string(c.scene->name) + ", one start held at its first " + c.call);
      Folder& folder = *c.folder;
      std::vector<std::string> env = folder.env();
      env.emplace_back("PATH=/usr/bin:/bin");
      const pid_t held = test_support::spawn_process(
          strace_all({}, {"-e", std::string("trace=") + c.call, "-e",
                          std::string("inject=") + c.call + ":delay_enter=1500000:when=1", (folder.f / "velmora").string()}),
          env, {}, folder.root.path() / "held.txt");
      EXPECT_TRUE(test_support::wait_until([&] { return test_support::child_at_syscall(held, syscall_number(c.call)); }))
          << "the held start never reached its step";
      if (c.first_start > 0) {
        // The first start's window comes up: it confirms, and later it is closed.
        EXPECT_EQ(update::confirm_update(folder.f, static_cast<uint32_t>(c.first_start)), (update::Version{0, 2, 0}));
        ::kill(c.first_start, SIGKILL);
        test_support::wait_process(c.first_start, 10s);
      } else {
        EXPECT_EQ(run(strace_all({}, {"-e", "trace=none", (folder.f / "velmora").string()}), folder.env()), 0);
      }
      EXPECT_EQ(test_support::wait_process(held, 60s), 0) << read_file(folder.root.path() / "held.txt");
      folder.expect_settled_on_one_version();
      for (const std::string& line : folder.lines())
        EXPECT_TRUE(line == "-" || line == "restart" || line == NOTICE || line == CONFIRMED) << line;
    }));
  }
  for (auto& done : runs) done.get();
}

// A roll-back that cannot keep the new file under a second name (a failing link; the copy in its
// place on a full disk) still restores the old program, by one rename.
TEST_F(UpdateKills, RollBackWithoutASecondNameForTheNewFile) {
  const EndedChild ended;
  const uint32_t dead = ended.pid();
  const std::vector<std::vector<std::string>> failures = {
      {"-e", "trace=link", "-e", "inject=link:error=EIO"},
      {"-e", "trace=link,sendfile,copy_file_range", "-e", "inject=link:error=EPERM", "-e",
       "inject=sendfile,copy_file_range:error=ENOSPC"},
  };
  for (const auto& failure : failures) {
    SCOPED_TRACE(failure[3]);
    Folder folder;
    folder.applied(1, dead);
    EXPECT_EQ(folder.start(strace_all({}, failure)), 0);
    EXPECT_TRUE(read_file(folder.f / "velmora") == folder.old_velmora) << "the new program stayed";
    folder.expect_settled_on_one_version();
    const auto lines = folder.lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), NOTICE), 1);
  }
}

// An added file that cannot be set aside (here every rename of it fails as in a folder the user may
// not write) is not restored: the start says so in place of the notice, records no roll-back, and
// a later start tries again.
TEST_F(UpdateKills, AnAddedFileThatCannotBeSetAsideIsReportedAndTriedAgain) {
  const EndedChild ended;
  const uint32_t dead = ended.pid();
  Folder folder;
  folder.applied(1, dead);
  folder.put("engines/extra", "new engine");
  update::UpdateState state{{"velmora", "velmorun", "engines/extra"}, {0, 2, 0}, 1, dead};
  state.added = {"engines/extra"};
  ASSERT_TRUE(update::write_update_state(state, folder.f));
  const std::string extra = (folder.f / "engines/extra").string();
  EXPECT_EQ(folder.start(strace_all({}, {"-P", extra, "-e", "trace=rename", "-e", "inject=rename:error=EACCES"})), 0);
  auto lines = folder.lines();
  std::sort(lines.begin(), lines.end());  // the restarted start may write its line first
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "0.2.0 sürümü açılamadı ve önceki sürüme dönülemedi: engines/extra: Permission denied (os error 13)",
                       "restart"}));
  EXPECT_EQ(read_file(extra), "new engine");
  EXPECT_FALSE(update::read_update_state(folder.f)->rolled_back);
  folder.expect_settled_on_one_version();
  EXPECT_FALSE(fs::exists(extra));
}

// A start held before it reads its own program's path while another file takes the program's
// name reads that path with " (deleted)" appended. It is not the installed program: it starts that
// one, which makes the new version's first start.
TEST_F(UpdateKills, AStartWhoseProgramWasReplacedBeforeItReadItsPathRestarts) {
  Folder folder;
  folder.applied(0, 0);
  const fs::path program = folder.f / "velmora";
  // Not following the program it restarts (strace -f), which would be held too.
  const pid_t held = spawn({"strace", "-q", "-e", "signal=none", "-o", "/dev/null", "-e", "trace=readlink", "-e",
                            "inject=readlink:delay_enter=2000000:when=1", program.string()},
                           folder.env());
  ASSERT_GT(held, 0);
  // Once the program runs from the file, its name takes another copy.
  bool running = false;
  for (int i = 0; i < 1000 && !running; ++i) {
    for (const auto& entry : fs::directory_iterator("/proc")) {
      std::error_code error;
      running = running || fs::read_symlink(entry.path() / "exe", error) == program;
    }
    if (!running) std::this_thread::sleep_for(2ms);
  }
  ASSERT_TRUE(running);
  folder.put("velmora.next", folder.new_velmora + "\ncopied again\n");
  fs::rename(folder.f / "velmora.next", program);
  EXPECT_EQ(test_support::wait_process(held, 60s), 0);
  std::vector<std::string> lines;
  for (int i = 0; i < 1000 && (lines = folder.lines()).size() < 2; ++i) std::this_thread::sleep_for(20ms);
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{CONFIRMED, "restart"}));
}

// A roll-back whose state cannot be written (a full disk): the start restarts the restored
// program once, and that one opens with the failure in its status line instead of restarting.
TEST_F(UpdateKills, ARollBackThatCannotBeRecordedRestartsOnlyOnce) {
  Folder folder;
  const EndedChild ended;
  folder.applied(1, ended.pid());
  // Every whole-file write (update.json, install.json) fails at its fchmod, in every start.
  const pid_t started = spawn(strace_all({}, {"-e", "trace=fchmod", "-e", "inject=fchmod:error=ENOSPC",
                                              (folder.f / "velmora").string()}),
                              folder.env());
  const auto status = test_support::wait_process(started, 30s);
  if (!status) test_support::stop_process(started);
  ASSERT_EQ(status, 0) << "the starts go on restarting: " << folder.lines().size() << " so far";
  auto lines = folder.lines();
  ASSERT_EQ(lines.size(), 2u);
  std::sort(lines.begin(), lines.end());  // the restarted start may write its line first
  EXPECT_EQ(lines[1], "restart");
  EXPECT_TRUE(lines[0].starts_with("0.2.0 sürümü açılamadı; önceki sürüme dönüldü, ancak bu kaydedilemedi: fchmod "))
      << lines[0];
  EXPECT_NE(lines[0].find("update.json"), std::string::npos) << lines[0];
  EXPECT_TRUE(read_file(folder.f / "velmora") == folder.old_velmora) << "the new program stayed";
  EXPECT_EQ(read_file(folder.f / "velmorun"), "#!/bin/sh\necho 0.1.0\n");
}

// After a power loss a renamed program must not be empty: each staged file is synced before its
// rename into place, and the folder after the renames, before install.json tells of them.
TEST_F(UpdateKills, StagedFilesAreSyncedBeforeTheyAreRenamedIntoPlace) {
  Folder folder;
  folder.staged();
  size_t calls = 0;
  (void)update::apply_staged_files(folder.f, {folder.files, {0, 2, 0}}, [&] { return calls++ < 1; });
  ASSERT_EQ(folder.start(strace_all(folder.trace, {"-y", "-e", "trace=fsync,rename,renameat"})), 0);
  std::vector<std::string> calls_made;
  std::istringstream trace(read_file(folder.trace));
  for (std::string line; std::getline(trace, line);) calls_made.push_back(line);
  auto first = [&](const std::string& text) {
    return std::find_if(calls_made.begin(), calls_made.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
  };
  auto last_move = calls_made.begin();
  for (const std::string& name : folder.files) {
    const std::string staged = (folder.f / "update.staging" / name).string();
    // Moved by renameat from the staging folder's descriptor, which -y shows with its path.
    const auto moved = first("<" + (folder.f / "update.staging").string() + ">, \"" + name + "\"");
    ASSERT_NE(moved, calls_made.end()) << name;
    EXPECT_LT(first("fsync(") - calls_made.begin(), moved - calls_made.begin()) << name;
    EXPECT_LT(first("<" + staged + ">") - calls_made.begin(), moved - calls_made.begin()) << name << " was not synced first";
    last_move = std::max(last_move, moved);
  }
  const auto folder_synced = std::find_if(last_move, calls_made.end(), [&](const std::string& l) {
    return l.find("fsync(") != std::string::npos && l.find("<" + folder.f.string() + ">") != std::string::npos;
  });
  EXPECT_LT(folder_synced - calls_made.begin(), first("install.json.tmp") - calls_made.begin())
      << "the folder is synced after the renames, before install.json";
  EXPECT_TRUE(read_file(folder.f / "velmora") == folder.new_velmora);
}

// A record that a start cannot write (its rename into place fails) is said in its status line
// and left for the next start, which writes it: the new version's first start in update.json, the
// files of an apply whose record was not written in install.json, and the version a roll-back
// restored. An update.json that a confirm cannot remove confirms nothing: the next start rolls
// back whole.
TEST_F(UpdateKills, ARecordAStartCannotWriteIsSaidAndWrittenByTheNextStart) {
  const EndedChild ended;
  const uint32_t dead = ended.pid();
  const std::string not_recorded = "0.2.0 sürümü kuruldu, ancak bu kaydedilemedi; sonraki açılışta yeniden denenecek";
  struct Case {
    const char* name;
    std::function<void(Folder&)> scene;
    const char* record;
    const char* call;  // the start's first such call on the record fails
    std::string said;  // by that start, before ": {error}"; empty: nothing
    const char* next;  // what the next start says
  };
  const Case cases[] = {
      {"a first start", [](Folder& f) { f.applied(0, 0); }, "update.json", "rename", not_recorded, CONFIRMED},
      {"an apply that moved every file",
       [](Folder& f) {
         f.staged();
         (void)update::apply_staged_files(f.f, {f.files, {0, 2, 0}}, [&] {
           return fs::exists(f.f / "update.staging/velmora") || fs::exists(f.f / "update.staging/velmorun");
         });
         ASSERT_TRUE(fs::exists(f.f / "velmora.old") && fs::exists(f.f / "velmorun.old"));
       },
       "install.json", "rename", not_recorded, CONFIRMED},
      {"a roll-back's restored version",
       [dead](Folder& f) {
         f.put("velmora", f.old_velmora);
         f.put("velmorun", "#!/bin/sh\necho 0.1.0\n");
         f.record("0.2.0");
         ASSERT_TRUE(update::write_update_state({f.files, {0, 2, 0}, 1, dead, true, false}, f.f));
       },
       "install.json", "rename", "0.2.0 sürümü açılamadı; önceki sürüme dönüldü, ancak bu kaydedilemedi", NOTICE},
      {"a confirm", [](Folder& f) { f.applied(0, 0); }, "update.json", "unlink", "", NOTICE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Folder folder;
    ASSERT_NO_FATAL_FAILURE(c.scene(folder));
    const std::string record = (folder.f / c.record).string();
    const std::string call = c.call;
    // strace -P picks a call by its first path only: a rename by its order, checked in the log.
    std::vector<std::string> failure{"-e", "trace=" + call, "-e", "inject=" + call + ":error=EIO:when=1"};
    if (call != "rename") failure.insert(failure.begin(), {"-P", record});
    EXPECT_EQ(folder.start(strace_all(folder.trace, failure)), 0);
    EXPECT_NE(read_file(folder.trace).find("\"" + record + "\") = -1 EIO (Input/output error) (INJECTED)"), std::string::npos)
        << read_file(folder.trace);
    const std::string error = call + " " + record + ": Input/output error (os error 5)";
    EXPECT_EQ(folder.lines(), std::vector<std::string>{c.said.empty() ? "-" : c.said + ": " + error});
    const size_t before = folder.lines().size();
    folder.expect_settled_on_one_version();
    const auto after = folder.lines();
    EXPECT_NE(std::find(after.begin() + static_cast<ptrdiff_t>(before), after.end(), c.next), after.end());
  }
}

}  // namespace
