// The shell's window on a real X server, driven as a person would: keys, typed text, clicks,
// the clipboard both ways, the waker from threads and after the window is gone, the timer.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "gui/shell/dialogs.h"
#include "support/display.h"
#include "support/temp_folder.h"

namespace {

using namespace std::chrono_literals;
using test_support::XServer;

class ShellWindow : public testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    server_ = test_support::shared_x_server(why);
    if (!server_) FAIL() << why;
  }
  void TearDown() override { test_support::stop_process(probe_); }

  std::string start(const std::vector<std::string>& args = {}) {
    std::vector<std::string> argv = {SHELL_PROBE};
    argv.insert(argv.end(), args.begin(), args.end());
    probe_ = test_support::spawn_process(argv, server_->env(), out_, folder_.path() / "err.txt");
    auto window = server_->wait_for_window("Shell Probe", 30s);
    return window.value_or("");
  }
  std::string output() const { return test_support::read_file(out_); }
  // Waits until the output from byte `from` on holds the line (or, with `whole` false, a line
  // starting so).
  bool said(const std::string& line, std::chrono::milliseconds limit = 15s, bool whole = true, size_t from = 0) const {
    const auto end = std::chrono::steady_clock::now() + limit;
    do {
      if (output().find(whole ? line + "\n" : line, from) != std::string::npos) return true;
      std::this_thread::sleep_for(30ms);
    } while (std::chrono::steady_clock::now() < end);
    return false;
  }

  XServer* server_ = nullptr;
  test_support::TempFolder folder_{"shell-window"};
  std::filesystem::path out_ = folder_.path() / "out.txt";
  pid_t probe_ = -1;
};

TEST_F(ShellWindow, KeysTextClicksAndClose) {
  const std::string window = start({"--fixed"});
  ASSERT_FALSE(window.empty()) << test_support::read_file(folder_.path() / "err.txt") << output();
  const auto geometry = server_->geometry(window);
  EXPECT_EQ(geometry.width, 300);
  EXPECT_EQ(geometry.height, 200);
  if (auto shots = test_support::screenshot_folder()) server_->screenshot(window, *shots / "shell-probe.png");

  struct Case {
    std::string keys;
    std::string line;
  };
  const Case cases[] = {
      {"shift+1", "key 31 -S-"},     // the unshifted level: '1', not '!'
      {"shift+a", "key 61 -S-"},     // letters in lower case
      {"ctrl+a", "key 61 C--"},
      {"alt+b", "key 62 --A"},
      {"KP_Enter", "key ff0d ---"},  // keypad Enter is Enter
      {"Return", "key ff0d ---"},
      {"F2", "key ffbf ---"},
      {"Left", "key ff51 ---"},
  };
  for (const Case& c : cases) {
    server_->key(window, c.keys);
    EXPECT_TRUE(said(c.line)) << c.keys << "\n" << output();
  }
  // The keypad's 4 (its key code in the server's map, sent without modifiers): a digit with Num
  // Lock on, the left arrow with it off.
  for (const bool num_lock : {true, false}) {
    server_->set_num_lock(num_lock);
    server_->xdotool("windowactivate --sync " + window);
    const size_t from = output().size();
    server_->xdotool("key 83");
    EXPECT_TRUE(said(num_lock ? "key ffb4 ---" : "key ff96 ---", 15s, true, from)) << "Num Lock " << num_lock << "\n" << output();
  }
  // Typed characters arrive through the input method after their keys.
  server_->type(window, "q7");
  EXPECT_TRUE(said("text q"));
  EXPECT_TRUE(said("text 7"));
  EXPECT_EQ(output().find("text \n"), std::string::npos);
  EXPECT_EQ(output().find("text \x01"), std::string::npos) << "Ctrl+A typed a control character";

  server_->click(window, 40, 30);
  EXPECT_TRUE(said("button press 1 40 30 ---")) << output();
  EXPECT_TRUE(said("button release 1 40 30 ---")) << output();

  server_->key(window, "Escape");
  EXPECT_TRUE(said("close"));
  EXPECT_EQ(test_support::wait_process(probe_, 5s), 0);
  probe_ = -1;
  EXPECT_TRUE(said("ticks some"));
  EXPECT_NE(output().find(" 300 200 false\n"), std::string::npos) << output();
}

TEST_F(ShellWindow, ClipboardBothWays) {
  const std::string window = start();
  ASSERT_FALSE(window.empty()) << test_support::read_file(folder_.path() / "err.txt") << output();
  server_->key(window, "c");
  std::string copied;
  EXPECT_TRUE(test_support::eventually([&] { return (copied = server_->clipboard()) == "Velmora \xC3\xBC clip"; }, 20s, 50ms))
      << copied;
  server_->set_clipboard("1. e4 e5 \xE2\x80\xA6");
  server_->key(window, "v");
  EXPECT_TRUE(said("paste 1. e4 e5 \xE2\x80\xA6")) << output();
}

