// The update dialog in velmora's real window under a private X server, against the local HTTPS
// test server: opened from the settings by a manual check, it shows the offered version and the
// notes; during a slow download its progress bar moves; cancel brings the offer back; a finished
// download restarts the program into the new version, which confirms itself after its first paint.
#include <gtest/gtest.h>

#include <cairo.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <signal.h>
#include <sys/stat.h>
#include <thread>

#include <fmt/format.h>

#include "gui/app/app.h"
#include "gui/settings/settings.h"
#include "gui/view/dialog_layout.h"
#include "gui/view/layout.h"
#include "gui/view/render.h"
#include "support/display.h"
#include "support/temp_folder.h"
#include "sys/digest.h"
#include "update/manifest.h"
#include "update/state.h"
#include "update/support/test_server.h"
#include "update/support/testing.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::eventually;
using test_support::XServer;

constexpr const char* TITLE = "Brackwyn Chess";
constexpr uint32_t ACCENT = 0xE8C36A;
constexpr int WIDTH = 1120, HEIGHT = 780;

// The colours (without alpha) of a PNG's pixels, row by row; empty when it cannot be read. Decoded
// once: a comparison that decoded the file again for each row took minutes on a busy machine.
struct Picture {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
  uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)]; }
};

Picture read_png(const fs::path& png) {
  Picture picture;
  cairo_surface_t* s = cairo_image_surface_create_from_png(png.c_str());
  if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
    cairo_surface_flush(s);
    picture.width = cairo_image_surface_get_width(s);
    picture.height = cairo_image_surface_get_height(s);
    for (int y = 0; y < picture.height; ++y) {
      const auto* p = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s));
      for (int x = 0; x < picture.width; ++x) picture.pixels.push_back(p[x] & 0xFFFFFF);
    }
  }
  cairo_surface_destroy(s);
  return picture;
}

long differing_pixels(const fs::path& a, const fs::path& b) {
  const Picture pa = read_png(a), pb = read_png(b);
  if (pa.pixels.empty() || pa.width != pb.width || pa.height < HEIGHT || pb.height < HEIGHT) return -1;
  long count = 0;
  for (int y = 0; y < HEIGHT; ++y)
    for (int x = 0; x < pa.width; ++x) count += pa.at(x, y) != pb.at(x, y);
  return count;
}

// Accent pixels on the progress bar's middle row: how far the bar has filled.
long bar_fill(const fs::path& png, const view::DialogLayout& d) {
  const int y = static_cast<int>(d.top + (52 + 18 + 8 + 18 + 4 + 5));
  const Picture picture = read_png(png);
  if (y >= picture.height) return 0;
  long count = 0;
  for (int x = static_cast<int>(d.content_left()); x < static_cast<int>(d.content_left() + d.content_width()) &&
                                                   x < picture.width;
       ++x)
    count += picture.at(x, y) == ACCENT;
  return count;
}

// Each thread of a process with its state and where in the kernel it waits.
std::string threads_of(pid_t pid) {
  std::string report;
  std::error_code error;
  for (const auto& task : fs::directory_iterator(fmt::format("/proc/{}/task", pid), error)) {
    const std::string stat = test_support::read_file(task.path() / "stat");
    const auto close = stat.rfind(')');
    report += fmt::format("{} {} {}\n", stat.substr(0, close == std::string::npos ? 0 : close + 1),
                          close == std::string::npos ? "" : stat.substr(close + 2, 1),
                          test_support::read_file(task.path() / "wchan"));
  }
  return report;
}

