#include "support/display.h"
#include "support/wait.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

extern char** environ;

namespace test_support {

namespace {

using namespace std::chrono_literals;

// Long enough for any window test, short enough that a crashed test leaves nothing for long.
constexpr const char* SERVER_LIFETIME = "600";
int made = 0;

std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

pid_t spawn_process(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                    const std::filesystem::path& out, const std::filesystem::path& err) {
  std::vector<std::string> words = argv, vars = env;
  std::vector<char*> args, envp;
  for (auto& w : words) args.push_back(w.data());
  args.push_back(nullptr);
  for (auto& v : vars) envp.push_back(v.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.empty() ? "/dev/null" : out.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.empty() ? "/dev/null" : err.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

std::optional<int> wait_process(pid_t pid, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (done < 0 && errno != EINTR) return -1;
    if (std::chrono::steady_clock::now() >= end) return std::nullopt;
    std::this_thread::sleep_for(20ms);
  }
}

void stop_process(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  if (!wait_process(pid, 3000ms)) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
}

namespace {

// The shell's exit code and standard output of a command line.
std::pair<int, std::string> shell_run(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) throw std::runtime_error("popen: " + std::string(std::strerror(errno)) + " (for: " + command + ")");
  char buffer[512];
  size_t n = 0;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  const int status = pclose(pipe);
  return {status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

[[noreturn]] void missing_tool(const std::string& tool, const std::string& command) {
  throw std::runtime_error(tool + " is missing or cannot run (scripts/setup-deps installs it); the command was: " +
                           command);
}

// The shell says 127 for a command it cannot find and 126 for one it cannot run.
bool tool_missing(int code) { return code == 127 || code == 126; }

}  // namespace

std::string command_output(const std::string& command) {
  auto [code, out] = shell_run(command);
  if (tool_missing(code)) missing_tool(command.substr(0, command.find(' ')), command);
  return out;
}

std::string tool_output(const std::string& tool, const std::string& command) {
  auto [code, out] = shell_run(command);
  if (tool_missing(code)) missing_tool(tool, command);
  if (code != 0) throw std::runtime_error(tool + " failed with exit code " + std::to_string(code) + ": " + command);
  return out;
}

std::optional<std::string> missing_tools(const std::vector<std::string>& tools) {
  std::string missing;
  for (const std::string& tool : tools)
    if (std::system(("command -v '" + tool + "' >/dev/null 2>&1").c_str()) != 0) missing += (missing.empty() ? "" : ", ") + tool;
  if (missing.empty()) return std::nullopt;
  return "missing: " + missing + " (scripts/setup-deps installs them)";
}

bool eventually(const std::function<bool()>& check, std::chrono::milliseconds limit, std::chrono::milliseconds step) {
  return wait_until(check, limit, step);
}

std::unique_ptr<XServer> XServer::start(std::string& why, int width, int height) {
  if (auto missing = missing_tools({"Xvfb", "openbox", "xdotool", "timeout"})) {
    why = *missing;
    return nullptr;
  }
  std::unique_ptr<XServer> server(new XServer());
  server->home_ = std::filesystem::temp_directory_path() / ("velmora-x-" + std::to_string(getpid()) + "-" +
                                                            std::to_string(++made));
  std::filesystem::create_directories(server->home_);
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  // Xvfb picks a free display itself and writes its number once it takes connections: tests of
  // several programs starting at once must not race for one number. Without -noreset the server
  // resets whenever its last client leaves (each xdotool call), and a program connecting then is
  // refused now and then.
  const std::filesystem::path number = server->home_ / "display.txt";
  server->xvfb_ = spawn_process({"timeout", "-s", "KILL", SERVER_LIFETIME, "Xvfb", "-displayfd", "1", "-screen", "0",
                                 screen, "-nolisten", "tcp", "-noreset", "-dpi", "96"},
                                {"PATH=/usr/bin:/bin"}, number, server->home_ / "xvfb.txt");
  for (int i = 0; i < 400 && server->xvfb_ > 0; ++i) {
    std::ifstream in(number);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!text.empty() && text.back() == '\n') {
      server->display_ = ":" + text.substr(0, text.size() - 1);
      break;
    }
    if (wait_process(server->xvfb_, 0ms)) break;
    std::this_thread::sleep_for(25ms);
  }
  if (server->display_.empty()) stop_process(std::exchange(server->xvfb_, -1));
  if (server->display_.empty()) {
    why = "no X server came up";
    return nullptr;
  }
  server->wm_ = spawn_process({"timeout", "-s", "KILL", SERVER_LIFETIME, "openbox"}, server->env(), {},
                              server->home_ / "openbox.txt");
  // The window manager is ready once it announces its desktops; before that xdotool says "0".
  for (int i = 0; i < 100; ++i) {
    if (std::atoi(server->xdotool("get_num_desktops").c_str()) > 0) break;
    std::this_thread::sleep_for(50ms);
  }
  return server;
}

XServer::~XServer() {
  stop_process(wm_);
  stop_process(xvfb_);
  std::error_code error;
  std::filesystem::remove_all(home_, error);
}

std::vector<std::string> XServer::env(const std::vector<std::string>& extra) const {
  std::vector<std::string> vars = {"PATH=/usr/bin:/bin", "DISPLAY=" + display_, "HOME=" + home_.string(),
                                   "NO_AT_BRIDGE=1", "GTK_A11Y=none", "GSETTINGS_BACKEND=memory"};
  for (const std::string& var : extra) {
    const std::string name = var.substr(0, var.find('=') + 1);
    std::erase_if(vars, [&](const std::string& v) { return v.starts_with(name); });
    vars.push_back(var);
  }
  return vars;
}

std::string XServer::xdotool(const std::string& args) const {
  // Any other exit code is an answer ("search" finds nothing, a window has gone) the caller reads.
  const std::string command = "DISPLAY=" + display_ + " xdotool " + args + " 2>/dev/null";
  auto [code, out] = shell_run(command);
  if (tool_missing(code)) missing_tool("xdotool", command);
  return out;
}

std::optional<std::string> XServer::wait_for_window(const std::string& title, std::chrono::milliseconds limit) const {
  const auto end = std::chrono::steady_clock::now() + limit;
  do {
    const std::string found = xdotool("search --onlyvisible --name " + quoted("^" + title + "$"));
    if (!found.empty()) return found.substr(0, found.find('\n'));
    std::this_thread::sleep_for(50ms);
  } while (std::chrono::steady_clock::now() < end);
  return std::nullopt;
}

bool XServer::window_gone(const std::string& title, std::chrono::milliseconds limit) const {
  const auto end = std::chrono::steady_clock::now() + limit;
  do {
    if (xdotool("search --onlyvisible --name " + quoted("^" + title + "$")).empty()) return true;
    std::this_thread::sleep_for(50ms);
  } while (std::chrono::steady_clock::now() < end);
  return false;
}

bool XServer::shown(const std::string& window) const {
  // Every viewable window whatever its name (an empty pattern matches all).
  std::istringstream found(xdotool("search --onlyvisible --name ''"));
  for (std::string id; std::getline(found, id);)
    if (id == window) return true;
  return false;
}

bool XServer::hidden_within(const std::string& window, std::chrono::milliseconds limit) const {
  return eventually([&] { return !shown(window); }, limit, 50ms);
}

WindowGeometry XServer::geometry(const std::string& window) const {
  WindowGeometry g;
  std::istringstream lines(xdotool("getwindowgeometry --shell " + window));
  std::string line;
  while (std::getline(lines, line)) {
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq);
    const int value = std::atoi(line.c_str() + eq + 1);
    if (key == "X") g.x = value;
    else if (key == "Y") g.y = value;
    else if (key == "WIDTH") g.width = value;
    else if (key == "HEIGHT") g.height = value;
  }
  return g;
}

void XServer::key(const std::string& window, const std::string& keys) const {
  // Through XTEST to the focused window: GTK drops the synthetic events of "key --window".
  xdotool("windowactivate --sync " + window);
  xdotool("key --clearmodifiers " + keys);
}

bool XServer::press_until(const std::string& window, const std::string& keys, const std::function<bool()>& done,
                          int presses) const {
  for (int press = 0; press < presses; ++press) {
    // A window already gone may still be at work: a press now would reach another window.
    if (press > 0 && !shown(window)) return done();
    key(window, keys);
    if (done()) return true;
  }
  return false;
}

bool XServer::close_with_alt_f4(const std::string& window, const std::function<bool()>& closed, int presses) const {
  return press_until(window, "alt+F4", closed, presses);
}

bool XServer::accept_file_dialog(const std::string& dialog) const {
  return press_until(dialog, "Return", [&] { return hidden_within(dialog, 3s); }, 3) || hidden_within(dialog, 20s);
}

bool XServer::num_lock() const {
  const std::string command = "DISPLAY=" + display_ + " xset q";
  const std::string state = tool_output("xset", command + " 2>&1");
  const auto at = state.find("Num Lock:");
  if (at == std::string::npos) throw std::runtime_error("xset q shows no \"Num Lock:\" state: " + state);
  return state.compare(state.find_first_not_of(' ', at + 9), 2, "on") == 0;
}

void XServer::set_num_lock(bool on) const {
  if (num_lock() == on) return;
  xdotool("keydown Num_Lock keyup Num_Lock");
  // A test that goes on with the wrong state would blame the program for the keypad.
  for (int i = 0; i < 50 && num_lock() != on; ++i) std::this_thread::sleep_for(20ms);
  if (num_lock() != on)
    throw std::runtime_error(std::string("Num Lock stays ") + (on ? "off" : "on") + " after xdotool pressed it");
}

void XServer::type(const std::string& window, const std::string& text) const {
  xdotool("windowactivate --sync " + window);
  // A dialog just mapped may give its entry the focus a moment after the window gets it.
  std::this_thread::sleep_for(300ms);
  xdotool("type --delay 20 " + quoted(text));
}

void XServer::click(const std::string& window, int x, int y) const {
  // No --sync: xdotool then waits for a move that never comes when the pointer is already there.
  xdotool("mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y) + " sleep 0.05 click 1");
}

std::string XServer::clipboard() const {
  // An empty clipboard is an answer (exit 1); a missing xclip is not.
  const std::string command = "DISPLAY=" + display_ + " timeout 5 xclip -selection clipboard -o 2>/dev/null";
  auto [code, out] = shell_run(command);
  if (tool_missing(code)) missing_tool("xclip", command);
  return out;
}

void XServer::set_clipboard(const std::string& text) const {
  if (auto missing = missing_tools({"xclip"})) throw std::runtime_error("set_clipboard: " + *missing);
  // xclip stays behind to serve the selection; `timeout` ends it with the test.
  const std::string command = "printf %s " + quoted(text) + " | DISPLAY=" + display_ +
                              " timeout 60 xclip -selection clipboard -i >/dev/null 2>&1 &";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("could not start xclip: " + command);
  // xclip owns the selection only once it has read its input and started.
  if (!eventually([&] { return clipboard() == text; }, 30s, 50ms))
    throw std::runtime_error("the clipboard does not hold the text xclip was given: " + command);
}

bool XServer::screenshot(const std::string& window, const std::filesystem::path& png) const {
  // Bounded: an import that hangs would otherwise hold the test until the server's own end.
  const std::string command = "DISPLAY=" + display_ + " timeout 60 import -window " + window + " " +
                              quoted(png.string()) + " >/dev/null 2>&1";
  auto [code, out] = shell_run(command);
  if (tool_missing(code)) missing_tool("import (imagemagick)", command);
  return code == 0;
}

XServer* shared_x_server(std::string& why) {
  static std::string reason;
  static const std::unique_ptr<XServer> server = XServer::start(reason);
  why = reason;
  return server.get();
}

std::optional<std::filesystem::path> screenshot_folder() {
  const char* folder = std::getenv("VELMORA_SCREENSHOT_DIR");
  if (!folder || !*folder) return std::nullopt;
  std::filesystem::create_directories(folder);
  return std::filesystem::path(folder);
}

}  // namespace test_support
