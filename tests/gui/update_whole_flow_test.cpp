// The whole self-update, from an installed suite to a confirmed restart, against the local HTTPS
// test server with the test key: the real setup installs the suite, this process runs the App's
// check, download and apply as the window would, and the restart runs the installed velmora
// stand-in (tests/gui/support), which takes the program's start-up steps without a window.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fmt/format.h>

#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include "gui/app/actions.h"
#include "gui/app/app.h"
#include "gui/app/update_flow.h"
#include "pump.h"
#include "support/temp_folder.h"
#include "sys/digest.h"
#include "update/install_record.h"
#include "update/state.h"
#include "update/support/test_server.h"
#include "update/support/testing.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::read_file;
using test_support::Route;
using update::UpdatePhase;

constexpr std::string_view DIES_MARKER = "VELMORA-STANDIN-DIES";
constexpr const char* STRACE = "/usr/bin/strace";

// Runs a program with these arguments and only these environment entries (and PATH), so no XDG
// folder of the machine's user is reached, and waits for it.
int run(const std::string& program, std::vector<std::string> args, std::vector<std::string> env) {
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  env.emplace_back("PATH=/usr/bin:/bin");
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

unsigned mode_of(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

class WholeFlow : public ::testing::Test {
 protected:
  WholeFlow() {
    update::testing::set_test_trust_file(test_support::run_certificate().certificate);
    fs::create_directories(home);
  }
  ~WholeFlow() override { update::testing::set_test_trust_file(std::nullopt); }

  // The real setup (stub and payload made by make_installer) installs version 0.1.0 for a user
  // whose home is in the temporary folder.
  void install() {
    const fs::path velmorun = root.path() / "velmorun";
    test_support::write_file(velmorun, "#!/bin/sh\necho 0.1.0\n");
    const std::string setup = (root.path() / "setup").string();
    ASSERT_EQ(run(MAKE_INSTALLER, {SETUP_STUB, setup, "0.1.0", std::string("velmora=") + VELMORA_STANDIN,
                                   "velmorun=" + velmorun.string()},
                  {}),
              0);
    ASSERT_EQ(run(setup, {"--silent", "--no-desktop"}, {"HOME=" + home.string()}), 0);
    ASSERT_EQ(update::read_install_record(folder), (update::InstallRecord{"0.1.0", {"velmora", "velmorun"}}));
    old_bytes = read_file(folder / "velmora");
    ASSERT_EQ(old_bytes, read_file(VELMORA_STANDIN));
  }

  // The signed manifest of a version whose only change is velmora, served with its file in small,
  // slow chunks so the download reports progress.
  void serve(const std::string& version, const std::string& bytes) {
    const std::string manifest = fmt::format(
        R"({{"version":"{}","notes":{{"en":"Faster analysis.","tr":"Daha hızlı analiz."}},)"
        R"("files":[{{"name":"velmora","url":"files/velmora","size":{},"sha256":"{}"}},)"
        R"({{"name":"velmorun","url":"files/velmorun","size":{},"sha256":"{}"}}]}})",
        version, bytes.size(), sys::hex_text(sys::sha256(bytes)), read_file(folder / "velmorun").size(),
        sys::hex_text(sys::sha256(read_file(folder / "velmorun"))));
    server.route("/rel/latest.json", Route{.body = manifest});
    server.route("/rel/latest.json.sig", Route{.body = update::testing::sign_with_test_key(manifest)});
    server.route("/rel/files/velmora", Route{.body = bytes, .chunk = bytes.size() / 20 + 1, .chunk_delay = 5ms});
  }

  App app_for_folder() {
    LaunchOptions options;
    options.program_folder = folder;
    const auto key = update::parse_hex_64(read_file(fs::path(VELMORA_TEST_KEYS) / "TEST-ONLY-update-public-key.hex"));
    options.update_source = update::detect_install_folder(
        update::UpdateSource{*update::parse_update_url(server.base() + "/rel/latest.json"), *key}, folder);
    auto app = App::from_options(options, waker.waker());
    EXPECT_TRUE(app);
    return std::move(*app);
  }

  // The automatic check at start-up, then a manual one when it offers nothing.
  void check(App& app) {
    ASSERT_TRUE(gui_test::pump(app, waker, [&] { return !std::holds_alternative<UpdatePhase::Checking>(app.update_phase.value); }));
  }

  // Update now, until the apply asks for the restart; the progress states (done, total) the
  // window would have painted. How many it sees depends on how the events fall between drains.
  std::vector<std::pair<uint64_t, uint64_t>> download_and_apply(App& app) {
    perform_action(app, {ActionCode::UpdateNow});
    EXPECT_TRUE(std::holds_alternative<UpdatePhase::Downloading>(app.update_phase.value));
    std::vector<std::pair<uint64_t, uint64_t>> seen;
    auto note = [&] {
      if (auto* d = std::get_if<UpdatePhase::Downloading>(&app.update_phase.value);
          d && (seen.empty() || seen.back() != std::pair{d->done, d->total}))
        seen.emplace_back(d->done, d->total);
    };
    note();
    EXPECT_TRUE(gui_test::pump(app, waker, [&] {
      note();
      return app.restart || std::holds_alternative<UpdatePhase::Failed>(app.update_phase.value);
    }, 120s));
    if (auto* failed = std::get_if<UpdatePhase::Failed>(&app.update_phase.value)) ADD_FAILURE() << failed->text;
    return seen;
  }

  // The restart and later starts: the installed velmora, as run() starts it again; waits for the
  // log to hold `lines` lines (a roll-back's restart is detached). With strace options, under
  // strace.
  std::vector<std::string> start_installed(size_t lines, std::vector<std::string> strace = {},
                                           std::vector<std::string> env = {}) {
    env.push_back("VELMORA_STANDIN_LOG=" + log.string());
    if (strace.empty()) {
      run((folder / "velmora").string(), {}, env);
    } else {
      strace.push_back((folder / "velmora").string());
      run(STRACE, strace, env);
    }
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    std::vector<std::string> got;
    for (;;) {
      got.clear();
      std::string text = read_file(log);
      for (size_t at = 0; (at = text.find('\n')) != std::string::npos; text.erase(0, at + 1)) {
        const std::string line = text.substr(0, at);
        got.push_back(line.substr(line.find(' ') + 1));  // without the process id
      }
      if (got.size() >= lines || std::chrono::steady_clock::now() > deadline) return got;
      std::this_thread::sleep_for(20ms);
    }
  }

  test_support::TempFolder root{"velmora-whole-update"};
  fs::path home = root.path() / "home";
  fs::path folder = home / ".local" / "share" / "velmora";
  fs::path log = root.path() / "starts.log";
  std::string old_bytes;
  test_support::TestServer server{test_support::TestServer::Mode::Https};
  gui_test::CountingWaker waker;
};

TEST_F(WholeFlow, CheckDownloadApplyRestartAndConfirm) {
  install();
  const std::string new_bytes = old_bytes + "new version 0.2.0";
  serve("0.2.0", new_bytes);

  App app = app_for_folder();
  check(app);
  ASSERT_TRUE(std::holds_alternative<UpdatePhase::Available>(app.update_phase.value));
  EXPECT_EQ(std::get<UpdatePhase::Available>(app.update_phase.value).manifest.notes_en, "Faster analysis.");
  ASSERT_TRUE(app.dialog && std::holds_alternative<dialog::Update>(*app.dialog)) << "the offer opens the dialog";
  // Progress only goes forward, against the size of what is fetched, and the download ends.
  const auto progress = download_and_apply(app);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.front(), (std::pair<uint64_t, uint64_t>{0, 0})) << "the download starts at nothing";
  for (size_t i = 1; i < progress.size(); ++i) {
    EXPECT_GE(progress[i].first, progress[i - 1].first) << "progress went back at state " << i;
    EXPECT_EQ(progress[i].second, new_bytes.size()) << "state " << i;
    EXPECT_LE(progress[i].first, progress[i].second) << "state " << i;
  }
  ASSERT_TRUE(app.restart);
  EXPECT_EQ(server.requests().back(), "/rel/files/velmora") << "only the changed program is fetched";

  // The restart: the new version's first start, confirmed after its first paint. The starts run
  // velmora's start-up code; only the window is left out.
  EXPECT_EQ(start_installed(1), std::vector<std::string>{"Program güncellendi: sürüm 0.2.0"});
  EXPECT_FALSE(fs::exists(folder / "update.json"));
  EXPECT_FALSE(fs::exists(folder / "velmora.old"));
  EXPECT_FALSE(fs::exists(folder / "update.staging"));
  EXPECT_TRUE(read_file(folder / "velmora") == new_bytes);
  EXPECT_EQ(mode_of(folder / "velmora"), 0755u);
  EXPECT_EQ(update::read_install_record(folder), (update::InstallRecord{"0.2.0", {"velmora", "velmorun"}}));
  // A later start has nothing to settle.
  EXPECT_EQ(start_installed(2).back(), "-");
}

TEST_F(WholeFlow, ANewVersionThatDiesAtStartIsRolledBackAndNotOfferedAgain) {
  install();
  const std::string dying = old_bytes + std::string(DIES_MARKER);
  serve("0.2.0", dying);

  {
    App app = app_for_folder();
    check(app);
    ASSERT_TRUE(std::holds_alternative<UpdatePhase::Available>(app.update_phase.value));
    download_and_apply(app);
    ASSERT_TRUE(app.restart);
  }
  // The restart dies before its window and writes nothing; the user starts the program again: the
  // new version rolls itself back and starts the restored one, which shows the notice once.
  EXPECT_EQ(start_installed(0), std::vector<std::string>{});
  EXPECT_EQ(start_installed(2), (std::vector<std::string>{"restart", "0.2.0 sürümü açılamadı; önceki sürüme dönüldü."}));
  EXPECT_TRUE(read_file(folder / "velmora") == old_bytes);
  EXPECT_EQ(mode_of(folder / "velmora"), 0755u);
  EXPECT_FALSE(fs::exists(folder / "velmora.failed"));
  EXPECT_FALSE(fs::exists(folder / "velmora.old"));
  EXPECT_EQ(update::read_install_record(folder)->version, "0.1.0");
  EXPECT_EQ(start_installed(3).back(), "-") << "the notice is shown once";

  // The automatic check no longer offers the version; asking for it does.
  App app = app_for_folder();
  check(app);
  EXPECT_TRUE(std::holds_alternative<UpdatePhase::Idle>(app.update_phase.value));
  EXPECT_FALSE(app.dialog);
  perform_action(app, {ActionCode::CheckForUpdates});
  check(app);
  EXPECT_TRUE(std::holds_alternative<UpdatePhase::Available>(app.update_phase.value));
}

// Which rename of the traced program (1 for its first) puts a file under the name `target`, in
// an strace log of renames; 0 when none does.
int rename_onto(const fs::path& trace, const fs::path& target) {
  std::istringstream lines(read_file(trace));
  int renames = 0;
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("rename(")) continue;
    ++renames;
    if (line.find(", \"" + target.string() + "\")") != std::string::npos) return renames;
  }
  return 0;
}

