#include "update/state.h"
#include "update/install_record.h"
#include "sys/file_lock.h"

#include "support/temp_folder.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <thread>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <future>

namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::TempFolder;
using test_support::write_file;
using update::PendingCode;
using update::UpdateState;

TEST(UpdateStateFile, WritesTheFixedLayoutAndReadsItBack) {
  TempFolder folder("update-state-write");
  const UpdateState state{{"velmora", "engines/korvane-avx2"}, {1, 2, 3}, 1, 4242, false, true};
  ASSERT_TRUE(update::write_update_state(state, folder.path()));
  EXPECT_EQ(read_file(folder.path() / "update.json"),
            "{\n  \"version\": \"1.2.3\",\n  \"files\": [\n    \"velmora\",\n    \"engines/korvane-avx2\"\n  ],\n"
            "  \"attempts\": 1,\n  \"pid\": 4242,\n  \"rolled_back\": false,\n  \"notified\": true\n}\n");
  EXPECT_EQ(update::read_update_state(folder.path()), state);
  // The files the update added come last, and only when there are any.
  UpdateState added = state;
  added.added = {"engines/korvane-avx2"};
  ASSERT_TRUE(update::write_update_state(added, folder.path()));
  EXPECT_TRUE(read_file(folder.path() / "update.json").ends_with(
      "  \"notified\": true,\n  \"added\": [\n    \"engines/korvane-avx2\"\n  ]\n}\n"));
  EXPECT_EQ(update::read_update_state(folder.path()), added);
  // No temporary file is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
}

TEST(UpdateStateFile, ReadsLenientlyButOnlyAnObjectWithFilesAndAVersion) {
  TempFolder folder("update-state-read");
  struct Case {
    const char* text;
    std::optional<UpdateState> expected;
  };
  const Case cases[] = {
      {"", std::nullopt},
      {"[]", std::nullopt},
      {R"({"version":"1.2","files":[]})", std::nullopt},
      {R"({"version":1,"files":[]})", std::nullopt},
      {R"({"version":"1.2.3"})", std::nullopt},
      {R"({"version":"1.2.3","files":{}})", std::nullopt},
      {R"({"version":"1.2.3","files":[]} x)", std::nullopt},
      {"{\"version\":\"1.2.3\",\"files\":[\"\xff\"]}", std::nullopt},
      {R"( {"version":"1.2.3","files":["a",7,"x/../b","update.json","b","a"],"attempts":-3,"pid":1e12,
          "rolled_back":true,"notified":"yes"} )",
       UpdateState{{"a", "b", "a"}, {1, 2, 3}, 0, 4294967295u, true, false}},
      {R"({"version":"1.2.3","files":[],"attempts":1.9,"pid":"7","version":"9.9.9"})",
       UpdateState{{}, {1, 2, 3}, 1, 0, false, false}},
  };
  for (const Case& c : cases) {
    write_file(folder.path() / "update.json", c.text);
    EXPECT_EQ(update::read_update_state(folder.path()), c.expected) << c.text;
  }
  fs::remove(folder.path() / "update.json");
  EXPECT_EQ(update::read_update_state(folder.path()), std::nullopt);
}

// Both files name a few files: one of many megabytes is read as none, not into memory whole.
TEST(UpdateStateFile, AStateOrRecordFileOfMoreThanAMebibyteIsNone) {
  TempFolder folder("update-state-large");
  const std::string text = R"({"version":"1.2.3","files":["velmora"]})";  // a state and a record
  for (const size_t size : {size_t{1} << 20, (size_t{1} << 20) + 1}) {
    const bool fits = size <= (size_t{1} << 20);
    for (const char* name : {"update.json", "install.json"})
      write_file(folder.path() / name, text + std::string(size - text.size(), ' '));
    EXPECT_EQ(update::read_update_state(folder.path()).has_value(), fits) << size;
    EXPECT_EQ(update::read_install_record(folder.path()).has_value(), fits) << size;
  }
}

TEST(InstallFolder, OnlyAnInstalledCopyKeepsItsUpdateSource) {
  TempFolder folder("update-install-folder");
  const update::UpdateSource source{*update::parse_update_url("https://h/latest.json"), {}};
  EXPECT_FALSE(update::detect_install_folder(source, folder.path()));
  fs::create_directory(folder.path() / "install.json");
  EXPECT_FALSE(update::detect_install_folder(source, folder.path())) << "a folder named install.json";
  fs::remove(folder.path() / "install.json");
  write_file(folder.path() / "install.json", "{}");
  EXPECT_TRUE(update::detect_install_folder(source, folder.path()));
  EXPECT_FALSE(update::detect_install_folder(std::nullopt, folder.path()));
  EXPECT_FALSE(update::detect_install_folder(source, std::nullopt));
}