class UpdateWindow : public testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    server = XServer::start(why);
    if (!server) FAIL() << why;
    fs::create_directories(folder);
    fs::create_directories(engines);
    // An installed copy: the program with install.json beside it.
    fs::copy_file(VELMORA_TEST_KEY_PROGRAM, folder / "velmora");
    test_support::write_file(folder / "velmorun", "#!/bin/sh\n");
    test_support::write_file(folder / "install.json", "{\"version\":\"0.1.0\",\"files\":[\"velmora\",\"velmorun\"]}");
    settings::Settings s;
    s.language = texts::Language::English;
    s.check_updates = false;
    s.window = {40, 40, WIDTH, HEIGHT, 0};
    std::ofstream(settings_path, std::ios::binary) << settings::settings_text(s);
    options.settings_path = settings_path;
    options.engines_folder = engines;
  }

  // Version 0.2.0 with one changed file, served as given.
  void serve(const std::string& name, const std::string& body, test_support::Route file) {
    manifest_text = fmt::format(
        R"({{"version":"0.2.0","notes":{{"en":"Faster analysis.\n\nA clearer board.","tr":"Daha hızlı analiz."}},)"
        R"("files":[{{"name":"{}","url":"files/{}","size":{},"sha256":"{}"}}]}})",
        name, name, body.size(), sys::hex_text(sys::sha256(body)));
    https.route("/rel/latest.json", {.body = manifest_text});
    https.route("/rel/latest.json.sig", {.body = update::testing::sign_with_test_key(manifest_text)});
    file.body = body;
    https.route("/rel/files/" + name, std::move(file));
  }

  // Without a display: as from a console.
  pid_t start(bool display = true) {
    std::vector<std::string> env = server->env({"VELMORA_UPDATE_URL=" + https.base() + "/rel/latest.json",
                                                "VELMORA_TEST_TRUST=" + test_support::run_certificate().certificate.string()});
    if (!display) std::erase_if(env, [](const std::string& entry) { return entry.starts_with("DISPLAY="); });
    const pid_t pid = test_support::spawn_process(
        {(folder / "velmora").string(), "--settings", settings_path.string(), "--builtin", engines.string()}, env,
        dir / "out.txt", dir / "err.txt");
    EXPECT_GT(pid, 0);
    return pid;
  }

  // Whether a process runs the installed program file.
  bool program_runs() const {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
      std::error_code unreadable;
      if (fs::read_symlink(entry.path() / "exe", unreadable) == folder / "velmora") return true;
    }
    return false;
  }

  std::string stderr_text() const { return test_support::command_output("cat " + (dir / "err.txt").string()); }

  // Starts the installed program and waits for its window to settle.
  void start_window(pid_t& pid, std::string& window) {
    pid = start();
    ASSERT_GT(pid, 0);
    const auto found = server->wait_for_window(TITLE, 30s);
    ASSERT_TRUE(found) << stderr_text();
    window = *found;
    std::this_thread::sleep_for(300ms);
  }

  fs::path shot(const std::string& window, const std::string& name) {
    const fs::path png = dir / (name + ".png");
    EXPECT_TRUE(server->screenshot(window, png));
    if (auto keep = test_support::screenshot_folder()) fs::copy_file(png, *keep / png.filename(), fs::copy_options::overwrite_existing);
    return png;
  }
  void click(const std::string& window, const view::Rect& r) {
    server->click(window, static_cast<int>(r.x + r.width / 2), static_cast<int>(r.y + r.height / 2));
  }
  view::Rect footer(const app::App& expected, app::ActionCode code) {
    const auto layout = view::dialog_layout(expected, WIDTH, HEIGHT, 1);
    for (const view::DialogButton& b : layout->footer)
      if (b.action.code == code) return b.rect;
    ADD_FAILURE() << "no footer button " << static_cast<int>(code);
    return view::Rect{};
  }

  // Settings, then "Check now" (the fourth control of the settings dialog): the window shows the
  // offer exactly as the off-screen render of that state. Leaves `expected` in that state.
  void open_offer(const std::string& window, app::App& expected, const fs::path& offer_render) {
    const view::MainLayout main = view::main_layout(expected, WIDTH, HEIGHT, 1);
    for (const view::HitTarget& t : main.buttons)
      if (t.action.code == app::ActionCode::OpenSettings) click(window, t.rect);
    expected.dialog = dialog::Settings{};
    expected.update_source = update::UpdateSource{};
    const view::Rect check_now = view::dialog_layout(expected, WIDTH, HEIGHT, 1)->controls.at(3).rect;
    std::this_thread::sleep_for(300ms);
    click(window, check_now);
    expected.dialog = dialog::Update{};
    expected.update_phase.value = update::UpdatePhase::Available{*update::parse_manifest(manifest_text)};
    ASSERT_TRUE(view::render_png(expected, offer_render, WIDTH, HEIGHT, 1));
    long diff = -1;
    EXPECT_TRUE(eventually([&] { return (diff = differing_pixels(shot(window, "offer"), offer_render)) == 0; }, 20s))
        << "the window differs from the offer's render in " << diff << " pixels; stderr: " << stderr_text();
  }

  // From the installed program's start to the offer and "Update now": the window closes for the
  // restart.
  void update_now() {
    pid_t pid = -1;
    std::string window;
    ASSERT_NO_FATAL_FAILURE(start_window(pid, window));
    auto expected_app = app::App::from_options(options, {});
    ASSERT_TRUE(expected_app);
    open_offer(window, *expected_app, dir / "offer-render.png");
    click(window, footer(*expected_app, app::ActionCode::UpdateNow));
    EXPECT_EQ(test_support::wait_process(pid, 60s), 0) << "the old window closes for the restart; " << stderr_text();
  }

  // The window shows the main view with this status line exactly as its off-screen render does.
  void expect_status_render(const std::string& window, const std::string& status, const std::string& name) {
    auto expected = app::App::from_options(options, {});
    ASSERT_TRUE(expected);
    expected->status = status;
    const fs::path render = dir / (name + "-render.png");
    ASSERT_TRUE(view::render_png(*expected, render, WIDTH, HEIGHT, 1));
    long diff = -1;
    EXPECT_TRUE(eventually([&] { return (diff = differing_pixels(shot(window, name), render)) == 0; }, 20s))
        << "the " << name << " window differs from its render in " << diff << " pixels";
  }

  // Closes the window of a restarted program with Alt+F4. Started detached, it is no child of
  // ours: it is made sure to be gone.
  void close_restarted(const std::string& window, pid_t pid) {
    server->close_with_alt_f4(window, [&] { return server->window_gone(TITLE, 15s); });
    EXPECT_TRUE(server->window_gone(TITLE, 60s)) << threads_of(pid);
    if (pid > 0) ::kill(pid, SIGKILL);
  }

  std::unique_ptr<XServer> server;
  test_support::TempFolder temp{"update-window"};
  const fs::path dir = temp.path();
  const fs::path folder = dir / "install";
  const fs::path settings_path = dir / "settings.json";
  const fs::path engines = dir / "no-engines";
  test_support::TestServer https{test_support::TestServer::Mode::Https};
  std::string manifest_text;
  app::LaunchOptions options;
};