// The window's apply cannot rename install.json into place (EIO): every file is in place, but
// install.json does not list them. The apply keeps update.staging, and the start it restarts
// writes the record and confirms the update; the uninstall then removes all the update brought.
TEST_F(WholeFlow, AnApplyWhoseRecordCannotBeWrittenLeavesItToTheNextStart) {
  if (run(STRACE, {"-qq", "-o", "/dev/null", "/bin/true"}, {}) != 0) GTEST_SKIP() << "strace is missing or may not trace here";
  install();
  const fs::path download = root.path() / "download";
  const std::string new_bytes = old_bytes + "new version 0.2.0";
  test_support::write_file(download / "velmora", new_bytes);
  fs::permissions(download / "velmora", fs::perms(0755));  // as the download makes a program
  test_support::write_file(download / "docs/notes.txt", "added by 0.2.0");
  const std::vector<std::string> apply{"VELMORA_STANDIN_APPLY=0.2.0 " + download.string()};
  // The apply's rename of install.json, counted on a copy of the installation; strace follows
  // neither copy's restart.
  const fs::path copy = root.path() / "copy";
  const fs::path trace = root.path() / "trace.log";
  fs::copy(folder, copy, fs::copy_options::recursive);
  run(STRACE, {"-q", "-o", trace.string(), "-e", "trace=rename", (copy / "velmora").string()}, apply);
  const int n = rename_onto(trace, copy / "install.json");
  ASSERT_GT(n, 0) << read_file(trace);

  const auto lines = start_installed(2, {"-q", "-o", trace.string(), "-e", "trace=rename", "-e",
                                         "inject=rename:error=EIO:when=" + std::to_string(n)}, apply);
  EXPECT_NE(read_file(trace).find("\"" + (folder / "install.json").string() + "\") = -1 EIO (Input/output error) (INJECTED)"),
            std::string::npos)
      << read_file(trace);
  // The apply's window, then the new version's first start.
  EXPECT_EQ(lines, (std::vector<std::string>{"-", "Program güncellendi: sürüm 0.2.0"}));
  EXPECT_TRUE(read_file(folder / "velmora") == new_bytes);
  EXPECT_EQ(update::read_install_record(folder), (update::InstallRecord{"0.2.0", {"velmora", "velmorun", "docs/notes.txt"}}));
  EXPECT_FALSE(fs::exists(folder / "update.staging"));
  EXPECT_FALSE(fs::exists(folder / "update.json"));

  ASSERT_EQ(run((root.path() / "setup").string(), {"--silent", "--uninstall"}, {"HOME=" + home.string()}), 0);
  EXPECT_FALSE(fs::exists(folder)) << "the uninstall left files of the update";
}

}  // namespace
}  // namespace app
