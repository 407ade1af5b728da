// velmora's window under a private X server, driven as a person would: xdotool for the mouse and
// keys, xclip for the clipboard, screenshots compared with the program's own renders.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <cairo.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "gui/app/app.h"
#include "gui/settings/settings.h"
#include "gui/view/layout.h"
#include "support/display.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::eventually;
using test_support::read_file;
using test_support::XServer;

constexpr const char* TITLE = "Brackwyn Chess";

// Pixels of two PNG files that differ in colour, or -1 when they cannot be compared.
long differing_pixels(const fs::path& a, const fs::path& b) {
  cairo_surface_t* sa = cairo_image_surface_create_from_png(a.c_str());
  cairo_surface_t* sb = cairo_image_surface_create_from_png(b.c_str());
  long count = -1;
  if (cairo_surface_status(sa) == CAIRO_STATUS_SUCCESS && cairo_surface_status(sb) == CAIRO_STATUS_SUCCESS &&
      cairo_image_surface_get_width(sa) == cairo_image_surface_get_width(sb) &&
      cairo_image_surface_get_height(sa) == cairo_image_surface_get_height(sb)) {
    cairo_surface_flush(sa);
    cairo_surface_flush(sb);
    count = 0;
    const int w = cairo_image_surface_get_width(sa), h = cairo_image_surface_get_height(sa);
    for (int y = 0; y < h; ++y) {
      const auto* ra = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(sa) + y * cairo_image_surface_get_stride(sa));
      const auto* rb = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(sb) + y * cairo_image_surface_get_stride(sb));
      for (int x = 0; x < w; ++x) count += (ra[x] & 0xFFFFFF) != (rb[x] & 0xFFFFFF);  // colour only
    }
  }
  cairo_surface_destroy(sa);
  cairo_surface_destroy(sb);
  return count;
}

// The process ids of the program's children (the engines it started), read from /proc itself:
// no outside tool can be missing and make it look as if there were none.
std::vector<pid_t> children_of(pid_t parent) {
  std::vector<pid_t> pids;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    // The parent's id is the second field after the name in parentheses, which may hold spaces.
    const std::string stat = read_file(entry.path() / "stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(stat.substr(close + 1));
    std::string state;
    pid_t ppid = 0;
    if (fields >> state >> ppid && ppid == parent) pids.push_back(static_cast<pid_t>(std::stol(name)));
  }
  return pids;
}

bool alive(pid_t pid) {
  // A zombie has been killed already; only its parent has not reaped it.
  const std::string stat = read_file(fmt::format("/proc/{}/stat", pid));
  if (stat.empty()) return false;
  const auto close = stat.rfind(')');
  return close != std::string::npos && stat.size() > close + 2 && stat[close + 2] != 'Z';
}