TEST(InstallFolder, InstallVersionChangesOnlyTheVersion) {
  TempFolder folder("update-install-version");
  const fs::path record = folder.path() / "install.json";
  write_file(record, "{\"version\":\"0.2.0\",\"files\":[\"velmora\",\"engines/korvane-base\"],\"extra\":true}");
  ASSERT_TRUE(update::set_install_version(folder.path(), {0, 1, 0}));
  EXPECT_EQ(read_file(record),
            "{\n  \"version\": \"0.1.0\",\n  \"files\": [\n    \"velmora\",\n    \"engines/korvane-base\"\n  ]\n}\n");
  for (const char* text : {"not json", "{\"files\":[]}", "{\"version\":\"0.2.0\"}"}) {
    write_file(record, text);
    ASSERT_TRUE(update::set_install_version(folder.path(), {0, 1, 0}));
    EXPECT_EQ(read_file(record), text) << "a file that is no install record stays as it is";
  }
}

// The roll-back within one process: the recorded first start is this process itself.
TEST(Settling, RollsBackRestoresOldCopiesAndSetsNewFilesAside) {
  TempFolder folder("update-rollback");
  const fs::path f = folder.path();
  write_file(f / "velmora", "new program");
  write_file(f / "velmora.old", "old program");
  write_file(f / "engines/added", "added by the update");
  // Neither replaced nor added: no ".old" copy means it is the old file already.
  write_file(f / "velmorun", "old runner");
  write_file(f / "install.json", "{\"version\":\"0.2.0\",\"files\":[\"velmora\"]}");
  const auto pid = static_cast<uint32_t>(::getpid());
  UpdateState applied{{"velmora", "engines/added", "velmorun"}, {0, 2, 0}};
  applied.added = {"engines/added"};
  ASSERT_TRUE(update::write_update_state(applied, f));

  EXPECT_EQ(update::settle_pending_update(f, pid).code, PendingCode::FirstStart);
  const auto rolled = update::settle_pending_update(f, pid);
  EXPECT_EQ(rolled.code, PendingCode::RolledBack);
  EXPECT_EQ(rolled.version, (update::Version{0, 2, 0}));
  EXPECT_EQ(read_file(f / "velmora"), "old program");
  EXPECT_EQ(read_file(f / "velmora.failed"), "new program");
  EXPECT_FALSE(fs::exists(f / "velmora.old"));
  EXPECT_FALSE(fs::exists(f / "engines/added"));
  EXPECT_EQ(read_file(f / "engines/added.failed"), "added by the update");
  EXPECT_EQ(read_file(f / "velmorun"), "old runner") << "a file with no old copy is not set aside unless it was added";
  EXPECT_FALSE(fs::exists(f / "velmorun.failed"));

  // A start that shows no window (no display) can tell nobody: it leaves the notice alone.
  EXPECT_EQ(update::settle_pending_update(f, pid, {.shows_window = false}).code, PendingCode::None);
  EXPECT_FALSE(fs::exists(f / "velmora.failed"));
  EXPECT_FALSE(fs::exists(f / "engines/added.failed"));
  EXPECT_NE(read_file(f / "install.json").find("\"version\": \"0.1.0\""), std::string::npos)
      << "install.json names the program that runs after the roll-back";
  EXPECT_FALSE(update::read_update_state(f)->notified);

  const auto notice = update::settle_pending_update(f, pid);
  EXPECT_EQ(notice.code, PendingCode::RollbackNotice);
  EXPECT_EQ(update::rollback_notice_text(notice.version, true),
            "0.2.0 could not start; the previous version was restored.");
  EXPECT_EQ(update::rollback_notice_text(notice.version, false), "0.2.0 sürümü açılamadı; önceki sürüme dönüldü.");
  EXPECT_FALSE(update::read_update_state(f)->notified) << "given only once a window has shown it";
  // While the window that shows it runs (this process), another start leaves the notice to it.
  EXPECT_EQ(update::settle_pending_update(f, 1).code, PendingCode::None);
  update::notice_shown(f, 1);
  EXPECT_FALSE(update::read_update_state(f)->notified) << "only the start that shows the notice marks it";
  update::notice_shown(f, pid);
  EXPECT_TRUE(update::read_update_state(f)->notified);

  write_file(f / "velmora.failed", "left over");
  EXPECT_EQ(update::settle_pending_update(f, pid).code, PendingCode::None);
  EXPECT_FALSE(fs::exists(f / "velmora.failed"));
  EXPECT_FALSE(update::confirm_update(f, pid)) << "a rolled-back update is never confirmed";
}

