// setup's window on a private X server, used as a person would: it opens at its size, Escape
// closes it, an install through it matches the silent install, "Start the program" starts the
// installed program in its own session from the install folder, a failed install shows its page,
// and the installed uninstaller's window removes everything.
#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include <gio/gdesktopappinfo.h>

#include "fixture.h"
#include "support/display.h"

namespace {

using namespace std::chrono_literals;
using setup_test::tree;
using test_support::eventually;
using test_support::read_file;
using test_support::XServer;

const std::string TITLE = "Brackwyn Chess";

// A program that notes where it was started, its pid and its session id, then ends.
const std::string RECORDING_PROGRAM =
    "#!/bin/sh\necho \"$(pwd) $$ $(cut -d' ' -f6 /proc/$$/stat)\" > \"$HOME/started.txt\"\n";

class SetupWindow : public testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    server_ = test_support::shared_x_server(why);
    if (!server_) FAIL() << why;
    setup_test::put_file(root_.path() / "velmora", RECORDING_PROGRAM);
    setup_test::put_file(root_.path() / "velmorun", "#!/bin/sh\nexit 0\n");
    const std::string root = root_.path().string();
    const std::string command = std::string(MAKE_INSTALLER) + " " + SETUP_STUB + " " + installer_.string() +
                                " 0.1.0 velmora=" + root + "/velmora velmorun=" + root + "/velmorun >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  void TearDown() override { test_support::stop_process(setup_); }

  // Starts the program under the X server with its own HOME; returns its window.
  std::string open(const std::vector<std::string>& args, const std::string& program = {}) {
    std::vector<std::string> argv = {program.empty() ? installer_.string() : program};
    argv.insert(argv.end(), args.begin(), args.end());
    setup_ = test_support::spawn_process(argv, server_->env({"HOME=" + home_.string(), "LANG=C.UTF-8"}), {}, err_);
    return server_->wait_for_window(TITLE, 30s).value_or("");
  }
  std::optional<int> ended(std::chrono::milliseconds limit = 20s) {
    auto code = test_support::wait_process(setup_, limit);
    if (code) setup_ = -1;
    return code;
  }
  void shot(const std::string& window, const std::string& name) const {
    if (auto folder = test_support::screenshot_folder()) server_->screenshot(window, *folder / (name + ".png"));
  }
  // Clicks the middle of a bottom button: 0 the left of two, 1 the right one (or the only one).
  void click_button(const std::string& window, int index) const {
    server_->click(window, index == 0 ? 226 + 75 : 386 + 75, 282 + 17);
  }
  // Whether the install into the folder has ended within the limit: the key store is the last
  // thing it writes (after the files, the record, the settings and the entries), and the folder's
  // lock file goes after it.
  bool installed(const std::filesystem::path& dir) const {
    return eventually([&] {
      return std::filesystem::exists(home_ / ".local/state/velmora/registry.json") &&
             !std::filesystem::exists(dir / "install.lock");
    }, 60s, 50ms);
  }

  XServer* server_ = nullptr;
  test_support::TempFolder root_{"setup-window"};
  std::filesystem::path installer_ = root_.path() / "setup";
  std::filesystem::path home_ = root_.path() / "home";
  std::filesystem::path err_ = root_.path() / "err.txt";
  pid_t setup_ = -1;
};

TEST_F(SetupWindow, OpensAtItsSizeAndEscapeClosesIt) {
  const std::string window = open({"--dir", (root_.path() / "target").string(), "--lang", "tr"});
  ASSERT_FALSE(window.empty()) << read_file(err_);
  const auto geometry = server_->geometry(window);
  EXPECT_EQ(geometry.width, 560);
  EXPECT_EQ(geometry.height, 340);
  shot(window, "setup-window-ask-tr");
  server_->key(window, "Escape");
  EXPECT_EQ(ended(), 0) << read_file(err_);
  EXPECT_EQ(read_file(err_), "");
  EXPECT_FALSE(std::filesystem::exists(root_.path() / "target"));
}

// At GTK scale 2 the page is painted in device pixels at twice the size, and clicks are read in
// the same pixels: the language toggle at its doubled place switches the language.
TEST_F(SetupWindow, ScaleTwoDoublesThePageAndItsClickAreas) {
  setup_ = test_support::spawn_process({installer_.string(), "--dir", (root_.path() / "target").string(), "--lang", "en"},
                                       server_->env({"HOME=" + home_.string(), "GDK_SCALE=2"}), {}, err_);
  const auto window = server_->wait_for_window(TITLE, 30s);
  ASSERT_TRUE(window) << read_file(err_);
  const auto geometry = server_->geometry(*window);
  EXPECT_EQ(geometry.width, 1120);
  EXPECT_EQ(geometry.height, 680);
  server_->click(*window, 2 * 488, 2 * 38);
  std::this_thread::sleep_for(300ms);
  shot(*window, "setup-window-scale-2");
  server_->key(*window, "Escape");
  EXPECT_EQ(ended(), 0) << read_file(err_);
}