TEST_F(UpdateWindow, TheDialogShowsTheOfferTheBarMovesAndCancelWorks) {
  // Version 0.2.0 changes velmorun: 4 MiB in 32 KiB pieces, 300 ms apart (about forty seconds),
  // so the download is still running when the test cancels it.
  serve("velmorun", std::string(4 << 20, 'v'), {.chunk = 32768, .chunk_delay = 300ms});
  pid_t pid = -1;
  std::string window;
  ASSERT_NO_FATAL_FAILURE(start_window(pid, window));
  auto expected_app = app::App::from_options(options, {});
  ASSERT_TRUE(expected_app);
  app::App& expected = *expected_app;
  const fs::path offer_render = dir / "offer-render.png";
  open_offer(window, expected, offer_render);

  // Update now: the bar fills while the slow download runs.
  click(window, footer(expected, app::ActionCode::UpdateNow));
  expected.update_phase.value = update::UpdatePhase::Downloading{*update::parse_manifest(manifest_text), 0, 0};
  const view::DialogLayout downloading = *view::dialog_layout(expected, WIDTH, HEIGHT, 1);
  long first = 0, later = 0;
  EXPECT_TRUE(eventually([&] { return (first = bar_fill(shot(window, "downloading-1"), downloading)) > 20; }, 20s)) << first;
  EXPECT_TRUE(eventually([&] { return (later = bar_fill(shot(window, "downloading-2"), downloading)) > first + 20; }, 20s))
      << first << " then " << later;
  EXPECT_LT(later, static_cast<long>(downloading.content_width()) - 20) << "still downloading";

  // Cancel: the offer with its three choices is back, and nothing was installed.
  click(window, footer(expected, app::ActionCode::CancelDownload));
  long diff = -1;
  EXPECT_TRUE(eventually([&] { return (diff = differing_pixels(shot(window, "cancelled"), offer_render)) == 0; }, 20s))
      << "after cancel the window differs from the offer's render in " << diff << " pixels";
  EXPECT_EQ(test_support::read_file(folder / "velmorun"), "#!/bin/sh\n");

  server->close_with_alt_f4(window, [&] { return server->window_gone(TITLE, 15s); });
  const auto ended = test_support::wait_process(pid, 60s);
  // Whether the close request was lost or the program hangs in it: the window and its threads.
  EXPECT_EQ(ended, 0) << "window still shown: " << !server->window_gone(TITLE, 0ms) << "\n" << threads_of(pid);
  EXPECT_FALSE(fs::exists(folder / "update.json"));
}