// A roll-back that cannot put a file back says so, records nothing and is tried again: by the
// start it restarts only once, then by every later start.
TEST(Settling, ARollBackThatCannotPutAFileBackSaysSoAndIsTriedAgain) {
  TempFolder folder("update-rollback-blocked");
  const fs::path f = folder.path();
  write_file(f / "velmora", "new program");
  // A folder where the old copy should be cannot come back in place of the program.
  fs::create_directories(f / "velmora.old" / "inside");
  const auto pid = static_cast<uint32_t>(::getpid());
  const UpdateState state{{"velmora"}, {0, 2, 0}, 1, pid};
  ASSERT_TRUE(update::write_update_state(state, f));
  const auto first = update::settle_pending_update(f, pid);
  EXPECT_EQ(first.code, PendingCode::RolledBack) << "the start restarts once";
  EXPECT_EQ(read_file(f / "velmora"), "new program");
  EXPECT_EQ(update::read_update_state(f), state) << "no roll-back is recorded";
  const auto again = update::settle_pending_update(f, pid, {.restart_mark = first.mark});
  EXPECT_EQ(again.code, PendingCode::None) << "the restarted start opens the program in place";
  ASSERT_TRUE(again.problem);
  EXPECT_EQ(update::settle_problem_text(*again.problem, true),
            "0.2.0 could not start, and the previous version could not be restored: velmora.old: not a regular file");
  EXPECT_EQ(update::settle_problem_text(*again.problem, false),
            "0.2.0 sürümü açılamadı ve önceki sürüme dönülemedi: velmora.old: not a regular file");

  fs::remove_all(f / "velmora.old");
  write_file(f / "velmora.old", "old program");
  EXPECT_EQ(update::settle_pending_update(f, pid).code, PendingCode::RolledBack);
  EXPECT_EQ(read_file(f / "velmora"), "old program");
  EXPECT_TRUE(update::read_update_state(f)->rolled_back);
}

// The program, install.json and install.lock are never new files of an update: a state that lists
// one as added is damaged, and no roll-back sets it aside (the folder would lose it).
TEST(Settling, AStateThatListsTheProgramOrTheInstallFilesAsAddedIsDamaged) {
  for (const char* name : {"velmora", "install.json", "install.lock"}) {
    SCOPED_TRACE(name);
    TempFolder folder("update-added-own");
    const fs::path f = folder.path();
    write_file(f / "velmora", "program");
    write_file(f / "install.json", "{\"version\":\"0.2.0\",\"files\":[\"velmora\"]}");
    write_file(f / "install.lock", "");
    const auto pid = static_cast<uint32_t>(::getpid());
    UpdateState state{{name}, {0, 2, 0}, 1, pid};  // its first start died: a roll-back is due
    state.added = {name};
    ASSERT_TRUE(update::write_update_state(state, f));
    EXPECT_FALSE(update::read_update_state(f));
    EXPECT_EQ(update::settle_pending_update(f, pid).code, PendingCode::None);
    if (std::string(name) != "install.lock") {  // the lock's holder removes that one
      EXPECT_TRUE(fs::exists(f / name));
    }
    EXPECT_FALSE(fs::exists(f / (std::string(name) + ".failed")));
    EXPECT_EQ(read_file(f / "velmora"), "program");
  }
}

// Another program that holds install.lock (a hung setup) holds a start only so long: it says on
// standard error what it waits for, then opens without settling, and a later start settles.
TEST(Settling, AStartWaitsForTheFolderOnlySoLong) {
  TempFolder folder("update-lock-wait");
  const fs::path f = folder.path();
  ASSERT_TRUE(update::write_update_state({{"velmora"}, {0, 2, 0}}, f));
  const auto state = update::read_update_state(f);
  auto held = sys::FileLock::take(f / "install.lock", false, std::nullopt);
  ASSERT_TRUE(held && *held);
  std::vector<std::string> told;
  update::StartSelf self{.lock_wait = {std::chrono::milliseconds(100), std::chrono::milliseconds(500),
                                       [&told](const std::string& text) { told.push_back(text); }}};
  auto settled = std::async(std::launch::async, [&] { return update::settle_pending_update(f, 1, self); });
  const bool in_time = settled.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  held->reset();  // lets a start that waits for good go on, so that the test ends
  ASSERT_TRUE(in_time) << "the start waits for the lock without bound";
  const auto pending = settled.get();
  EXPECT_EQ(told, std::vector<std::string>{"update: waiting for another program to release " + (f / "install.lock").string()});
  EXPECT_EQ(pending.code, PendingCode::None);
  ASSERT_TRUE(pending.problem);
  EXPECT_EQ(update::settle_problem_text(*pending.problem, true),
            "The pending update was left for a later start: another program holds " + (f / "install.lock").string());
  EXPECT_EQ(update::settle_problem_text(*pending.problem, false),
            "Bekleyen güncelleme sonraki bir açılışa bırakıldı: " + (f / "install.lock").string() +
                " başka bir program tarafından kullanılıyor");
  EXPECT_EQ(update::read_update_state(f), state) << "nothing settled";
  EXPECT_EQ(update::settle_pending_update(f, 1, self).code, PendingCode::FirstStart);
  EXPECT_EQ(told.size(), 1u);
}

