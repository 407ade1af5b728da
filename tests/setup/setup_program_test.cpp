// The built installing setup run as a user would, with HOME and the XDG folders in a temporary
// folder and no display.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <unistd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "fixture.h"
#include "setup/payload.h"
#include "support/held.h"
#include "support/wait.h"
#include "sys/key_store.h"
#include "sys/process.h"

namespace {

using setup_test::mode_of;
using setup_test::tree;
using test_support::read_file;

struct Outcome {
  int exit_code;
  std::string out;
  std::string err;
};

struct Started {
  pid_t pid = -1;
  std::filesystem::path out, err;
};

// Starts the program with exactly these environment variables (and PATH), in `dir`; `tag` keeps
// the output files of programs that run side by side apart.
Started start(const std::string& program, const std::vector<std::string>& args, const std::vector<std::string>& env,
              const std::filesystem::path& dir, const std::string& tag = "") {
  std::vector<std::string> words = {program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  std::vector<std::string> vars = {"PATH=/usr/bin:/bin"};
  vars.insert(vars.end(), env.begin(), env.end());
  std::vector<char*> envp;
  for (auto& v : vars) envp.push_back(v.data());
  envp.push_back(nullptr);
  Started started{-1, dir / ("out" + tag + ".txt"), dir / ("err" + tag + ".txt")};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, started.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, started.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  if (posix_spawn(&started.pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) started.pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return started;
}

Outcome finish(const Started& started) {
  if (started.pid < 0) return {-1, "", "spawn failed"};
  int status = 0;
  while (waitpid(started.pid, &status, 0) < 0 && errno == EINTR) {
  }
  Outcome outcome{WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(started.out), read_file(started.err)};
  std::filesystem::remove(started.out);
  std::filesystem::remove(started.err);
  return outcome;
}

Outcome run(const std::string& program, const std::vector<std::string>& args, const std::vector<std::string>& env,
            const std::filesystem::path& dir) {
  return finish(start(program, args, env, dir));
}

// As finish, but a run that hangs is killed after the limit and reads as exit code -2.
Outcome finish_within(const Started& started, std::chrono::seconds limit) {
  if (started.pid < 0) return {-1, "", "spawn failed"};
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  pid_t done = 0;
  while ((done = waitpid(started.pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
    ::usleep(20000);
  if (done == 0) {
    ::kill(started.pid, SIGKILL);
    waitpid(started.pid, &status, 0);
    return {-2, "", "still running after " + std::to_string(limit.count()) + " s"};
  }
  Outcome outcome{WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(started.out), read_file(started.err)};
  std::filesystem::remove(started.out);
  std::filesystem::remove(started.err);
  return outcome;
}

// The payload's programs: the built ones without their debug information.
const std::string PAYLOAD = VELMORA_PAYLOAD_DIR;
const std::vector<std::pair<std::string, std::string>> SUITE = {
    {"velmora", PAYLOAD + "/velmora"},
    {"velmorun", PAYLOAD + "/velmorun"},
    {"engines/korvane-avx2", PAYLOAD + "/engines/korvane-avx2"},
    {"engines/korvane-base", PAYLOAD + "/engines/korvane-base"},
    {"velmora.png", VELMORA_ICON},
};

const std::vector<std::string> INSTALLED_TREE = {
    "engines/", "engines/korvane-avx2", "engines/korvane-base", "install.json", "uninstall",
    "velmora",  "velmora.png",          "velmorun"};

class SetupProgram : public testing::Test {
 protected:
  test_support::TempFolder root_{"setup-program"};
  std::filesystem::path work_ = root_.path() / "work";
  std::filesystem::path home_ = root_.path() / "home";
  std::filesystem::path dir_ = home_ / ".local" / "share" / "velmora";
  std::filesystem::path settings_ = home_ / ".config" / "velmora" / "settings.json";
  std::filesystem::path store_ = home_ / ".local" / "state" / "velmora" / "registry.json";
  std::vector<std::string> env_ = {"HOME=" + home_.string()};

  void SetUp() override { std::filesystem::create_directories(work_); }
  Outcome setup(const std::vector<std::string>& args, const std::string& program = VELMORA_INSTALLER) {
    return run(program, args, env_, work_);
  }
};

TEST_F(SetupProgram, SilentInstallUseAndUninstall) {
  auto installed = setup({"--silent"});
  ASSERT_EQ(installed.exit_code, 0) << installed.err;
  EXPECT_EQ(installed.err, "");
  EXPECT_EQ(tree(dir_), INSTALLED_TREE);
  for (const auto& [name, source] : SUITE) {
    EXPECT_TRUE(read_file(dir_ / name) == read_file(source)) << name;
    EXPECT_EQ(mode_of(dir_ / name), name == "velmora.png" ? 0644u : 0755u) << name;
  }
  EXPECT_TRUE(read_file(dir_ / "uninstall") == read_file(PAYLOAD + "/setup"));
  EXPECT_EQ(mode_of(dir_ / "uninstall"), 0755u);
  // Shipped without debug information.
  for (const std::string name : {"velmora", "velmorun", "engines/korvane-avx2", "engines/korvane-base", "uninstall"}) {
    auto sections = run("/usr/bin/readelf", {"-S", "-W", (dir_ / name).string()}, {}, work_);
    ASSERT_EQ(sections.exit_code, 0) << name;
    EXPECT_NE(sections.out.find(".text"), std::string::npos) << name;
    EXPECT_EQ(sections.out.find(".debug_"), std::string::npos) << name;
  }
  const std::string key = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\velmora";
  EXPECT_EQ(sys::read_key_text(store_, key, "InstallLocation"), dir_.string());
  EXPECT_EQ(sys::read_key_text(store_, key, "QuietUninstallString"),
            "\"" + (dir_ / "uninstall").string() + "\" --uninstall --silent");
  ASSERT_EQ(std::system("command -v desktop-file-validate >/dev/null 2>&1"), 0)
      << "desktop-file-validate is missing (scripts/setup-deps installs it)";
  for (const auto& entry : {home_ / ".local/share/applications/velmora.desktop", home_ / "Desktop/velmora.desktop"}) {
    EXPECT_EQ(mode_of(entry), 0755u) << entry;
    EXPECT_NE(read_file(entry).find("\nExec=\"" + (dir_ / "velmora").string() + "\"\n"), std::string::npos);
    EXPECT_NE(read_file(entry).find("\nActions=uninstall;\n\n[Desktop Action uninstall]\nName=Uninstall\n"
                                    "Name[tr]=Kaldır\nExec=\"" + (dir_ / "uninstall").string() + "\" --uninstall\n"),
              std::string::npos) << read_file(entry);
    EXPECT_EQ(run("/usr/bin/desktop-file-validate", {entry.string()}, {}, work_).exit_code, 0);
  }

  // The installed programs work: the icon draws, and velmorun plays its engines.
  auto icon = run((dir_ / "velmora").string(), {"--icon", (work_ / "icon.png").string()}, env_, work_);
  EXPECT_EQ(icon.exit_code, 0) << icon.err;
  EXPECT_TRUE(read_file(work_ / "icon.png").starts_with("\x89PNG"));
  auto match = run((dir_ / "velmorun").string(),
                   {"-engine", "cmd=" + (dir_ / "engines/korvane-avx2").string(), "name=avx2", "-engine",
                    "cmd=" + (dir_ / "engines/korvane-base").string(), "name=base", "-each", "nodes=2000",
                    "-games", "2", "-pgnout", (work_ / "m.pgn").string()},
                   env_, work_);
  EXPECT_EQ(match.exit_code, 0) << match.out << match.err;
  EXPECT_NE(match.out.find("Results of avx2 vs base"), std::string::npos) << match.out;

  // Again over the installation, without the desktop entry: nothing left behind.
  std::filesystem::remove(home_ / "Desktop/velmora.desktop");
  auto again = setup({"--silent", "--no-desktop"});
  ASSERT_EQ(again.exit_code, 0) << again.err;
  EXPECT_EQ(tree(dir_), INSTALLED_TREE);
  EXPECT_FALSE(std::filesystem::exists(home_ / "Desktop/velmora.desktop"));

  // The installed uninstaller removes everything but the settings, itself included.
  auto removed = run((dir_ / "uninstall").string(), {"--uninstall", "--silent"}, env_, work_);
  ASSERT_EQ(removed.exit_code, 0) << removed.err;
  EXPECT_EQ(removed.err, "");
  EXPECT_FALSE(std::filesystem::exists(dir_));
  EXPECT_FALSE(std::filesystem::exists(home_ / ".local/share/applications/velmora.desktop"));
  EXPECT_EQ(sys::read_key_text(store_, key, "InstallLocation"), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(store_.parent_path()));  // no empty key store left behind
  EXPECT_EQ(read_file(settings_), "{\n  \"language\": \"en\"\n}\n");

  // With --remove-settings the settings go too; the installation is found through the key.
  env_.push_back("LANG=tr_TR.UTF-8");
  std::filesystem::remove(settings_);
  ASSERT_EQ(setup({"--silent"}).exit_code, 0);
  EXPECT_EQ(read_file(settings_), "{\n  \"language\": \"tr\"\n}\n");
  auto purged = setup({"--uninstall", "--silent", "--remove-settings"});
  ASSERT_EQ(purged.exit_code, 0) << purged.err;
  EXPECT_FALSE(std::filesystem::exists(dir_));
  EXPECT_FALSE(std::filesystem::exists(settings_.parent_path()));
}

TEST_F(SetupProgram, DamagedInstallerWritesNothing) {
  const std::string bytes = read_file(VELMORA_INSTALLER);
  const auto offset = setup::find_payload(bytes);
  ASSERT_TRUE(offset);
  const auto damaged = work_ / "setup";
  // A flipped byte in the payload, or in the program (its last byte, in the section headers,
  // which the running program never reads), which would be installed as the uninstaller.
  for (const size_t at : {*offset + 4096, *offset - 1}) {
    std::string flipped = bytes;
    flipped[at] ^= 0x01;
    setup_test::put_file(damaged, flipped);
    std::filesystem::permissions(damaged, std::filesystem::perms(0755));
    auto out = setup({"--silent", "--dir", (root_.path() / "target").string()}, damaged.string());
    EXPECT_EQ(out.exit_code, 1) << at;
    EXPECT_EQ(out.err, "setup: the installer file is damaged; download it again\n") << at;
    EXPECT_FALSE(std::filesystem::exists(home_));
    EXPECT_FALSE(std::filesystem::exists(root_.path() / "target"));
  }
  // The uninstall road neither hashes nor reads the payload.
  EXPECT_EQ(setup({"--silent", "--uninstall"}, damaged.string()).err, "setup: no installation was found\n");
}

TEST_F(SetupProgram, CommandLineTextsAndExitCodes) {
  struct Case {
    std::vector<std::string> args;
    std::string program;
    int exit_code;
    std::string err;
  };
  const std::string stub = SETUP_STUB;
  const Case cases[] = {
      {{"--silent", "install"}, VELMORA_INSTALLER, 1, "setup: unknown option 'install'\n"},
      {{"--lang", "TR", "--silent"}, VELMORA_INSTALLER, 1, "setup: --lang: unknown language 'TR'\n"},
      {{"--silent", "--dir"}, VELMORA_INSTALLER, 1, "setup: --dir: missing value\n"},
      {{"--silent", "--dir", "rel"}, VELMORA_INSTALLER, 1, "setup: rel is not a full folder path\n"},
      {{"--silent", "--dir", "/"}, VELMORA_INSTALLER, 1, "setup: / is not a full folder path\n"},
      {{"--silent"}, stub, 1, "setup: no installation was found\n"},
      {{"--silent", "--uninstall", "--dir", "/nowhere"}, VELMORA_INSTALLER, 1, "setup: no installation was found\n"},
      {{"--render", "/nowhere/p.png", "--silent"}, VELMORA_INSTALLER, 1,
       "setup: /nowhere/p.png: error while writing to output stream\n"},
      {{"--render", "p.png", "-x"}, stub, 1, "setup: --render: unknown page '-x'\n"},
      // No display here, so the error box has nowhere to go: standard error alone.
      {{}, VELMORA_INSTALLER, 1, "setup: gtk_init_check: cannot open display\n"},
  };
  for (const Case& c : cases) {
    auto out = setup(c.args, c.program);
    EXPECT_EQ(out.exit_code, c.exit_code) << c.err;
    EXPECT_EQ(out.err, c.err);
  }
  EXPECT_FALSE(std::filesystem::exists(home_));
}

// Every page in both modes and languages, without a display and without touching the system.
TEST_F(SetupProgram, RendersEveryPageWithoutADisplay) {
  for (const std::string lang : {"tr", "en"})
    for (const std::string mode : {"install", "uninstall"})
      for (const std::string page : {"ask", "done", "failed"}) {
        const auto png = work_ / (lang + "-" + mode + "-" + page + ".png");
        std::vector<std::string> args = {"--lang", lang, "--dir", "/home/ada/.local/share/velmora", "--render",
                                         png.string(), page};
        if (mode == "uninstall") args.push_back("--uninstall");
        for (const std::string program : {VELMORA_INSTALLER, SETUP_STUB}) {
          auto out = setup(args, program);
          ASSERT_EQ(out.exit_code, 0) << png << out.err;
          EXPECT_EQ(out.err, "");
          const std::string bytes = read_file(png);
          ASSERT_GT(bytes.size(), 24u);
          EXPECT_TRUE(bytes.starts_with("\x89PNG\r\n\x1a\n"));
          // The IHDR's width and height, big-endian: 560 × 340.
          EXPECT_EQ(bytes.substr(16, 8), std::string("\0\0\x02\x30\0\0\x01\x54", 8)) << png;
        }
      }
  EXPECT_FALSE(std::filesystem::exists(home_));
  EXPECT_FALSE(std::filesystem::exists("/home/ada/.local/share/velmora"));
}

TEST_F(SetupProgram, SandboxNeverReachesTheRealInstallation) {
  ASSERT_EQ(setup({"--silent"}).exit_code, 0);
  const auto box = root_.path() / "box";
  const auto boxed = root_.path() / "boxed";
  env_.push_back("VELMORA_SETUP_SANDBOX=" + box.string());
  auto installed = setup({"--silent", "--dir", boxed.string()});
  ASSERT_EQ(installed.exit_code, 0) << installed.err;
  EXPECT_EQ(tree(box), (std::vector<std::string>{"desktop/", "desktop/velmora.desktop", "registry.json",
                                                  "registry.json.lock", "settings/", "settings/settings.json",
                                                  "start-menu/", "start-menu/velmora.desktop"}));
  auto removed = setup({"--silent", "--uninstall", "--remove-settings"});
  ASSERT_EQ(removed.exit_code, 0) << removed.err;
  EXPECT_FALSE(std::filesystem::exists(boxed));
  EXPECT_FALSE(std::filesystem::exists(box / "settings"));
  EXPECT_EQ(tree(dir_), INSTALLED_TREE);  // the user's own installation is untouched
  EXPECT_TRUE(std::filesystem::exists(settings_));
  EXPECT_EQ(setup({"--silent", "--uninstall"}).err, "setup: no installation was found\n");

  env_.back() = "VELMORA_SETUP_SANDBOX=";
  EXPECT_EQ(setup({"--silent", "--uninstall"}).err, "setup: VELMORA_SETUP_SANDBOX is set but empty\n");
}

// What one folder holds after runs that may have raced: the whole installation with its menu
// entry and key, or nothing of it.
void expect_whole_or_gone(const std::filesystem::path& dir, const std::filesystem::path& home,
                          const std::filesystem::path& store) {
  const std::string key = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\velmora";
  const auto entry = home / ".local/share/applications/velmora.desktop";
  if (std::filesystem::exists(dir / "install.json")) {
    EXPECT_EQ(tree(dir), INSTALLED_TREE);
    for (const auto& [name, source] : SUITE) EXPECT_TRUE(read_file(dir / name) == read_file(source)) << name;
    EXPECT_EQ(sys::read_key_text(store, key, "InstallLocation"), dir.string());
    EXPECT_TRUE(std::filesystem::exists(entry));
  } else {
    EXPECT_FALSE(std::filesystem::exists(dir)) << testing::PrintToString(tree(dir));
    EXPECT_EQ(sys::read_key_text(store, key, "InstallLocation"), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(entry));
  }
}

// Two setups on one folder at once take turns: each ends whole, the second either after the first
// or, when the first holds the folder too long, with a clear error and nothing touched.
TEST_F(SetupProgram, RunsOnOneFolderTakeTurns) {
  const std::string busy = "setup: another setup is installing or uninstalling in " + dir_.string() +
                           "; try again when it has finished\n";
  auto expect_done_or_busy = [&](const Outcome& out) {
    EXPECT_TRUE(out.exit_code == 0 ? out.err.empty() : out.exit_code == 1 && out.err == busy) << out.err;
  };
  for (int round = 0; round < 6; ++round) {
    // Three setups at once; every third round one of them uninstalls the installation the round
    // begins with.
    const bool uninstall = round % 3 == 2;
    if (uninstall) {
      ASSERT_EQ(setup({"--silent"}).exit_code, 0);
    }
    std::vector<std::pair<Started, bool>> runs;  // and whether it installs
    for (const std::string tag : {"a", "b", "c"}) {
      std::vector<std::string> args = {"--silent"};
      const bool installs = !uninstall || tag != "c";
      if (!installs) args.push_back("--uninstall");
      runs.emplace_back(start(VELMORA_INSTALLER, args, env_, work_, tag), installs);
    }
    int installed = 0;
    for (const auto& [started, installs] : runs) {
      const Outcome out = finish(started);
      expect_done_or_busy(out);
      installed += out.exit_code == 0 && installs;
    }
    expect_whole_or_gone(dir_, home_, store_);
    if (!uninstall) {
      EXPECT_GT(installed, 0);
      EXPECT_TRUE(std::filesystem::exists(dir_ / "velmora")) << "round " << round;
    }
    if (testing::Test::HasFailure()) break;
  }

  // A folder held past the wait: the run gives up and touches nothing.
  ASSERT_EQ(setup({"--silent"}).exit_code, 0);
  sys::Fd held(::open((dir_ / "install.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
  ASSERT_EQ(::flock(held.get(), LOCK_EX), 0);
  const auto before = tree(home_);
  const std::string record = read_file(dir_ / "install.json");
  for (const auto& args : {std::vector<std::string>{"--silent"}, std::vector<std::string>{"--silent", "--uninstall"}}) {
    auto refused = setup(args);
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(refused.err, busy);
  }
  EXPECT_EQ(tree(home_), before);
  EXPECT_EQ(read_file(dir_ / "install.json"), record);
}

// Files that cannot be removed keep the installation whole in the system's eyes: the uninstall
// names the first one, fails, and keeps the record, the menu entries and the key, so a later
// uninstall still finds it.
TEST_F(SetupProgram, AnUninstallThatCannotRemoveItsFilesSaysSoAndStaysFindable) {
  ASSERT_EQ(setup({"--silent"}).exit_code, 0);
  const auto before = tree(home_);
  const std::string store = read_file(store_);
  for (const auto& folder : {dir_, dir_ / "engines"}) std::filesystem::permissions(folder, std::filesystem::perms(0555));
  // Root writes into read-only folders: the run goes without that power, as a user's would.
  const bool root = ::geteuid() == 0;
  std::vector<std::string> args = {"--silent", "--uninstall"};
  if (root) args.insert(args.begin(), {"--bounding-set=-dac_override,-fowner", VELMORA_INSTALLER});
  auto refused = run(root ? "/usr/bin/setpriv" : VELMORA_INSTALLER, args, env_, work_);
  for (const auto& folder : {dir_, dir_ / "engines"}) std::filesystem::permissions(folder, std::filesystem::perms(0755));
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.err, "setup: " + (dir_ / "velmora").string() + ": Permission denied (os error 13)\n");
  EXPECT_EQ(tree(home_), before);
  EXPECT_EQ(read_file(store_), store);

  auto removed = setup({"--silent", "--uninstall"});
  EXPECT_EQ(removed.exit_code, 0) << removed.err;
  EXPECT_FALSE(std::filesystem::exists(dir_));
  EXPECT_FALSE(std::filesystem::exists(store_.parent_path()));
}

const std::string KEY = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\velmora";

// Root writes into read-only folders: such a run goes without that power, as a user's would.
Outcome run_as_user(const std::string& program, std::vector<std::string> args, const std::vector<std::string>& env,
                    const std::filesystem::path& dir) {
  if (::geteuid() != 0) return run(program, args, env, dir);
  args.insert(args.begin(), {"--bounding-set=-dac_override,-fowner", program});
  return run("/usr/bin/setpriv", args, env, dir);
}

// strace is there and may trace here (a container may forbid ptrace).
bool can_trace() { return run("/usr/bin/strace", {"-qq", "-o", "/dev/null", "/bin/true"}, {}, "/").exit_code == 0; }

// LeakSanitizer cannot work under ptrace and fails a traced sanitizer build's exit; nothing else changes.
constexpr const char* TRACED_ASAN = "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1";

// The words that run a program under strace, acting (`inject=` action) on the given calls only
// where they touch `path`.
std::vector<std::string> traced(const std::filesystem::path& path, const std::string& calls, const std::string& action,
                                const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::string> words = {"-qq", "-o", "/dev/null", "-f", "-E", TRACED_ASAN, "-P", path.string(),
                                    "-e", "trace=" + calls, "-e", "inject=" + calls + ":" + action, program};
  words.insert(words.end(), args.begin(), args.end());
  return words;
}

class TwoFolders : public SetupProgram {
 protected:
  std::filesystem::path a_ = root_.path() / "apps" / "a";
  std::filesystem::path b_ = root_.path() / "apps" / "b";
  std::filesystem::path menu_ = home_ / ".local/share/applications/velmora.desktop";
  std::filesystem::path desktop_ = home_ / "Desktop/velmora.desktop";

  Outcome install(const std::filesystem::path& dir) { return setup({"--silent", "--dir", dir.string()}); }
  Outcome uninstall(const std::filesystem::path& dir) {
    return run((dir / "uninstall").string(), {"--uninstall", "--silent"}, env_, work_);
  }
  // The key and both entries name the folder.
  void expect_registered(const std::filesystem::path& dir) {
    EXPECT_EQ(sys::read_key_text(store_, KEY, "InstallLocation"), dir.string());
    for (const auto& entry : {menu_, desktop_})
      EXPECT_NE(read_file(entry).find("\nExec=\"" + (dir / "velmora").string() + "\"\n"), std::string::npos) << entry;
  }
  // Nothing of any installation is left outside the settings.
  void expect_nothing_left() {
    for (const auto& path : {a_, b_, menu_, desktop_, store_.parent_path()})
      EXPECT_FALSE(std::filesystem::exists(path)) << path;
  }
};

// Both folders are installed, then uninstalled in either order: each uninstall takes only the key
// and entries that name its own folder, and the other installation is still found and removed.
TEST_F(TwoFolders, EachUninstallTakesOnlyItsOwnRegistration) {
  for (const bool later_first : {false, true}) {
    SCOPED_TRACE(later_first ? "the later one removed first" : "the earlier one removed first");
    ASSERT_EQ(install(a_).exit_code, 0);
    ASSERT_EQ(install(b_).exit_code, 0);
    expect_registered(b_);
    const auto first = uninstall(later_first ? b_ : a_);
    ASSERT_EQ(first.exit_code, 0) << first.err;
    EXPECT_EQ(tree(later_first ? a_ : b_), INSTALLED_TREE);
    if (later_first) {
      for (const auto& gone : {menu_, desktop_, store_}) EXPECT_FALSE(std::filesystem::exists(gone)) << gone;
      const auto second = uninstall(a_);
      EXPECT_EQ(second.exit_code, 0) << second.err;
    } else {
      expect_registered(b_);
      const auto second = setup({"--uninstall", "--silent"});  // found through its key
      EXPECT_EQ(second.exit_code, 0) << second.err;
    }
    expect_nothing_left();
  }
}

// An install of one folder races the uninstall of another; each is held in turn just before it
// takes the key store's lock while the other runs whole. The new installation keeps its key and
// both its entries.
TEST_F(TwoFolders, AnInstallRacingAnotherFoldersUninstallKeepsItsRegistration) {
  if (!can_trace()) GTEST_SKIP() << "strace is missing or may not trace here";
  const std::string lock = store_.string() + ".lock";
  const std::string hold = "delay_enter=2500000";
  for (const bool hold_uninstall : {true, false}) {
    SCOPED_TRACE(hold_uninstall ? "the uninstall held" : "the install held");
    ASSERT_EQ(install(b_).exit_code, 0);
    const std::vector<std::string> install_a = {VELMORA_INSTALLER, "--silent", "--dir", a_.string()};
    const std::vector<std::string> uninstall_b = {(b_ / "uninstall").string(), "--uninstall", "--silent"};
    const auto& held = hold_uninstall ? uninstall_b : install_a;
    const Started started = start("/usr/bin/strace",
                                  traced(lock, "openat", hold, held[0], {held.begin() + 1, held.end()}), env_, work_,
                                  "held");
    // The held run has done its files and now waits at the lock.
    const auto reached = hold_uninstall ? b_ / "velmora" : a_ / "install.json";
    ASSERT_TRUE(test_support::wait_until([&] { return std::filesystem::exists(reached) != hold_uninstall; }));
    const auto& other = hold_uninstall ? install_a : uninstall_b;
    const Outcome ran = run(other[0], {other.begin() + 1, other.end()}, env_, work_);
    EXPECT_EQ(ran.exit_code, 0) << ran.err;
    const Outcome waited = finish(started);
    EXPECT_EQ(waited.exit_code, 0) << waited.err;
    EXPECT_FALSE(std::filesystem::exists(b_));
    EXPECT_EQ(tree(a_), INSTALLED_TREE);
    expect_registered(a_);
    ASSERT_EQ(uninstall(a_).exit_code, 0);
    expect_nothing_left();
    if (testing::Test::HasFailure()) break;
  }
}

// An uninstall killed at any step after its program files leaves what still names the folder
// findable: the next run a user would make (through the key, the folder's own uninstaller, or the
// folder named) finishes the job.
TEST_F(TwoFolders, AnUninstallKilledBeforeItsEndIsFinishedByTheNextRun) {
  if (!can_trace()) GTEST_SKIP() << "strace is missing or may not trace here";
  for (const auto& target : {menu_, store_, a_ / "uninstall", a_ / "install.json"}) {
    SCOPED_TRACE("killed removing " + target.string());
    ASSERT_EQ(install(a_).exit_code, 0);
    const auto killed = run("/usr/bin/strace",
                            traced(target, "unlink,unlinkat,rename", "signal=KILL", (a_ / "uninstall").string(),
                                   {"--uninstall", "--silent"}),
                            env_, work_);
    EXPECT_EQ(killed.exit_code, -1) << killed.err;
    const bool keyed = sys::read_key_text(store_, KEY, "InstallLocation").has_value();
    if (keyed || std::filesystem::exists(menu_) || std::filesystem::exists(desktop_)) {
      EXPECT_TRUE(std::filesystem::exists(a_ / "install.json"));
    }
    const Outcome next = keyed ? setup({"--uninstall", "--silent"})
                         : std::filesystem::exists(a_ / "uninstall")
                             ? uninstall(a_)
                             : setup({"--uninstall", "--silent", "--dir", a_.string()});
    EXPECT_EQ(next.exit_code, 0) << next.err;
    expect_nothing_left();
    if (testing::Test::HasFailure()) break;
  }
}

// One thing of the installation cannot go (without the powers that override permissions): a
// program file, a menu entry, or the key. The uninstall stops there, says what stays and fails;
// the uninstaller, the record and what comes after stay, so the entries' Uninstall action can run
// it again once the cause is gone.
TEST_F(TwoFolders, AnUninstallStopsAtWhatCannotGoAndRunsAgain) {
  struct Case {
    std::filesystem::path locked;
    std::string err;
    std::vector<std::string> left;
    bool entries_left;
  };
  const std::string denied = ": Permission denied (os error 13)\n";
  const Case cases[] = {
      {a_ / "engines", "setup: " + (a_ / "engines/korvane-avx2").string() + denied,
       {"engines/", "engines/korvane-avx2", "engines/korvane-base", "install.json", "uninstall", "velmora.png"},
       true},
      {menu_.parent_path(), "setup: shortcut: " + menu_.string() + denied, {"install.json", "uninstall"}, true},
      {store_.parent_path(), "setup: registry: unlink " + store_.string() + denied, {"install.json", "uninstall"},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locked);
    ASSERT_EQ(install(a_).exit_code, 0);
    std::filesystem::permissions(c.locked, std::filesystem::perms(0555));
    const auto failed = run_as_user((a_ / "uninstall").string(), {"--uninstall", "--silent"}, env_, work_);
    std::filesystem::permissions(c.locked, std::filesystem::perms(0755));
    EXPECT_EQ(failed.exit_code, 1);
    EXPECT_EQ(failed.err, c.err);
    EXPECT_EQ(tree(a_), c.left);
    EXPECT_EQ(sys::read_key_text(store_, KEY, "InstallLocation"), a_.string());
    for (const auto& entry : {menu_, desktop_}) EXPECT_EQ(std::filesystem::exists(entry), c.entries_left) << entry;
    const auto again = uninstall(a_);
    EXPECT_EQ(again.exit_code, 0) << again.err;
    expect_nothing_left();
  }
}

// An install that fails at a file operation (a full disk, a lock file the disk refuses) leaves no
// part of a file behind; a first install takes back everything it wrote, the folders it made
// included, also those a ".." or a link in the folder's path led it to make, and nothing that was
// there before; one over an installation keeps that installation whole.
TEST_F(TwoFolders, AnInstallThatFailsAtAFileLeavesNoPartOfIt) {
  if (!can_trace()) GTEST_SKIP() << "strace is missing or may not trace here";
  const auto apps = root_.path() / "apps";
  const auto folder = apps / "new" / "velmora";
  struct Case {
    bool over_an_installation;
    std::filesystem::path given, traced;
    std::string calls, action, err;
    std::vector<std::string> there_before;  // below apps: "name/" a folder, "name" a link to "target/"
  };
  const Case cases[] = {
      {false, folder, folder / "engines/korvane-base.new", "write", "error=ENOSPC",
       (folder / "engines/korvane-base").string() + ": No space left on device (os error 28)"},
      {false, folder, folder / "install.lock", "openat", "error=EIO",
       (folder / "install.lock").string() + ": Input/output error (os error 5)"},
      {true, folder, folder / "velmora.new", "write", "error=ENOSPC",
       (folder / "velmora").string() + ": No space left on device (os error 28)"},
      {false, apps / "x/../y", apps / "y/install.lock", "openat", "error=EIO",
       (apps / "y/install.lock").string() + ": Input/output error (os error 5)"},
      {false, apps / "x/../y", apps / "y/engines/korvane-base.new", "write", "error=ENOSPC",
       (apps / "y/engines/korvane-base").string() + ": No space left on device (os error 28)", {"x/"}},
      {false, apps / "link/x/../y", apps / "target/y/velmora.new", "write", "error=ENOSPC",
       (apps / "target/y/velmora").string() + ": No space left on device (os error 28)", {"link", "target/"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given.string() + ": " + c.err);
    for (const std::string& name : c.there_before) {
      std::filesystem::create_directories(apps);
      if (name.ends_with('/'))
        std::filesystem::create_directory(apps / name);
      else
        std::filesystem::create_directory_symlink("target", apps / name);
    }
    if (c.over_an_installation) {
      ASSERT_EQ(install(c.given).exit_code, 0);
    }
    const auto failed = run(
        "/usr/bin/strace",
        traced(c.traced, c.calls, c.action, VELMORA_INSTALLER, {"--silent", "--dir", c.given.string()}), env_, work_);
    EXPECT_EQ(failed.exit_code, 1);
    EXPECT_EQ(failed.err, "setup: " + c.err + "\n");
    if (c.over_an_installation) {
      EXPECT_EQ(tree(c.given), INSTALLED_TREE);
      ASSERT_EQ(uninstall(c.given).exit_code, 0);
      std::filesystem::remove_all(apps);
      std::filesystem::remove_all(home_);
    }
    EXPECT_EQ(tree(apps), c.there_before);
    EXPECT_EQ(std::filesystem::exists(apps), !c.there_before.empty());
    EXPECT_FALSE(std::filesystem::exists(home_));
    std::filesystem::remove_all(apps);
  }
}

// The menu entry, the desktop entry and the key are shared by every installation. A first install of
// another folder that fails, before them or while it writes them, leaves them exactly as they were.
TEST_F(TwoFolders, AFailedFirstInstallLeavesAnotherInstallationsRegistration) {
  ASSERT_EQ(install(b_).exit_code, 0);
  const std::string menu = read_file(menu_), desktop = read_file(desktop_), store = read_file(store_);
  const auto settings = home_ / ".config/velmora";
  std::filesystem::remove(settings / "settings.json");
  // The first settings cannot be written.
  std::filesystem::permissions(settings, std::filesystem::perms(0555));
  auto failed = run_as_user(VELMORA_INSTALLER, {"--silent", "--dir", a_.string()}, env_, work_);
  std::filesystem::permissions(settings, std::filesystem::perms(0755));
  EXPECT_EQ(failed.exit_code, 1);
  EXPECT_TRUE(failed.err.starts_with("setup: open " + (settings / "settings.json.tmp").string())) << failed.err;
  auto expect_as_before = [&] {
    EXPECT_EQ(read_file(menu_), menu);
    EXPECT_EQ(read_file(desktop_), desktop);
    EXPECT_EQ(read_file(store_), store);
    EXPECT_FALSE(std::filesystem::exists(a_));
    EXPECT_EQ(tree(b_), INSTALLED_TREE);
  };
  expect_as_before();
  // The desktop entry fails after both entries were written.
  if (can_trace()) {
    failed = run("/usr/bin/strace",
                 traced(desktop_, "chmod", "error=EIO", VELMORA_INSTALLER, {"--silent", "--dir", a_.string()}), env_,
                 work_);
    EXPECT_EQ(failed.exit_code, 1);
    EXPECT_EQ(failed.err, "setup: shortcut: chmod " + desktop_.string() + ": Input/output error (os error 5)\n");
    expect_as_before();
  }
  ASSERT_EQ(uninstall(b_).exit_code, 0);
  expect_nothing_left();
}

// A key store or an entry that is no small regular file (a FIFO, a link to /dev/zero) fails an
// install or an uninstall at once, with its name, instead of holding the key store's lock for ever
// or reading without end; a first install that fails so takes back what it wrote, an uninstall
// stays findable. A key store whose lock another setup keeps is given up after a wait.
TEST_F(TwoFolders, ASpecialKeyStoreOrEntryOrAHeldStoreFailsAtOnce) {
  using namespace std::chrono_literals;
  ASSERT_EQ(install(b_).exit_code, 0);
  const std::string store = read_file(store_);
  const std::string menu = read_file(menu_);
  struct Case {
    std::filesystem::path special;
    bool fifo;  // else a link to /dev/zero
    std::string err;
  };
  const Case cases[] = {
      {store_, true, "setup: registry: " + store_.string() + ": not a regular file\n"},
      {menu_, false, "setup: shortcut: " + menu_.string() + ": not a regular file\n"},
  };
  // Each run must end instead of hanging; a sanitizer build on a busy machine takes its time to.
  constexpr auto LIMIT = 120s;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.special.string() + (c.fifo ? " as a FIFO" : " as a link to /dev/zero"));
    std::filesystem::remove(c.special);
    if (c.fifo) {
      ASSERT_EQ(::mkfifo(c.special.c_str(), 0644), 0);
    } else {
      std::filesystem::create_symlink("/dev/zero", c.special);
    }
    const auto installed = finish_within(start(VELMORA_INSTALLER, {"--silent", "--dir", a_.string()}, env_, work_), LIMIT);
    EXPECT_EQ(installed.exit_code, 1);
    EXPECT_EQ(installed.err, c.err);
    EXPECT_FALSE(std::filesystem::exists(a_));
    const auto removed = finish_within(start((b_ / "uninstall").string(), {"--uninstall", "--silent"}, env_, work_), LIMIT);
    EXPECT_EQ(removed.exit_code, 1);
    EXPECT_EQ(removed.err, c.err);
    EXPECT_TRUE(std::filesystem::exists(b_ / "install.json"));
    std::filesystem::remove(c.special);
    setup_test::put_file(store_, store);
    setup_test::put_file(menu_, menu);
    if (testing::Test::HasFailure()) break;
  }

  sys::Fd held(::open((store_.string() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
  ASSERT_EQ(::flock(held.get(), LOCK_EX), 0);
  const auto waited = finish_within(start(VELMORA_INSTALLER, {"--silent", "--dir", a_.string()}, env_, work_), LIMIT);
  EXPECT_EQ(waited.exit_code, 1);
  EXPECT_EQ(waited.err, "setup: registry: another setup is changing " + store_.string() +
                            "; try again when it has finished\n");
  EXPECT_FALSE(std::filesystem::exists(a_));
  EXPECT_EQ(read_file(store_), store);
}

// Whether a running process was started with this word among its arguments.
bool a_process_names(const std::string& word) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string cmdline = read_file(entry.path() / "cmdline");
    if (cmdline.find('\0' + word + '\0') != std::string::npos) return true;
  }
  return false;
}

// The uninstall leaves its folder to the delayed removal (the folder above refuses it at once);
// a reinstall into the folder meanwhile, held where it reads the old record (its files and
// uninstaller written, its record not yet), keeps its uninstaller.
TEST_F(TwoFolders, TheDelayedRemovalWaitsForAnInstallIntoItsFolder) {
  if (!can_trace()) GTEST_SKIP() << "strace is missing or may not trace here";
  ASSERT_EQ(install(a_).exit_code, 0);
  std::filesystem::permissions(a_.parent_path(), std::filesystem::perms(0555));
  const auto removed = run_as_user((a_ / "uninstall").string(), {"--uninstall", "--silent"}, env_, work_);
  EXPECT_EQ(removed.exit_code, 0) << removed.err;
  EXPECT_EQ(tree(a_), std::vector<std::string>{});
  const auto again = run("/usr/bin/strace",
                         traced(a_ / "install.json", "openat", "delay_enter=3000000", VELMORA_INSTALLER,
                                {"--silent", "--dir", a_.string()}),
                         env_, work_);
  std::filesystem::permissions(a_.parent_path(), std::filesystem::perms(0755));
  EXPECT_EQ(again.exit_code, 0) << again.err;
  // The delayed removal ends once it has its turn at the lock; a busy machine may take a while.
  test_support::wait_until([&] { return !a_process_names((a_ / "uninstall").string()); }, std::chrono::seconds(60));
  EXPECT_EQ(tree(a_), INSTALLED_TREE);
  expect_registered(a_);
}

// An install into the folder replaces the uninstaller's file while it starts (held at its
// start, before it reads where it runs from): it still reads itself, through the running
// program, and uninstalls.
TEST_F(TwoFolders, AnUninstallerWhoseFileWasReplacedStillRuns) {
  if (!can_trace()) GTEST_SKIP() << "strace is missing or may not trace here";
  ASSERT_EQ(install(a_).exit_code, 0);
  const Started held = start("/usr/bin/strace",
                             {"-qq", "-o", "/dev/null", "-E", TRACED_ASAN, "-e", "trace=readlink", "-e", "inject=readlink:delay_enter=1500000",
                              (a_ / "uninstall").string(), "--uninstall", "--silent"},
                             env_, work_, "held");
  ASSERT_TRUE(test_support::wait_until([&] { return test_support::child_at_syscall(held.pid, SYS_readlink); }));
  std::filesystem::copy_file(a_ / "uninstall", work_ / "uninstall.new");
  std::filesystem::rename(work_ / "uninstall.new", a_ / "uninstall");
  const Outcome out = finish(held);
  EXPECT_EQ(out.exit_code, 0) << out.err;
  EXPECT_EQ(out.err, "");
  expect_nothing_left();
}

// An installer cut short anywhere after its program is a damaged installer, never the bare
// uninstaller it would otherwise look like; the bare uninstaller itself still uninstalls.
TEST_F(SetupProgram, ACutInstallerIsDamagedNotAnUninstaller) {
  ASSERT_EQ(setup({"--silent"}).exit_code, 0);
  const auto before = tree(home_);
  const std::string bytes = read_file(VELMORA_INSTALLER);
  const auto offset = setup::find_payload(bytes);
  ASSERT_TRUE(offset);
  const auto cut = work_ / "setup";
  for (const size_t size : {*offset + 1, *offset + 4096, (*offset + bytes.size()) / 2, bytes.size() - 17,
                            bytes.size() - 1, *offset - 1, *offset - 4096}) {
    setup_test::put_file(cut, bytes.substr(0, size));
    std::filesystem::permissions(cut, std::filesystem::perms(0755));
    auto out = setup({"--silent"}, cut.string());
    EXPECT_EQ(out.exit_code, 1) << size;
    EXPECT_EQ(out.err, "setup: the installer file is damaged; download it again\n") << size;
  }
  EXPECT_EQ(tree(home_), before);
  const auto bare = work_ / "uninstall";
  setup_test::put_file(bare, bytes.substr(0, *offset));
  std::filesystem::permissions(bare, std::filesystem::perms(0755));
  auto removed = setup({"--silent"}, bare.string());
  EXPECT_EQ(removed.exit_code, 0) << removed.err;
  EXPECT_FALSE(std::filesystem::exists(dir_));
}

// Run through the dynamic loader (as from a folder that may not run programs), /proc/self/exe names
// the loader: the installer still installs, the installed uninstaller still uninstalls, and a name
// that is not the running program is refused, never taken for a bare uninstaller.
TEST_F(SetupProgram, ThroughTheDynamicLoaderAnInstallerNeverUninstalls) {
  const std::string loader = "/lib64/ld-linux-x86-64.so.2";
  ASSERT_TRUE(std::filesystem::exists(loader));
  ASSERT_EQ(setup({"--silent"}).exit_code, 0);
  const auto installed = run(loader, {VELMORA_INSTALLER, "--silent"}, env_, work_);
  EXPECT_EQ(installed.exit_code, 0) << installed.err;
  EXPECT_EQ(installed.err, "");
  EXPECT_EQ(tree(dir_), INSTALLED_TREE);
  EXPECT_EQ(sys::read_key_text(store_, KEY, "InstallLocation"), dir_.string());
  // The loader passes on the name it is given: another program's is refused.
  const auto refused = run(loader, {"--argv0", "/bin/true", VELMORA_INSTALLER, "--silent"}, env_, work_);
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.err, "setup: '/bin/true' is not this program's file; start the program directly, not through the "
                         "dynamic loader\n");
  EXPECT_EQ(tree(dir_), INSTALLED_TREE);
  const auto removed = run(loader, {(dir_ / "uninstall").string(), "--uninstall", "--silent"}, env_, work_);
  EXPECT_EQ(removed.exit_code, 0) << removed.err;
  EXPECT_FALSE(std::filesystem::exists(dir_));
  EXPECT_FALSE(std::filesystem::exists(store_));
}

// A settings folder that cannot go with --remove-settings fails the uninstall with the file's name;
// the installation stays findable, and the run made again once the cause is gone finishes.
TEST_F(SetupProgram, SettingsThatCannotGoFailTheUninstallWhichRunsAgain) {
  ASSERT_EQ(setup({"--silent"}).exit_code, 0);
  const auto locked = settings_.parent_path() / "locked";
  setup_test::put_file(locked / "mine.txt", "mine");
  std::filesystem::permissions(locked, std::filesystem::perms(0555));
  const auto failed = run_as_user(VELMORA_INSTALLER, {"--silent", "--uninstall", "--remove-settings"}, env_, work_);
  std::filesystem::permissions(locked, std::filesystem::perms(0755));
  EXPECT_EQ(failed.exit_code, 1);
  EXPECT_EQ(failed.err, "setup: " + (locked / "mine.txt").string() + ": Permission denied (os error 13)\n");
  EXPECT_TRUE(std::filesystem::exists(dir_ / "install.json"));
  EXPECT_TRUE(std::filesystem::exists(dir_ / "uninstall"));
  const auto again = setup({"--silent", "--uninstall", "--remove-settings"});
  EXPECT_EQ(again.exit_code, 0) << again.err;
  EXPECT_FALSE(std::filesystem::exists(dir_));
  EXPECT_FALSE(std::filesystem::exists(settings_.parent_path()));
}

// A folder name no menu entry can hold is refused before anything is written.
TEST_F(SetupProgram, AFolderNoEntryCanHoldIsRefusedFirst) {
  // The name as it is written to disk, and as the error shows it (bytes that are not UTF-8 as U+FFFD).
  const std::pair<std::string, std::string> names[] = {{"a\tb", "a\tb"}, {"a\nb", "a\nb"}, {"a\xFF" "b", "a\uFFFD" "b"}};
  for (const auto& [name, shown] : names) {
    const auto folder = root_.path() / name / "velmora";
    auto out = setup({"--silent", "--dir", folder.string()});
    EXPECT_EQ(out.exit_code, 1);
    EXPECT_EQ(out.err, "setup: shortcut: " + (root_.path() / shown / "velmora/velmora").string() +
                           ": a desktop entry cannot hold this path\n");
    EXPECT_FALSE(std::filesystem::exists(root_.path() / name));
  }
  EXPECT_FALSE(std::filesystem::exists(home_));
}

}  // namespace

namespace {

TEST(MakeInstaller, RefusesUnsafeAndRepeatedNamesAndStubsWithPayloads) {
  test_support::TempFolder root("make-installer");
  const auto dir = root.path();
  setup_test::put_file(dir / "stub", "STUB");
  setup_test::put_file(dir / "a", "file a");
  const std::string stub = (dir / "stub").string(), out = (dir / "out").string(), a = "=" + (dir / "a").string();
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{stub, out, "1", "x" + a, "x" + a}, "make_installer: 'x' is named twice\n"},
      {{stub, out, "1", "update.json" + a}, "make_installer: 'update.json' is not a safe file name\n"},
      {{stub, out, "1", "x"}, "make_installer: 'x' is not NAME=FILE\n"},
      {{VELMORA_INSTALLER, out, "1"}, std::string("make_installer: ") + VELMORA_INSTALLER + " already carries a payload\n"},
  };
  for (const Case& c : cases) {
    auto result = run(MAKE_INSTALLER, c.args, {}, dir);
    EXPECT_EQ(result.exit_code, 1) << c.err;
    EXPECT_EQ(result.err, c.err);
    EXPECT_FALSE(std::filesystem::exists(out));
  }
  ASSERT_EQ(run(MAKE_INSTALLER, {stub, out, "1.2.3", "x" + a, "e/y" + a}, {}, dir).exit_code, 0);
  EXPECT_EQ(mode_of(out), 0755u);
  const std::string bytes = read_file(out);
  auto payload = setup::read_payload(bytes, *setup::find_payload(bytes));
  ASSERT_TRUE(payload);
  EXPECT_EQ(payload->version, "1.2.3");
  ASSERT_EQ(payload->entries.size(), 2u);
  EXPECT_EQ(payload->entries[1].name, "e/y");
  EXPECT_EQ(payload->entries[1].data, "file a");
}

}  // namespace