class WindowRoad : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string why;
    server_ = XServer::start(why).release();
    if (!server_) skip_reason_ = why;
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    if (!server_) FAIL() << skip_reason_;
    fs::create_directories(empty_engines_);
  }
  void TearDown() override {
    for (pid_t pid : started_) test_support::stop_process(pid);
  }

  // Settings of a test game: the engines given, players by index (none: a person).
  void write_settings(const fs::path& path, std::vector<settings::EngineEntry> engines,
                      std::optional<uint64_t> white, std::optional<uint64_t> black, uint64_t time_control = 0) {
    settings::Settings s;
    s.language = texts::Language::English;
    s.engines = std::move(engines);
    s.players = {white, black};
    s.time_control = time_control;
    s.check_updates = false;
    s.window = {40, 40, 1120, 780, 0};
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << settings::settings_text(s);
  }

  static settings::EngineEntry entry(const std::string& name, const std::string& program, engine::Protocol protocol) {
    settings::EngineEntry e;
    e.name = name;
    e.command.path = program;
    e.protocol = protocol;
    return e;
  }

  pid_t start(std::vector<std::string> args, std::vector<std::string> extra_env = {},
              const std::string& program = VELMORA_PROGRAM) {
    args.insert(args.begin(), program);
    // The file chooser keeps its own settings; without a session bus they stay in memory.
    extra_env.push_back("GSETTINGS_BACKEND=memory");
    const pid_t pid = test_support::spawn_process(args, server_->env(extra_env), dir_ / "out.txt", dir_ / "err.txt");
    EXPECT_GT(pid, 0);
    started_.push_back(pid);
    return pid;
  }

  std::string window_of(pid_t pid) {
    auto window = server_->wait_for_window(TITLE, 30s);
    EXPECT_TRUE(window) << "no window; stderr: " << read_file(dir_ / "err.txt");
    if (!window) {
      test_support::stop_process(pid);
      return {};
    }
    // Painted once it is mapped; a short settle lets the first frame reach the server.
    std::this_thread::sleep_for(300ms);
    return *window;
  }

  // Closes the window as its title bar would (the window manager's Alt+F4) and waits for the exit.
  std::optional<int> close(pid_t pid, const std::string& window) {
    std::optional<int> code;
    server_->close_with_alt_f4(window, [&] { return (code = test_support::wait_process(pid, 8s)).has_value(); });
    if (code) std::erase(started_, pid);
    return code;
  }

  fs::path screenshot(const std::string& window, const std::string& name) {
    const fs::path png = dir_ / (name + ".png");
    EXPECT_TRUE(server_->screenshot(window, png));
    if (auto keep = test_support::screenshot_folder()) fs::copy_file(png, *keep / (name + ".png"), fs::copy_options::overwrite_existing);
    return png;
  }

  fs::path render(std::vector<std::string> args, const std::string& name) {
    const fs::path png = dir_ / (name + "-render.png");
    args.insert(args.begin(), {VELMORA_PROGRAM, "--render", png.string()});
    const pid_t pid = test_support::spawn_process(args, server_->env(), {}, dir_ / "render-err.txt");
    EXPECT_EQ(test_support::wait_process(pid, 60s), 0) << read_file(dir_ / "render-err.txt");
    if (auto keep = test_support::screenshot_folder()) fs::copy_file(png, *keep / png.filename(), fs::copy_options::overwrite_existing);
    return png;
  }

  // The screenshot equals the render (both at 1120 x 780, scale 1), within a wait for repaints.
  void expect_window_shows(const std::string& window, std::vector<std::string> render_args, const std::string& name) {
    const fs::path expected = render(std::move(render_args), name);
    long diff = -1;
    eventually([&] { return (diff = differing_pixels(screenshot(window, name), expected)) == 0; }, 20s, 300ms);
    EXPECT_EQ(diff, 0) << name << ": the window differs from velmora --render in " << diff << " pixels";
  }

  // The centre of a square at the window's default layout, in window coordinates.
  std::pair<int, int> square_point(const std::string& square, bool flipped = false) {
    app::App app{events::UiWaker{}};
    app.flipped = flipped;
    const view::MainLayout layout = view::main_layout(app, 1120, 780, 1);
    const int file = square[0] - 'a', rank = square[1] - '1';
    const int col = flipped ? 7 - file : file, row = flipped ? rank : 7 - rank;
    return {static_cast<int>(layout.board_left + (col + 0.5f) * layout.square),
            static_cast<int>(layout.board_top + (row + 0.5f) * layout.square)};
  }

  void click_square(const std::string& window, const std::string& square) {
    auto [x, y] = square_point(square);
    server_->click(window, x, y);
  }

  void drag(const std::string& window, const std::string& from, const std::string& to) {
    auto [x0, y0] = square_point(from);
    auto [x1, y1] = square_point(to);
    server_->xdotool(fmt::format("mousemove --window {} --sync {} {}", window, x0, y0));
    server_->xdotool("mousedown 1");
    for (int i = 1; i <= 4; ++i)
      server_->xdotool(fmt::format("mousemove --window {} {} {}", window, x0 + (x1 - x0) * i / 4, y0 + (y1 - y0) * i / 4));
    server_->xdotool("mouseup 1");
  }

  // Keys typed into the focused window through the server's test extension, as a keyboard would.
  void press(const std::string& window, const std::string& keys) {
    server_->xdotool("windowactivate --sync " + window);
    server_->xdotool("key --clearmodifiers " + keys);
  }

  // Ctrl+C in the window, then the clipboard's text.
  std::string copied_pgn(const std::string& window) {
    press(window, "ctrl+c");
    std::this_thread::sleep_for(100ms);
    return server_->clipboard();
  }

  static inline XServer* server_ = nullptr;
  static inline std::string skip_reason_;
  test_support::TempFolder folder_{"window-road"};
  const fs::path& dir_ = folder_.path();
  const fs::path empty_engines_ = dir_ / "no-engines";
  std::vector<pid_t> started_;
};