TEST_F(SetupWindow, InstallMatchesTheSilentInstallAndStartsTheProgram) {
  const auto silent_home = root_.path() / "silent-home";
  const auto silent_dir = root_.path() / "silent" / "velmora";
  const auto silent = test_support::spawn_process({installer_.string(), "--silent", "--dir", silent_dir.string()},
                                                  {"PATH=/usr/bin:/bin", "HOME=" + silent_home.string()});
  ASSERT_EQ(test_support::wait_process(silent, 60s), 0);

  const auto dir = root_.path() / "windowed" / "velmora";
  const std::string window = open({"--dir", dir.string()});
  ASSERT_FALSE(window.empty()) << read_file(err_);
  // The desktop checkbox off and on again by clicks, then the language toggle, then Install.
  server_->click(window, 40, 188);
  server_->click(window, 40, 188);
  server_->click(window, 488, 38);
  shot(window, "setup-window-ask-toggled");
  click_button(window, 1);
  ASSERT_TRUE(installed(dir)) << read_file(err_);
  shot(window, "setup-window-done");

  EXPECT_EQ(tree(dir), tree(silent_dir));
  EXPECT_EQ(read_file(dir / "install.json"), read_file(silent_dir / "install.json"));
  EXPECT_EQ(read_file(dir / "velmora"), read_file(silent_dir / "velmora"));
  EXPECT_EQ(tree(home_ / ".local/share/applications"), tree(silent_home / ".local/share/applications"));
  EXPECT_EQ(tree(home_ / "Desktop"), tree(silent_home / "Desktop"));
  // The language was switched to Turkish before the install, so the first settings say so.
  EXPECT_EQ(read_file(home_ / ".config/velmora/settings.json"), "{\n  \"language\": \"tr\"\n}\n");

  // Enter on the Done page is "Start the program": started from the install folder, in a session
  // of its own, and the installer closes.
  server_->key(window, "Return");
  EXPECT_EQ(ended(), 0) << read_file(err_);
  std::string started;
  EXPECT_TRUE(eventually([&] { return !(started = read_file(home_ / "started.txt")).empty(); }, 30s, 50ms))
      << "the program did not start";
  std::istringstream words(started);
  std::string folder, pid, session;
  words >> folder >> pid >> session;
  EXPECT_EQ(folder, dir.string());
  EXPECT_EQ(pid, session) << "not the leader of its own session";
}

TEST_F(SetupWindow, ChangeChoosesTheFolderInTheFolderDialog) {
  const auto games = root_.path() / "Games";
  std::filesystem::create_directories(games);
  const std::string window = open({"--dir", (root_.path() / "first" / "velmora").string(), "--lang", "en"});
  ASSERT_FALSE(window.empty()) << read_file(err_);
  server_->click(window, 426 + 55, 126 + 16);
  auto dialog = server_->wait_for_window("Choose the folder to install the program into", 20s);
  ASSERT_TRUE(dialog) << "no folder dialog";
  server_->key(*dialog, "ctrl+l");
  std::this_thread::sleep_for(300ms);  // the location entry opens first
  server_->type(*dialog, games.string());
  ASSERT_TRUE(server_->accept_file_dialog(*dialog));
  std::this_thread::sleep_for(300ms);
  shot(window, "setup-window-folder-chosen");
  server_->key(window, "Return");  // install into <Games>/velmora
  EXPECT_TRUE(installed(games / "velmora")) << read_file(err_);
  EXPECT_TRUE(std::filesystem::exists(games / "velmora" / "velmora"));
  EXPECT_FALSE(std::filesystem::exists(root_.path() / "first"));
  server_->key(window, "Escape");
  EXPECT_FALSE(std::filesystem::exists(home_ / "started.txt"));
  EXPECT_EQ(ended(), 0) << read_file(err_);
}