// A FIFO under a state file's name would hold every start in its open for good.
TEST(Settling, AStateFileThatIsNoRegularFileIsRefusedWithItsPath) {
  for (const char* name : {"update.json", "install.json"}) {
    SCOPED_TRACE(name);
    TempFolder folder("update-fifo");
    const fs::path f = folder.path();
    if (std::string(name) != "update.json") {
      ASSERT_TRUE(update::write_update_state({{"velmora"}, {0, 2, 0}, 1, 1}, f));
    }
    ASSERT_EQ(::mkfifo((f / name).c_str(), 0644), 0);
    auto settled = std::async(std::launch::async, [&] { return update::settle_pending_update(f, 1); });
    if (settled.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      // Lets the stalled open go on, so that the test ends.
      ::close(::open((f / name).c_str(), O_WRONLY | O_NONBLOCK));
      ADD_FAILURE() << "the start waits on the FIFO";
    }
    const auto pending = settled.get();
    EXPECT_EQ(pending.code, PendingCode::None);
    ASSERT_TRUE(pending.problem);
    EXPECT_EQ(update::settle_problem_text(*pending.problem, true), (f / name).string() + ": not a regular file");
    EXPECT_FALSE(update::read_install_record(f));
  }
}

// A staging folder without update.json is a download whose apply never began: a start removes
// it, unless a program of the folder runs and may be downloading into it.
TEST(Settling, AStagingFolderWithoutStateGoesUnlessAProgramOfTheFolderRuns) {
  TempFolder folder("update-staging-left");
  const fs::path f = folder.path();
  write_file(f / "update.staging/velmora", "a whole download");
  fs::copy_file("/bin/sleep", f / "sleep");
  const pid_t running = ::fork();
  if (running == 0) {
    ::execl((f / "sleep").c_str(), "sleep", "30", nullptr);
    ::_exit(127);
  }
  ASSERT_TRUE(test_support::wait_until([&] {
    std::error_code error;
    return fs::read_symlink("/proc/" + std::to_string(running) + "/exe", error) == f / "sleep";
  }));
  EXPECT_EQ(update::settle_pending_update(f, 1).code, PendingCode::None);
  EXPECT_TRUE(fs::exists(f / "update.staging/velmora")) << "a running program may be downloading";
  ::kill(running, SIGKILL);
  ::waitpid(running, nullptr, 0);
  EXPECT_EQ(update::settle_pending_update(f, 1).code, PendingCode::None);
  EXPECT_FALSE(fs::exists(f / "update.staging"));
  EXPECT_FALSE(fs::exists(f / "install.lock"));
}

TEST(Settling, NothingPendingWritesNothing) {
  TempFolder folder("update-nothing");
  EXPECT_EQ(update::settle_pending_update(folder.path(), 1).code, PendingCode::None);
  EXPECT_TRUE(fs::is_empty(folder.path()));
  EXPECT_FALSE(update::confirm_update(folder.path(), 1));
}

// A death while install.json or update.json was written leaves its temporary file; a start
// removes it unless its writer still runs, and leaves every other name alone.
TEST(Settling, RemovesTheTemporaryFilesOfDeadWriters) {
  TempFolder folder("update-leftovers");
  const fs::path f = folder.path();
  const std::string own = std::to_string(::getpid());
  for (const std::string& name : std::vector<std::string>{"update.json.tmp2147483647", "install.json.tmp2147483647",
                                                           "install.json.tmp" + own,
                                                           "update.json.tmp", "update.json.tmp12x", "install.json.tmp+5",
                                                           "velmora.tmp2147483647"})
    write_file(f / name, "{");
  EXPECT_EQ(update::settle_pending_update(f, 1).code, PendingCode::None);
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(f)) left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  std::vector<std::string> kept{"install.json.tmp" + own, "install.json.tmp+5", "update.json.tmp", "update.json.tmp12x",
                                "velmora.tmp2147483647"};
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(left, kept);
}

TEST(Settling, StatusTextsOfAConfirmedUpdate) {
  EXPECT_EQ(update::confirmed_update_text({0, 2, 0}, true), "The program was updated to version 0.2.0");
  EXPECT_EQ(update::confirmed_update_text({0, 2, 0}, false), "Program güncellendi: sürüm 0.2.0");
}

}  // namespace