// 1. The client area and the picture: the window shows what the render road draws.
TEST_F(WindowRoad, TheWindowShowsWhatTheRenderRoadDraws) {
  const fs::path settings = dir_ / "settings.json";
  write_settings(settings, {}, std::nullopt, std::nullopt);
  const std::vector<std::string> state = {"--settings", settings.string(), "--builtin", empty_engines_.string()};
  const pid_t pid = start(state);
  const std::string window = window_of(pid);
  ASSERT_FALSE(window.empty());
  const auto g = server_->geometry(window);
  EXPECT_EQ(g.width, 1120);
  EXPECT_EQ(g.height, 780);
  expect_window_shows(window, state, "start");

  click_square(window, "e2");  // a selected pawn
  std::vector<std::string> clicked = state;
  clicked.insert(clicked.end(), {"--click", "e2"});
  expect_window_shows(window, clicked, "selected");
  EXPECT_EQ(close(pid, window), 0);
}

// 2. A game against stockfish by clicks and by a drag; Ctrl+C gives the PGN.
TEST_F(WindowRoad, AGameAgainstStockfishByClicksAndDrags) {
  const fs::path settings = dir_ / "settings.json";
  write_settings(settings, {entry("Stockfish", "/usr/games/stockfish", engine::Protocol::Uci)}, std::nullopt, 0);
  const pid_t pid = start({"--settings", settings.string(), "--builtin", empty_engines_.string()});
  const std::string window = window_of(pid);
  ASSERT_FALSE(window.empty());
  click_square(window, "e2");
  click_square(window, "e4");
  std::string pgn;
  EXPECT_TRUE(eventually([&] { pgn = copied_pgn(window); return pgn.find("1. e4 ") != std::string::npos && pgn.find(" 2.") == std::string::npos && pgn.rfind('*') != std::string::npos && pgn.find("1. e4 *") == std::string::npos; }, 40s, 500ms))
      << pgn;
  EXPECT_NE(pgn.find("[White \""), std::string::npos) << pgn;
  EXPECT_NE(pgn.find("[Black \"Stockfish\"]"), std::string::npos) << pgn;
  EXPECT_NE(pgn.find("[Result \"*\"]"), std::string::npos) << pgn;
  screenshot(window, "stockfish-after-e4");

  drag(window, "d2", "d4");
  EXPECT_TRUE(eventually([&] { pgn = copied_pgn(window); return pgn.find("2. d4 ") != std::string::npos && pgn.find("2. d4 *") == std::string::npos; }, 40s, 500ms))
      << pgn;
  screenshot(window, "stockfish-after-d4");
  EXPECT_EQ(close(pid, window), 0);
  // The copied game stays on the clipboard after the program has gone.
  EXPECT_NE(server_->clipboard().find("2. d4 "), std::string::npos) << server_->clipboard();
}

// 3. gnuchess over CECP from the settings file: White's first move at the start and after a
// pasted FEN, on a running clock, with no loss on time.
TEST_F(WindowRoad, GnuchessMovesFirstFromTheSettingsFileAndAfterAPastedFen) {
  const fs::path settings = dir_ / "settings.json";
  write_settings(settings, {entry("GNU Chess", "/usr/games/gnuchess", engine::Protocol::Cecp)}, 0, std::nullopt, 2);
  const pid_t pid = start({"--settings", settings.string(), "--builtin", empty_engines_.string()});
  const std::string window = window_of(pid);
  ASSERT_FALSE(window.empty());
  std::string pgn;
  EXPECT_TRUE(eventually([&] { pgn = copied_pgn(window); return pgn.find("1. ") != std::string::npos && pgn.find("1. *") == std::string::npos; }, 60s, 500ms))
      << pgn;
  EXPECT_NE(pgn.find("[White \"GNU Chess\"]"), std::string::npos) << pgn;
  EXPECT_NE(pgn.find("[Result \"*\"]"), std::string::npos) << pgn;

  const std::string fen = "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3";
  server_->set_clipboard(fen);
  press(window, "ctrl+v");
  EXPECT_TRUE(eventually([&] { pgn = copied_pgn(window); return pgn.find(fen) != std::string::npos && pgn.find("3. ") != std::string::npos && pgn.find("3. *") == std::string::npos; }, 60s, 500ms))
      << pgn;
  EXPECT_NE(pgn.find("[Result \"*\"]"), std::string::npos) << pgn;
  screenshot(window, "gnuchess-after-fen");
  EXPECT_EQ(close(pid, window), 0);
}

