#pragma once
// A private X server for window tests: Xvfb on a free display number with openbox as window
// manager, both started under `timeout` so they end by themselves even when a test dies, and
// stopped when the object goes. Plus the small tools a test drives a window with: child
// processes, xdotool, xclip and screenshots.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace test_support {

// Starts the program with exactly these environment variables, standard input from /dev/null and
// standard output and error into the files (empty: /dev/null). -1 when it cannot be started.
pid_t spawn_process(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                    const std::filesystem::path& out = {}, const std::filesystem::path& err = {});

// The exit code (-1 for a signal) once the process has ended, none when it runs past the limit.
std::optional<int> wait_process(pid_t pid, std::chrono::milliseconds limit);

// SIGTERM, then SIGKILL when it does not end within three seconds; reaps it.
void stop_process(pid_t pid);

// The standard output of a shell command; throws, naming the tool, when the shell cannot find or
// run it (a test must not go on as if an absent tool had answered "nothing").
std::string command_output(const std::string& command);
// The same for a command that must succeed: throws, naming the tool, when it exits with another code.
std::string tool_output(const std::string& tool, const std::string& command);
// None when every tool is on PATH; else the text naming those that are not.
std::optional<std::string> missing_tools(const std::vector<std::string>& tools);

// Polls until the check holds or the limit passes: a test waits for the thing itself, with a limit
// long enough for a busy machine.
bool eventually(const std::function<bool()>& check, std::chrono::milliseconds limit,
                std::chrono::milliseconds step = std::chrono::milliseconds(200));

struct WindowGeometry {
  int x = 0, y = 0, width = 0, height = 0;
};

class XServer {
 public:
  // None when Xvfb, openbox or xdotool is missing or no server comes up (the reason in `why`).
  static std::unique_ptr<XServer> start(std::string& why, int width = 1280, int height = 1024);
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  const std::string& display() const { return display_; }
  // PATH, DISPLAY and HOME (a private folder); an extra variable replaces one of the same name.
  std::vector<std::string> env(const std::vector<std::string>& extra = {}) const;
  const std::filesystem::path& home() const { return home_; }

  // Runs "xdotool ARGS" on this display and gives its output.
  std::string xdotool(const std::string& args) const;
  // The first visible window whose title matches the regular expression exactly.
  std::optional<std::string> wait_for_window(const std::string& title, std::chrono::milliseconds limit) const;
  // Whether no visible window has the title within the limit.
  bool window_gone(const std::string& title, std::chrono::milliseconds limit) const;
  // Whether the window (an id) is mapped and viewable; whether it is no longer so within the limit.
  bool shown(const std::string& window) const;
  bool hidden_within(const std::string& window, std::chrono::milliseconds limit) const;
  WindowGeometry geometry(const std::string& window) const;
  // Focuses the window and types keys ("Return", "shift+1", "KP_Enter") into it.
  void key(const std::string& window, const std::string& keys) const;
  // Presses the keys in the window and gives whether `done` (which waits as long as it likes) then
  // holds. A busy window or window manager now and then takes a press for something else: like a
  // user, it is pressed again while the window is still shown, up to `presses` times; once the
  // window has gone, no press goes to whatever window is left.
  bool press_until(const std::string& window, const std::string& keys, const std::function<bool()>& done,
                   int presses = 4) const;
  // Closes the window as a user does, with Alt+F4, and gives whether `closed` then holds.
  bool close_with_alt_f4(const std::string& window, const std::function<bool()>& closed, int presses = 4) const;
  // Return in a file dialog, again while it is still shown: a first press that came while its entry
  // was completing the typed path only takes the completion. Whether the dialog went.
  bool accept_file_dialog(const std::string& dialog) const;
  // The server's Num Lock state as xset reads it; turns it on or off as its key would, and throws,
  // naming the tool, when xset or xdotool is missing or the state does not follow.
  bool num_lock() const;
  void set_num_lock(bool on) const;
  // Focuses the window and types the text into it.
  void type(const std::string& window, const std::string& text) const;
  // Clicks button 1 at (x, y) inside the window.
  void click(const std::string& window, int x, int y) const;
  // The clipboard's text as xclip reads it; `set_clipboard` sets it and returns once it reads so,
  // and throws when it never does.
  std::string clipboard() const;
  void set_clipboard(const std::string& text) const;
  // Writes a PNG of the window (or "root") with imagemagick's import.
  bool screenshot(const std::string& window, const std::filesystem::path& png) const;

 private:
  XServer() = default;
  std::string display_;
  std::filesystem::path home_;
  pid_t xvfb_ = -1;
  pid_t wm_ = -1;
};

// One server for the whole test program, started on first use and stopped at its exit; null, with
// the reason in `why`, when none can start.
XServer* shared_x_server(std::string& why);

// Where the screenshots of window tests go: $VELMORA_SCREENSHOT_DIR when set, else none.
std::optional<std::filesystem::path> screenshot_folder();

}  // namespace test_support
