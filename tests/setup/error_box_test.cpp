// setup's error box on a real X server: it shows the error, closes on Return, and the run then
// ends with exit code 1. A silent run shows nothing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_folder.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

pid_t spawn(std::vector<std::string> argv, const std::vector<std::string>& env, const std::string& err_file) {
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  std::vector<std::string> vars = env;
  std::vector<char*> envp;
  for (auto& v : vars) envp.push_back(v.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

std::optional<int> wait_for(pid_t pid, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (std::chrono::steady_clock::now() < end) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::this_thread::sleep_for(20ms);
  }
  return std::nullopt;
}

void stop(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  if (!wait_for(pid, 3000ms)) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
}

std::string command_output(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
    pclose(pipe);
  }
  return out;
}

class ErrorBox : public testing::Test {
 protected:
  void SetUp() override {
    if (std::system("command -v Xvfb >/dev/null && command -v xdotool >/dev/null") != 0)
      GTEST_SKIP() << "needs Xvfb and xdotool";
    // A display number of our own, far from the usual ones.
    for (int n = 90 + getpid() % 400; display_.empty() && n < 600; ++n) {
      if (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(n))) continue;
      const std::string name = ":" + std::to_string(n);
      xvfb_ = spawn({"Xvfb", name, "-screen", "0", "800x600x24", "-nolisten", "tcp"}, {"PATH=/usr/bin:/bin"},
                    (folder_.path() / "xvfb.txt").string());
      for (int i = 0; i < 100 && !std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(n)); ++i)
        std::this_thread::sleep_for(50ms);
      if (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(n))) display_ = name;
      else stop(std::exchange(xvfb_, -1));
    }
    ASSERT_FALSE(display_.empty()) << "no X server";
    wm_ = spawn({"openbox"}, env(), (folder_.path() / "wm.txt").string());
  }
  void TearDown() override {
    stop(wm_);
    stop(xvfb_);
  }
  std::vector<std::string> env() const {
    return {"PATH=/usr/bin:/bin", "DISPLAY=" + display_, "HOME=" + folder_.path().string()};
  }
  std::string xdotool(const std::string& args) const {
    return command_output("DISPLAY=" + display_ + " xdotool " + args + " 2>/dev/null");
  }

  test_support::TempFolder folder_{"setup-error-box"};
  std::string display_;
  pid_t xvfb_ = -1;
  pid_t wm_ = -1;
};

TEST_F(ErrorBox, ShowsTheErrorAndClosesOnReturn) {
  const std::string err = (folder_.path() / "err.txt").string();
  const pid_t setup = spawn({SETUP_STUB, "--lang", "de"}, env(), err);
  ASSERT_GT(setup, 0);
  std::string window;
  for (int i = 0; i < 200 && window.empty(); ++i) {
    window = xdotool("search --onlyvisible --name '^Brackwyn Chess$'");
    if (window.empty()) std::this_thread::sleep_for(50ms);
  }
  ASSERT_FALSE(window.empty()) << "no error box";
  window = window.substr(0, window.find('\n'));
  // The standard-error line comes first, the box after it.
  EXPECT_EQ(test_support::read_file(err), "setup: --lang: unknown language 'de'\n");
  EXPECT_FALSE(wait_for(setup, 300ms)) << "setup ended while its box was open";
  if (const char* shot = std::getenv("VELMORA_SCREENSHOT_DIR"))
    std::system(("DISPLAY=" + display_ + " import -window root " + shot + "/setup-error-box.png").c_str());
  xdotool("windowactivate --sync " + window);
  xdotool("key --clearmodifiers Return");
  EXPECT_EQ(wait_for(setup, 10000ms), 1);
}

TEST_F(ErrorBox, SilentRunShowsNoBox) {
  const std::string err = (folder_.path() / "err.txt").string();
  const pid_t setup = spawn({SETUP_STUB, "--lang", "de", "--silent"}, env(), err);
  EXPECT_EQ(wait_for(setup, 10000ms), 1);
  EXPECT_EQ(test_support::read_file(err), "setup: --lang: unknown language 'de'\n");
  EXPECT_EQ(xdotool("search --onlyvisible --name '^Brackwyn Chess$'"), "");
}

}  // namespace