// 4. Keys: flip, undo, language (saved), the shortcuts, analysis lines, Alt+letter ignored.
TEST_F(WindowRoad, KeysFlipUndoSwitchLanguageShowShortcutsAndAnalyse) {
  const fs::path settings = dir_ / "settings.json";
  write_settings(settings, {entry("Stockfish", "/usr/games/stockfish", engine::Protocol::Uci)}, std::nullopt, std::nullopt);
  const fs::path shown = dir_ / "shown.json";  // renders read a copy: the window writes its own
  fs::copy_file(settings, shown);
  auto state = [&](std::vector<std::string> more) {
    std::vector<std::string> args = {"--settings", shown.string(), "--builtin", empty_engines_.string()};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  const pid_t pid = start({"--settings", settings.string(), "--builtin", empty_engines_.string()});
  const std::string window = window_of(pid);
  ASSERT_FALSE(window.empty());

  press(window, "alt+f");  // Alt+letter: nothing
  expect_window_shows(window, state({}), "keys-alt-f");
  press(window, "f");
  expect_window_shows(window, state({"--flip"}), "keys-flipped");
  press(window, "f");
  click_square(window, "e2");
  click_square(window, "e4");
  expect_window_shows(window, state({"--moves", "e4"}), "keys-e4");
  press(window, "BackSpace");
  expect_window_shows(window, state({}), "keys-undone");
  press(window, "l");
  EXPECT_TRUE(eventually([&] { return read_file(settings).find("\"language\": \"tr\"") != std::string::npos; }, 20s));
  expect_window_shows(window, state({"--lang", "tr"}), "keys-turkish");
  press(window, "l");
  const fs::path before = screenshot(window, "keys-before-shortcuts");
  press(window, "F1");
  expect_window_shows(window, state({"--shortcuts"}), "keys-shortcuts");
  EXPECT_GT(differing_pixels(before, dir_ / "keys-shortcuts.png"), 1000) << "F1 showed nothing";
  press(window, "Escape");
  expect_window_shows(window, state({}), "keys-shortcuts-closed");

  // Analysis: the panel opens, then the lines arrive from stockfish and keep coming; the picture is
  // looked at, not compared (the engine's lines change from frame to frame).
  const fs::path idle = screenshot(window, "keys-before-analysis");
  press(window, "a");
  fs::path opened, lines;
  EXPECT_TRUE(eventually([&] { return differing_pixels(idle, opened = screenshot(window, "keys-analysis-opened")) > 0; }, 30s))
      << "no analysis";
  EXPECT_TRUE(eventually([&] { return differing_pixels(opened, lines = screenshot(window, "keys-analysis")) > 0; }, 30s))
      << "no analysis lines";
  EXPECT_TRUE(eventually([&] { return differing_pixels(lines, screenshot(window, "keys-analysis-later")) > 0; }, 30s))
      << "the analysis does not move";
  // Three lines instead of one: the line-count button twice.
  app::App analysing{events::UiWaker{}};
  analysing.analysis.emplace();
  for (const view::HitTarget& b : view::main_layout(analysing, 1120, 780, 1).buttons) {
    if (b.action.code != app::ActionCode::NextLineCount) continue;
    for (int i = 0; i < 2; ++i) {
      server_->click(window, static_cast<int>(b.rect.x + b.rect.width / 2), static_cast<int>(b.rect.y + b.rect.height / 2));
      std::this_thread::sleep_for(200ms);
    }
  }
  long diff = -1;
  EXPECT_TRUE(eventually([&] { return (diff = differing_pixels(lines, screenshot(window, "keys-analysis-three-lines"))) > 2000; }, 30s))
      << diff;
  EXPECT_EQ(close(pid, window), 0);
}

// 5. Starting and closing without changes leaves the settings file as it was, bytes and time.
TEST_F(WindowRoad, StartAndCloseTwiceLeavesTheSettingsFileUntouched) {
  const fs::path settings = server_->home() / ".config" / "velmora" / "settings.json";
  write_settings(settings, {}, std::nullopt, std::nullopt);
  // A first start learns the placement the window really got (the frame may move it).
  pid_t pid = start({"--builtin", empty_engines_.string()});
  std::string window = window_of(pid);
  ASSERT_FALSE(window.empty());
  EXPECT_EQ(close(pid, window), 0);
  const std::string bytes = read_file(settings);
  const auto time = fs::last_write_time(settings);
  for (int round = 0; round < 2; ++round) {
    pid = start({"--builtin", empty_engines_.string()});
    window = window_of(pid);
    ASSERT_FALSE(window.empty());
    EXPECT_EQ(close(pid, window), 0);
    EXPECT_EQ(read_file(settings), bytes) << "round " << round;
    EXPECT_EQ(fs::last_write_time(settings), time) << "round " << round;
  }
  // Moving the window is remembered.
  pid = start({"--builtin", empty_engines_.string()});
  window = window_of(pid);
  ASSERT_FALSE(window.empty());
  server_->xdotool("windowmove " + window + " 150 120");
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(close(pid, window), 0);
  EXPECT_NE(read_file(settings), bytes);
}

// Two windows on one settings file that a hand edit left malformed: the start says so, the first
// save of each keeps the hand edit as settings.json.bad, and neither window undoes what the other
// stored.
TEST_F(WindowRoad, TwoWindowsKeepTheHandEditAndEachOthersChanges) {
  const fs::path settings = dir_ / "two" / "settings.json";
  const fs::path bad = dir_ / "two" / "settings.json.bad";
  fs::create_directories(settings.parent_path());
  const std::string edited = "{\"board\": {\"theme\": 2, \"flipped\": false},}\n";  // a stray comma
  std::ofstream(settings, std::ios::binary) << edited;
  const std::vector<std::string> state = {"--settings", settings.string(), "--builtin", empty_engines_.string()};
  const pid_t first_pid = start(state);
  const std::string first = window_of(first_pid);
  ASSERT_FALSE(first.empty());
  expect_window_shows(first, state, "malformed-notice");  // the render reads the file too, never writes
  const pid_t second_pid = start(state);
  std::string second;
  ASSERT_TRUE(eventually([&] {
    std::istringstream found(server_->xdotool(std::string("search --onlyvisible --name '^") + TITLE + "$'"));
    for (std::string id; std::getline(found, id);)
      if (!id.empty() && id != first) second = id;
    return !second.empty();
  }, 30s)) << "no second window";
  std::this_thread::sleep_for(300ms);

  press(first, "l");  // Turkish to English
  ASSERT_TRUE(eventually([&] { return read_file(settings).find("\"language\": \"en\"") != std::string::npos; }, 10s))
      << read_file(settings);
  EXPECT_EQ(read_file(bad), edited);
  press(second, "f");
  ASSERT_TRUE(eventually([&] { return read_file(settings).find("\"flipped\": true") != std::string::npos; }, 10s))
      << read_file(settings);
  EXPECT_NE(read_file(settings).find("\"language\": \"en\""), std::string::npos) << "the first window's change is undone";
  EXPECT_EQ(read_file(bad), edited) << "the hand edit is gone";
  EXPECT_EQ(close(first_pid, first), 0);
  EXPECT_EQ(close(second_pid, second), 0);
  const auto read = settings::read_settings(read_file(settings), 8);
  EXPECT_FALSE(read.malformed);
  EXPECT_EQ(read.settings.language, texts::Language::English);
  EXPECT_TRUE(read.settings.flipped);
  EXPECT_EQ(read_file(bad), edited);
}

// A placement saved on a monitor that is gone opens on the screen, and closing it writes the
// placement it really got.
TEST_F(WindowRoad, APlacementOffTheScreenOpensOnIt) {
  const fs::path settings = dir_ / "settings.json";
  write_settings(settings, {}, std::nullopt, std::nullopt);
  std::string text = read_file(settings);
  const auto x = text.find("\"x\": 40"), y = text.find("\"y\": 40");
  ASSERT_NE(x, std::string::npos);
  ASSERT_NE(y, std::string::npos);
  text.replace(y, 7, "\"y\": 5000");
  text.replace(x, 7, "\"x\": 9000");
  std::ofstream(settings, std::ios::binary) << text;
  const pid_t pid = start({"--settings", settings.string(), "--builtin", empty_engines_.string()});
  const std::string window = window_of(pid);
  ASSERT_FALSE(window.empty());
  const auto g = server_->geometry(window);
  EXPECT_GE(g.x, 0);
  EXPECT_GE(g.y, 0);
  EXPECT_LE(g.x + g.width, 1280);
  // The fit knows the client's size only: the frame, unknown before the window is shown, may push
  // the client down by the title bar's height.
  EXPECT_LE(g.y + g.height, 1024 + 40);
  EXPECT_EQ(close(pid, window), 0);
  EXPECT_EQ(read_file(settings).find("9000"), std::string::npos) << read_file(settings);
}

// 6. PGN through the real file dialogs: save (the extension added, then the overwrite question for
// the final name) and open.
TEST_F(WindowRoad, SaveAndOpenPgnThroughTheFileDialogs) {
  const fs::path settings = dir_ / "settings.json";
  write_settings(settings, {}, std::nullopt, std::nullopt);
  const pid_t pid = start({"--settings", settings.string(), "--builtin", empty_engines_.string(), "--moves", "e4 e5 Nf3"});
  const std::string window = window_of(pid);
  ASSERT_FALSE(window.empty());
  const fs::path saved = dir_ / "game.pgn";

  // A dialog is the active window once it is up (modal over the main window); the overwrite
  // question comes after the chooser has gone, so it is neither. Not any shown window of the
  // program's: GTK's popups (the path completion's list) are such windows too, and go at once.
  auto active_window_but = [&](const std::vector<std::string>& others) {
    std::optional<std::string> found;
    eventually([&] {
      std::string id = server_->xdotool("getactivewindow");
      id = id.substr(0, id.find('\n'));
      if (!id.empty() && std::find(others.begin(), others.end(), id) == others.end()) found = id;
      return found.has_value();
    }, 20s, 100ms);
    return found;
  };
  // Ctrl+S, the name typed, Return until the chooser goes; the chooser's id.
  auto save_as = [&](const std::string& name, const std::string& picture) {
    press(window, "ctrl+s");
    auto chooser = active_window_but({window});
    EXPECT_TRUE(chooser) << "no save dialog";
    if (!chooser) return std::string();
    std::this_thread::sleep_for(500ms);
    screenshot(*chooser, picture);
    server_->xdotool("key --clearmodifiers ctrl+a");
    server_->xdotool("type --delay 20 '" + name + "'");
    std::this_thread::sleep_for(300ms);
    screenshot(*chooser, picture + "-typed");
    EXPECT_TRUE(server_->accept_file_dialog(*chooser)) << "the save dialog stays";
    return *chooser;
  };
  ASSERT_FALSE(save_as((dir_ / "game").string(), "save-dialog").empty());
  ASSERT_TRUE(eventually([&] { return fs::exists(saved); }, 20s));
  EXPECT_NE(read_file(saved).find("1. e4 e5 2. Nf3"), std::string::npos) << read_file(saved);

  // "game" again: the question is asked for game.pgn. Escape keeps the file, Yes replaces it.
  std::ofstream(saved, std::ios::binary) << "old\n";
  for (bool replace : {false, true}) {
    const std::string chooser = save_as((dir_ / "game").string(), "save-dialog-again");
    ASSERT_FALSE(chooser.empty());
    auto question = active_window_but({window, chooser});
    ASSERT_TRUE(question) << "no overwrite question";
    screenshot(*question, replace ? "overwrite-question-replaced" : "overwrite-question-kept");
    if (replace) {
      const auto g = server_->geometry(*question);  // Yes is the right one of the two buttons
      server_->click(*question, g.width * 3 / 4, g.height - 12);
      continue;
    }
    ASSERT_TRUE(server_->press_until(*question, "Escape", [&] { return server_->hidden_within(*question, 3s); }))
        << "the question stays";
    // The save runs where the question was answered: once a later Ctrl+C is answered, it has
    // written or kept the file.
    server_->set_clipboard("-");
    std::string pgn;
    EXPECT_TRUE(eventually([&] { return (pgn = copied_pgn(window)).find("1. e4 e5 2. Nf3") != std::string::npos; }, 20s, 500ms))
        << pgn;
    EXPECT_EQ(read_file(saved), "old\n");
  }
  EXPECT_TRUE(eventually([&] { return read_file(saved).find("1. e4 e5 2. Nf3") != std::string::npos; }, 20s))
      << read_file(saved);

  // Open: the saved game (or whatever is now in the file) replaces the board's.
  std::ofstream(dir_ / "other.pgn", std::ios::binary) << "[Event \"Opened\"]\n[Result \"*\"]\n\n1. d4 d5 2. c4 *\n";
  press(window, "ctrl+o");
  auto chooser = active_window_but({window});
  ASSERT_TRUE(chooser) << "no open dialog";
  std::this_thread::sleep_for(500ms);
  screenshot(*chooser, "open-dialog");
  server_->xdotool("key --clearmodifiers ctrl+l");
  server_->xdotool("type --delay 20 '" + (dir_ / "other.pgn").string() + "'");
  std::this_thread::sleep_for(300ms);
  screenshot("root", "open-dialog-typed");
  EXPECT_TRUE(server_->accept_file_dialog(*chooser)) << "the open dialog stays";
  std::string pgn;
  EXPECT_TRUE(eventually([&] { pgn = copied_pgn(window); return pgn.find("1. d4 d5 2. c4") != std::string::npos; }, 20s, 500ms)) << pgn;
  EXPECT_EQ(close(pid, window), 0);
}

// 6b. A GTK file dialog opened by a key while the button holds a piece ends the drag: after the
// dialog the piece stays home, and a later press elsewhere and a release on e4 play nothing.
TEST_F(WindowRoad, AFileDialogOpenedMidDragEndsTheDrag) {
  const fs::path settings = dir_ / "settings.json";
  write_settings(settings, {}, std::nullopt, std::nullopt);
  const std::vector<std::string> state = {"--settings", settings.string(), "--builtin", empty_engines_.string()};
  const pid_t pid = start(state);
  const std::string window = window_of(pid);
  ASSERT_FALSE(window.empty());
  auto move_to = [&](const std::string& square, int dx = 0, int dy = 0) {
    auto [x, y] = square_point(square);
    server_->xdotool(fmt::format("mousemove --window {} {} {}", window, x + dx, y + dy));
    std::this_thread::sleep_for(100ms);
  };

  server_->xdotool("windowactivate --sync " + window);
  move_to("e2");
  server_->xdotool("mousedown 1");
  move_to("e2", 0, -40);
  move_to("e3");
  screenshot(window, "file-dialog-drag-held");
  server_->xdotool("key ctrl+o");  // no --clearmodifiers: that would lift the button as well
  std::optional<std::string> chooser;
  eventually([&] {
    std::string id = server_->xdotool("getactivewindow");
    id = id.substr(0, id.find('\n'));
    if (!id.empty() && id != window) chooser = id;
    return chooser.has_value();
  }, 20s, 100ms);
  ASSERT_TRUE(chooser) << "no open dialog";
  const auto g = server_->geometry(*chooser);
  server_->xdotool(fmt::format("mousemove --window {} {} {}", *chooser, g.width / 2, g.height / 2));
  std::this_thread::sleep_for(200ms);
  server_->xdotool("mouseup 1");
  std::this_thread::sleep_for(300ms);
  screenshot("root", "file-dialog-over-drag");
  server_->xdotool("key Escape");
  ASSERT_TRUE(eventually([&] {
    std::string id = server_->xdotool("getactivewindow");
    return id.substr(0, id.find('\n')) == window;
  }, 20s, 100ms)) << "the dialog did not close";

  // No button is held: the pawn stays on e2, selected, wherever the pointer goes.
  move_to("c5");
  std::vector<std::string> selected = state;
  selected.insert(selected.end(), {"--click", "e2"});
  expect_window_shows(window, selected, "file-dialog-closed");

  // A press on the empty h5 and a release on e4 is no move.
  move_to("h5");
  server_->xdotool("mousedown 1");
  move_to("f5");
  move_to("e4");
  server_->xdotool("mouseup 1");
  std::this_thread::sleep_for(300ms);
  expect_window_shows(window, state, "file-dialog-no-move");
  // The clipboard may still hold an earlier game until the window has answered Ctrl+C.
  server_->set_clipboard("-");
  std::string pgn;
  EXPECT_TRUE(eventually([&] { return (pgn = copied_pgn(window)).find("[Result \"*\"]") != std::string::npos; }, 20s, 500ms))
      << pgn;
  EXPECT_EQ(pgn.find("1."), std::string::npos) << pgn;
  EXPECT_EQ(close(pid, window), 0);
}

// 7. No engine outlives the program, whether its window closes or it is killed.
TEST_F(WindowRoad, NoEngineIsLeftAfterCloseOrKill) {
  const fs::path settings = dir_ / "settings.json";
  write_settings(settings, {entry("Stockfish", "/usr/games/stockfish", engine::Protocol::Uci)}, std::nullopt, std::nullopt);
  for (bool kill : {false, true}) {
    const pid_t pid = start({"--settings", settings.string(), "--builtin", empty_engines_.string(), "--analysis"});
    const std::string window = window_of(pid);
    ASSERT_FALSE(window.empty());
    std::vector<pid_t> engines;
    EXPECT_TRUE(eventually([&] { return !(engines = children_of(pid)).empty(); }, 20s)) << "no engine started";
    if (kill) {
      ::kill(pid, SIGKILL);
      EXPECT_TRUE(test_support::wait_process(pid, 10s));
      std::erase(started_, pid);
    } else {
      EXPECT_EQ(close(pid, window), 0);
    }
    for (pid_t engine : engines) EXPECT_TRUE(eventually([&] { return !alive(engine); }, 10s)) << "engine " << engine << (kill ? " after SIGKILL" : " after close");
  }
}

// With no engines set up, the built-in korvane of the installed layout plays Black at once.
TEST_F(WindowRoad, TheBuiltInEnginePlaysBlackAtOnce) {
  const pid_t pid = start({}, {}, SUITE_DIR "/velmora");
  const std::string window = window_of(pid);
  ASSERT_FALSE(window.empty());
  click_square(window, "e2");
  click_square(window, "e4");
  std::string pgn;
  EXPECT_TRUE(eventually([&] { pgn = copied_pgn(window); return pgn.find("1. e4 ") != std::string::npos && pgn.find("1. e4 *") == std::string::npos; }, 40s, 500ms))
      << pgn;
  EXPECT_NE(pgn.find("[Black \"Korvane"), std::string::npos) << pgn;
  screenshot(window, "builtin-after-e4");
  EXPECT_EQ(close(pid, window), 0);
}

// A bad "--white" opens the window on the default state; the error follows its close.
TEST_F(WindowRoad, ABadEngineNumberOpensTheDefaultWindowThenFails) {
  const pid_t pid = start({"--no-settings", "--builtin", empty_engines_.string(), "--white", "0"});
  const std::string window = window_of(pid);
  ASSERT_FALSE(window.empty());
  // The error box comes after the window, with the program's title (another window of that title).
  std::optional<std::string> box;
  EXPECT_TRUE(server_->close_with_alt_f4(window, [&] {
    return eventually([&] {
      box = server_->wait_for_window(TITLE, 100ms);
      return box && *box != window;
    }, 10s, 100ms);
  }));
  ASSERT_TRUE(box && *box != window);
  std::this_thread::sleep_for(500ms);
  screenshot(*box, "error-box-after-window");
  EXPECT_NE(read_file(dir_ / "err.txt").find("--white/--black: engines are numbered from 1"), std::string::npos)
      << read_file(dir_ / "err.txt");
  std::optional<int> code;
  server_->press_until(*box, "Return", [&] { return (code = test_support::wait_process(pid, 10s)).has_value(); });
  EXPECT_EQ(code, 1);
  if (code) std::erase(started_, pid);
}

// 8. Without a display the window road fails with exit code 1 and says why.
TEST(WindowRoadWithoutDisplay, FailsWithExitOneAndItsErrorOnStandardError) {
  test_support::TempFolder folder("window-no-display");
  const fs::path err = folder.path() / "err.txt";
  const pid_t pid = test_support::spawn_process({VELMORA_PROGRAM, "--no-settings"},
                                                {"PATH=/usr/bin:/bin", "HOME=" + folder.path().string()}, {}, err);
  EXPECT_EQ(test_support::wait_process(pid, 30s), 1);
  const std::string text = read_file(err);
  EXPECT_NE(text.find("display"), std::string::npos) << text;
}

// GTK sets the user's locale: numbers and ASCII case must not follow it.
TEST_F(WindowRoad, ATurkishLocaleChangesNeitherTheSettingsNorThePicture) {
  // Where the locale is not installed, compile it into a folder of the test's own (glibc reads
  // LOCPATH), so the test runs on any machine with Debian's locale sources.
  std::vector<std::string> locale_env = {"LC_ALL=tr_TR.UTF-8"};
  if (test_support::command_output("locale -a 2>/dev/null").find("tr_TR.utf8") == std::string::npos) {
    const fs::path locales = dir_ / "locales";
    fs::create_directories(locales);
    if (std::system(("localedef -i tr_TR -f UTF-8 '" + (locales / "tr_TR.UTF-8").string() + "' >/dev/null 2>&1").c_str()) != 0)
      FAIL() << "the tr_TR.UTF-8 locale is neither installed nor buildable with localedef (Debian's locales package)";
    locale_env.push_back("LOCPATH=" + locales.string());
  }
  const fs::path settings = dir_ / "settings.json";
  write_settings(settings, {}, std::nullopt, std::nullopt);
  const fs::path shown = dir_ / "shown.json";
  fs::copy_file(settings, shown);
  const pid_t pid = start({"--settings", settings.string(), "--builtin", empty_engines_.string(), "--lang", "tr"},
                          locale_env);
  const std::string window = window_of(pid);
  ASSERT_FALSE(window.empty());
  press(window, "i");  // no key of the map, whatever the locale's case rules
  expect_window_shows(window, {"--settings", shown.string(), "--builtin", empty_engines_.string(), "--lang", "tr"},
                      "turkish-locale");
  press(window, "f");
  press(window, "f");
  EXPECT_TRUE(eventually([&] { return read_file(settings).find("\"flipped\": false") != std::string::npos; }, 20s));
  EXPECT_EQ(close(pid, window), 0);
  auto read = settings::read_settings(read_file(settings), 8);
  EXPECT_FALSE(read.malformed);
  EXPECT_EQ(read.settings.window.width, 1120) << read_file(settings);
}

}  // namespace