TEST_F(ShellWindow, WakesCoalesceAndNeverOutliveTheWindow) {
  const std::string window = start();
  ASSERT_FALSE(window.empty()) << test_support::read_file(folder_.path() / "err.txt") << output();
  server_->key(window, "w");
  ASSERT_TRUE(said("woken ", 10s, false)) << output();
  const std::string out = output();
  const int woken = std::atoi(out.c_str() + out.find("woken ") + 6);
  EXPECT_GE(woken, 1);
  EXPECT_LT(woken, 8000) << "8000 posts in a row were not coalesced";

  // A wake queued when the window goes, and one after, reach nothing, also while the error box
  // runs its own loop with the window's state already freed.
  server_->key(window, "x");
  auto box = server_->wait_for_window("Brackwyn Chess", 10s);
  ASSERT_TRUE(box);
  std::optional<int> code;
  server_->press_until(*box, "Return", [&] { return (code = test_support::wait_process(probe_, 5s)).has_value(); });
  EXPECT_EQ(code, 0);
  probe_ = -1;
  EXPECT_TRUE(said("wakes after close 0")) << output();
}

TEST_F(ShellWindow, SaveDialogAddsTheExtensionAndAsksBeforeReplacing) {
  const std::string window = start();
  ASSERT_FALSE(window.empty()) << test_support::read_file(folder_.path() / "err.txt") << output();
  const auto target = folder_.path() / "game";
  server_->key(window, "s");
  auto dialog = server_->wait_for_window("Probe save", 20s);
  ASSERT_TRUE(dialog) << "no save dialog";
  if (auto shots = test_support::screenshot_folder()) server_->screenshot(*dialog, *shots / "shell-save-dialog.png");
  server_->type(*dialog, target.string());
  EXPECT_TRUE(server_->accept_file_dialog(*dialog));
  EXPECT_TRUE(said("saved " + target.string() + ".pgn")) << output();

  // The name typed without extension names an existing file: asked, and "No" cancels.
  test_support::write_file(target.string() + ".pgn", "x");
  server_->key(window, "s");
  dialog = server_->wait_for_window("Probe save", 20s);
  ASSERT_TRUE(dialog);
  server_->type(*dialog, target.string());
  EXPECT_TRUE(server_->accept_file_dialog(*dialog));
  // The question comes under the dialog's title, as a window of its own.
  std::optional<std::string> question;
  test_support::eventually([&] {
    question = server_->wait_for_window("Probe save", 0ms);
    return question && *question != *dialog;
  }, 20s, 100ms);
  ASSERT_TRUE(question && *question != *dialog) << "no question before replacing";
  if (auto shots = test_support::screenshot_folder()) server_->screenshot(*question, *shots / "shell-replace-question.png");
  server_->key(*question, "Escape");
  EXPECT_TRUE(said("saved <none>")) << output();

  server_->key(window, "f");
  dialog = server_->wait_for_window("Probe folder", 20s);
  ASSERT_TRUE(dialog) << "no folder dialog";
  server_->key(*dialog, "ctrl+l");
  std::this_thread::sleep_for(300ms);  // the location entry opens first
  server_->type(*dialog, folder_.path().string());
  EXPECT_TRUE(server_->accept_file_dialog(*dialog));
  EXPECT_TRUE(said("folder " + folder_.path().string())) << output();
}

TEST_F(ShellWindow, PlacementIsAppliedAndReadBack) {
  // A saved normal rectangle, maximized: the window opens maximized and keeps the rectangle.
  std::string window = start({"--place", "60", "50", "420", "310", "1"});
  ASSERT_FALSE(window.empty()) << test_support::read_file(folder_.path() / "err.txt") << output();
  // The window manager may maximize it a moment after it is shown.
  EXPECT_TRUE(test_support::eventually([&] { return server_->geometry(window).width > 1000; }, 20s))
      << server_->geometry(window).width;
  server_->key(window, "Escape");
  EXPECT_TRUE(said("placement 60 50 420 310 true")) << output();
  ASSERT_EQ(test_support::wait_process(probe_, 5s), 0);

  // Not maximized: the window comes at the rectangle, and a resize by the user is read back.
  window = start({"--place", "60", "50", "420", "310", "0"});
  ASSERT_FALSE(window.empty()) << test_support::read_file(folder_.path() / "err.txt") << output();
  std::this_thread::sleep_for(300ms);
  const auto placed = server_->geometry(window);
  EXPECT_EQ(placed.width, 420);
  EXPECT_EQ(placed.height, 310);
  server_->xdotool("windowsize --sync " + window + " 500 350");
  std::this_thread::sleep_for(300ms);
  server_->key(window, "Escape");
  EXPECT_TRUE(said("placement 60 50 500 350 false")) << output();
}

TEST(ShellDialogs, PatternsIgnoreCaseAndSaveGetsItsExtension) {
  EXPECT_EQ(shell::case_free_pattern("*.pgn"), "*.[pP][gG][nN]");
  EXPECT_EQ(shell::case_free_pattern("*.EPD"), "*.[eE][pP][dD]");
  EXPECT_EQ(shell::case_free_pattern("*"), "*");
  EXPECT_EQ(shell::with_default_extension("/a/game", "pgn"), "/a/game.pgn");
  EXPECT_EQ(shell::with_default_extension("/a/game.txt", "pgn"), "/a/game.txt");
  EXPECT_EQ(shell::with_default_extension("/a/game", ""), "/a/game");
}

}  // namespace