// The new version is velmora itself (the same program with bytes appended): the window closes, the
// program starts again from its path, and the new process confirms the update after its first
// paint, which its status line says.
TEST_F(UpdateWindow, UpdateNowRestartsIntoTheNewVersionWhichConfirmsItself) {
  const std::string new_bytes = test_support::read_file(VELMORA_TEST_KEY_PROGRAM) + "\nversion 0.2.0\n";
  serve("velmora", new_bytes, {.chunk = 1 << 20});
  ASSERT_NO_FATAL_FAILURE(update_now());
  std::optional<std::string> restarted;
  // The old process has ended: a window of the title now is the new process's (its id may be the
  // old one's again, as the X server reuses them).
  EXPECT_TRUE(eventually([&] { return (restarted = server->wait_for_window(TITLE, 1s)).has_value(); }, 30s))
      << stderr_text() << test_support::command_output("ls -la " + folder.string() + "; cat " + (folder / "update.json").string());
  ASSERT_TRUE(restarted);
  const std::string new_pid_text = server->xdotool("getwindowpid " + *restarted);
  const pid_t new_pid = static_cast<pid_t>(std::atol(new_pid_text.c_str()));
  EXPECT_TRUE(eventually([&] { return !fs::exists(folder / "update.json"); }, 30s)) << "confirmed after the first paint";
  EXPECT_FALSE(fs::exists(folder / "velmora.old"));
  EXPECT_FALSE(fs::exists(folder / "update.staging"));
  EXPECT_TRUE(test_support::read_file(folder / "velmora") == new_bytes);
  struct stat st {};
  EXPECT_EQ(::stat((folder / "velmora").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  EXPECT_NE(test_support::read_file(folder / "install.json").find("\"version\": \"0.2.0\""), std::string::npos);

  // The status line of the new window: rendered off-screen with that status, it matches.
  expect_status_render(*restarted, "The program was updated to version 0.2.0", "restarted");

  close_restarted(*restarted, new_pid);
}

// A new version that dies while it draws its first frame was never confirmed: update.json and the
// old copy are still there when it has died, and the next start rolls it back and says so.
TEST_F(UpdateWindow, ANewVersionThatDiesDrawingItsFirstFrameIsRolledBack) {
  const std::string old_bytes = test_support::read_file(VELMORA_TEST_KEY_PROGRAM);
  serve("velmora", old_bytes + "VELMORA-DIES-DRAWING\n", {.chunk = 1 << 20});
  ASSERT_NO_FATAL_FAILURE(update_now());

  // The restarted new version records its first start, then dies in its first paint.
  std::optional<update::UpdateState> state;
  EXPECT_TRUE(eventually([&] {
    state = update::read_update_state(folder);
    return state && state->attempts == 1 && !fs::exists("/proc/" + std::to_string(state->pid));
  }, 30s)) << "the new version's first start did not end";
  ASSERT_TRUE(state) << "confirmed before its first frame was drawn";
  EXPECT_TRUE(test_support::read_file(folder / "velmora.old") == old_bytes);

  // The user starts it from a console first: rolled back and restarted, but the old version can
  // open no window there either, so it tells nobody yet.
  const pid_t console = start(false);
  ASSERT_GT(console, 0);
  EXPECT_EQ(test_support::wait_process(console, 60s), 0) << "the start that rolls back restarts the program; " << stderr_text();
  EXPECT_TRUE(eventually([&] { return !program_runs(); }, 30s)) << "the restarted program did not end";
  state = update::read_update_state(folder);
  ASSERT_TRUE(state && state->rolled_back);
  EXPECT_FALSE(state->notified) << "a start without a window gave the notice";
  EXPECT_NE(stderr_text().find("display"), std::string::npos) << stderr_text();

  // Then with a display: the old version's window tells why, and that counts as told.
  const pid_t again = start();
  ASSERT_GT(again, 0);
  const auto restored = server->wait_for_window(TITLE, 30s);
  ASSERT_TRUE(restored) << stderr_text();
  EXPECT_TRUE(test_support::read_file(folder / "velmora") == old_bytes);
  expect_status_render(*restored, "0.2.0 could not start; the previous version was restored.", "rolled-back");
  EXPECT_TRUE(eventually([&] { return update::read_update_state(folder)->notified; }, 30s)) << "the window gave the notice";
  server->close_with_alt_f4(*restored, [&] { return server->window_gone(TITLE, 15s); });
  EXPECT_EQ(test_support::wait_process(again, 60s), 0) << threads_of(again);
}

}  // namespace