TEST_F(SetupWindow, AFailedInstallShowsItsPageAndStillEndsWithZero) {
  const std::string window = open({"--dir", "/proc/velmora", "--lang", "en"});
  ASSERT_FALSE(window.empty()) << read_file(err_);
  server_->key(window, "KP_Enter");
  std::this_thread::sleep_for(500ms);
  shot(window, "setup-window-failed");
  click_button(window, 1);  // Close, the only button
  EXPECT_EQ(ended(), 0) << read_file(err_);
  EXPECT_EQ(read_file(err_), "");
}

TEST_F(SetupWindow, TheInstalledUninstallerRemovesEverything) {
  const auto dir = root_.path() / "apps" / "velmora";
  const auto installed = test_support::spawn_process({installer_.string(), "--silent", "--dir", dir.string()},
                                                     {"PATH=/usr/bin:/bin", "HOME=" + home_.string()});
  ASSERT_EQ(test_support::wait_process(installed, 60s), 0);
  ASSERT_TRUE(std::filesystem::exists(dir / "uninstall"));

  const std::string window = open({"--lang", "en", "--remove-settings"}, (dir / "uninstall").string());
  ASSERT_FALSE(window.empty()) << read_file(err_);
  shot(window, "setup-window-uninstall-ask");
  server_->key(window, "Return");
  for (int i = 0; i < 100 && std::filesystem::exists(dir / "velmora"); ++i) std::this_thread::sleep_for(50ms);
  std::this_thread::sleep_for(300ms);
  shot(window, "setup-window-uninstall-done");
  server_->key(window, "Return");  // Close
  EXPECT_EQ(ended(), 0) << read_file(err_);
  for (int i = 0; i < 100 && std::filesystem::exists(dir); ++i) std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(std::filesystem::exists(dir));
  EXPECT_FALSE(std::filesystem::exists(home_ / ".config/velmora"));
}

// The menu entry's "Uninstall" action, read and split by GLib as a desktop launches it, starts the
// installed uninstaller's window, also for a folder whose name needs quoting in an entry.
TEST_F(SetupWindow, TheMenuEntrysUninstallActionRemovesTheInstallation) {
  const auto dir = root_.path() / "Oyunlar $HOME 'ş' \\ ığ" / "velmora";
  const auto installed = test_support::spawn_process({installer_.string(), "--silent", "--dir", dir.string()},
                                                     {"PATH=/usr/bin:/bin", "HOME=" + home_.string()});
  ASSERT_EQ(test_support::wait_process(installed, 60s), 0);
  const auto entry = home_ / ".local/share/applications/velmora.desktop";

  std::vector<std::string> words;
  GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(entry.c_str());
  ASSERT_NE(info, nullptr);
  const char* const* actions = g_desktop_app_info_list_actions(info);
  ASSERT_TRUE(actions[0] != nullptr && std::string(actions[0]) == "uninstall");
  g_object_unref(info);
  GKeyFile* keys = g_key_file_new();
  ASSERT_TRUE(g_key_file_load_from_file(keys, entry.c_str(), G_KEY_FILE_NONE, nullptr));
  char* command = g_key_file_get_string(keys, "Desktop Action uninstall", "Exec", nullptr);
  char** argv = nullptr;
  ASSERT_TRUE(command != nullptr && g_shell_parse_argv(command, nullptr, &argv, nullptr));
  for (char** word = argv; *word != nullptr; ++word) words.emplace_back(*word);
  g_strfreev(argv);
  g_free(command);
  g_key_file_free(keys);
  ASSERT_EQ(words, (std::vector<std::string>{(dir / "uninstall").string(), "--uninstall"}));

  const std::string window = open(std::vector<std::string>(words.begin() + 1, words.end()), words[0]);
  ASSERT_FALSE(window.empty()) << read_file(err_);
  shot(window, "setup-window-uninstall-action");
  server_->key(window, "Return");  // "Uninstall", the default button
  for (int i = 0; i < 100 && std::filesystem::exists(dir / "velmora"); ++i) std::this_thread::sleep_for(50ms);
  std::this_thread::sleep_for(300ms);
  server_->key(window, "Return");  // Close
  EXPECT_EQ(ended(), 0) << read_file(err_);
  for (int i = 0; i < 100 && std::filesystem::exists(dir); ++i) std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(std::filesystem::exists(dir));
  EXPECT_FALSE(std::filesystem::exists(entry));
  EXPECT_FALSE(std::filesystem::exists(home_ / "Desktop/velmora.desktop"));
  EXPECT_FALSE(std::filesystem::exists(home_ / ".local/state/velmora"));
  EXPECT_TRUE(std::filesystem::exists(home_ / ".config/velmora/settings.json"));
}

}  // namespace
