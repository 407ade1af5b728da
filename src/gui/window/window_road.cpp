#include "gui/window/window_road.h"

#include <gtk/gtk.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>
#include <variant>
#include <vector>

#include "gui/app/actions.h"
#include "gui/app/drain.h"
#include "gui/app/game.h"
#include "gui/app/input.h"
#include "gui/app/stored.h"
#include "gui/app/update_flow.h"
#include "gui/icon/icon.h"
#include "gui/input/input.h"
#include "gui/shell/clipboard.h"
#include "gui/shell/dialogs.h"
#include "gui/shell/window.h"
#include "gui/window/clock.h"
#include "gui/window/effects.h"
#include "gui/window/frame.h"
#include "gui/window/keys.h"
#include "gui/window/placement.h"
#include "sys/detached.h"
#include "sys/process.h"
#include "sys/text.h"

namespace window {

namespace {

using Clock = std::chrono::steady_clock;

// File dialogs and the clipboard of the real desktop, modal to the main window.
class ShellHost : public EffectHost {
 public:
  ShellHost(shell::Window* owner, std::string& copied) : owner_(owner), copied_(copied) {}
  std::optional<std::filesystem::path> choose_file(const shell::FileDialog& dialog) override {
    // The window behind the modal dialog shows the state it opened on (a dropped drag's piece
    // back on its square), not the last frame.
    owner_->redraw();
    return shell::choose_file(owner_, dialog);
  }
  void set_clipboard_text(const std::string& text) override {
    shell::set_clipboard_text(text);
    copied_ = text;
  }
  std::optional<std::string> clipboard_text() override { return shell::clipboard_text(); }

 private:
  shell::Window* owner_;
  std::string& copied_;
};

// The text copied last stays on the clipboard after we exit: a clipboard manager takes it where
// one runs; elsewhere xclip (when installed) is handed the text and serves it from then on.
void keep_copied_text(const std::string& copied) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || copied.empty()) return;
  if (gdk_display_supports_clipboard_persistence(display)) {
    shell::keep_clipboard();
    return;
  }
  if (shell::clipboard_text() != copied) return;  // another program owns the clipboard by now
  // The text goes through a private file that the shell removes once xclip has read it (xclip
  // then leaves its server behind and ends). A program started detached is not one of our
  // engines, which die with us.
  char name[] = "/tmp/velmora-clipboard-XXXXXX";
  const int fd = ::mkstemp(name);
  if (fd < 0) return;
  const bool written = sys::write_all(fd, copied).has_value();
  ::close(fd);
  if (!written) {
    ::unlink(name);
    return;
  }
  const std::vector<std::string> args = {"sh", "-c", "xclip -selection clipboard -i \"$1\" 2>/dev/null; rm -f \"$1\"",
                                         "sh", name};
  if (!sys::spawn_detached("/bin/sh", args, "/")) ::unlink(name);
}

struct WindowState {
  std::optional<app::App> app;
  std::unique_ptr<shell::Window> window;
  PlacementTracker tracker{settings::WindowPlacement{}};
  bool capturing = false;  // a press picked up a piece and holds the pointer
  FramePainter painter;
  std::string copied;  // the text this window put on the clipboard last
  bool first_frame_done = false;
  bool update_confirmed = false;
  std::function<void()> inside_first_frame;

  app::App& state() { return *app; }
  void repaint() {
    if (window) window->redraw();
  }
  shell::Metrics metrics() const { return window->metrics(); }
  // The state learns the window's size before it handles anything: its lists scroll by the rows
  // they draw there.
  void track_size() {
    const shell::Metrics m = metrics();
    if (m.width > 0 && m.height > 0) app->client = {m.width, m.height, m.scale};
  }

  void paint(cairo_t* cr, const shell::Metrics& m) {
    painter.paint(cr, *app, m.width, m.height, m.scale, Clock::now());
    if (first_frame_done) return;
    if (inside_first_frame) inside_first_frame();
    first_frame_done = true;
    window->waker().wake();  // the update is confirmed from the loop, once this frame is out
  }

  // A new version is final only once it has drawn a whole frame: one that dies drawing it is
  // rolled back at the next start.
  void confirm_update_once() {
    if (!first_frame_done || update_confirmed) return;
    update_confirmed = true;
    app::confirm_update(*app);
    repaint();
  }

  void run(std::optional<app::Effect> effect) {
    if (!effect) return;
    ShellHost host(window.get(), copied);
    run_effect(*app, std::move(*effect), host);
    // A file dialog ended the drag; its grab went with it.
    if (!app->drag.active()) capturing = false;
  }

  bool editing_option() {
    auto* options = app::open_engine_options(*app);
    return options && options->edited;
  }

  void key(const shell::KeyEvent& e) {
    track_size();
    auto press = key_press(e.keyval, e.modifiers.ctrl, e.modifiers.shift, e.modifiers.alt);
    if (press) run(app::key_action(*app, press->code, press->ctrl, press->shift));
    // The editing keys reach an edited option field as the characters they type; the input
    // method delivers only printable text.
    if (!e.modifiers.alt || e.modifiers.ctrl) {
      if (auto c = control_character(e.keyval, e.modifiers.ctrl); c && editing_option()) {
        app::type_option_character(*app, *c);
        press = KeyPress{};
      }
    }
    if (press) repaint();
  }

  void text(const std::string& typed) {
    if (!editing_option()) return;
    for (size_t pos = 0; pos < typed.size();) app::type_option_character(*app, sys::next_code_point(typed, pos));
    repaint();
  }

  void button(const shell::ButtonEvent& e) {
    if (e.button != 1) return;
    track_size();
    const shell::Metrics m = metrics();
    if (e.pressed) {
      run(input::click_action(*app, e.x, e.y, m.width, m.height, m.scale));
      capturing = app->drag.active();
    } else {
      input::release_drag(*app, e.x, e.y, m.width, m.height, m.scale);
      capturing = false;
    }
    repaint();
  }

  void motion(const shell::MotionEvent& e) {
    if (!app->drag.active()) return;
    app->pointer = {e.x, e.y};
    repaint();
  }

  void scroll(const shell::ScrollEvent& e) {
    if (e.steps == 0) return;
    track_size();
    // Each notch scrolls three rows; the action's effect, if any, is not for the wheel to run.
    const int notches = e.steps < 0 ? -e.steps : e.steps;
    for (int i = 0; i < notches; ++i)
      (void)app::perform_action(*app, app::Action{app::ActionCode::Scroll, static_cast<int8_t>(e.steps < 0 ? -3 : 3)});
    repaint();
  }

  void grab_broken() {
    if (!capturing) return;
    capturing = false;
    app::reset_board_input(*app);
    repaint();
  }

  void wake() {
    track_size();
    confirm_update_once();
    if (app::drain_events(*app)) repaint();
    if (app->restart) window->close();
  }

  void tick() {
    if (clock_tick(*app, Clock::now())) repaint();
  }

  bool close_request() {
    if (auto placement = window->placement()) {
      tracker.report({placement->has_position ? std::optional(placement->x) : std::nullopt,
                      placement->has_position ? std::optional(placement->y) : std::nullopt, placement->width,
                      placement->height, placement->maximized, false, false});
    }
    if (auto remembered = tracker.placement()) app::remember_window_placement(*app, *remembered);
    return true;
  }
};

// The monitors' work areas in GTK's window units, for the stored placement to land on a screen.
std::vector<WorkArea> work_areas() {
  std::vector<WorkArea> areas;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return areas;
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
    GdkRectangle r{};
    gdk_monitor_get_workarea(gdk_display_get_monitor(display, i), &r);
    if (r.width > 0 && r.height > 0) areas.push_back({r.x, r.y, r.width, r.height});
  }
  return areas;
}

std::vector<canvas::PixelBitmap> icon_pictures() {
  std::vector<canvas::PixelBitmap> pictures;
  for (uint32_t size : {16u, 32u, 48u, 64u, 256u}) {
    auto bitmap = canvas::create_bitmap(size, size);
    if (!bitmap) continue;
    cairo_t* cr = cairo_create(bitmap->surface());
    icon::draw_app_icon(cr, 0, 0, static_cast<float>(size));
    cairo_destroy(cr);
    pictures.push_back(std::move(*bitmap));
  }
  return pictures;
}

shell::WindowHandlers handlers(WindowState* s) {
  shell::WindowHandlers h;
  h.paint = [s](cairo_t* cr, const shell::Metrics& m) { s->paint(cr, m); };
  h.button = [s](const shell::ButtonEvent& e) { s->button(e); };
  h.motion = [s](const shell::MotionEvent& e) { s->motion(e); };
  h.scroll = [s](const shell::ScrollEvent& e) { s->scroll(e); };
  h.key = [s](const shell::KeyEvent& e) { s->key(e); };
  h.text = [s](const std::string& t) { s->text(t); };
  h.grab_broken = [s] { s->grab_broken(); };
  h.close_request = [s] { return s->close_request(); };
  h.scale_changed = [s] { s->repaint(); };
  h.wake = [s] { s->wake(); };
  return h;
}

}  // namespace

std::expected<bool, std::string> run_gui(const app::LaunchOptions& options, std::optional<std::string>& error_slot,
                                         std::function<void()> inside_first_frame) {
  if (!shell::open_display()) return std::unexpected(std::string("cannot open the display"));
  auto state = std::make_unique<WindowState>();
  state->inside_first_frame = std::move(inside_first_frame);
  const std::vector<canvas::PixelBitmap> icons = icon_pictures();
  shell::WindowConfig config;
  config.title = WINDOW_TITLE;
  config.name = WINDOW_CLASS;
  config.width = DEFAULT_WIDTH;
  config.height = DEFAULT_HEIGHT;
  config.min_width = MIN_WIDTH;
  config.min_height = MIN_HEIGHT;
  config.icons = icons;
  auto window = shell::Window::open(config, handlers(state.get()));
  if (!window) return std::unexpected(window.error());
  state->window = std::move(*window);

  // Workers wake the window through the shell's waker, which checks that the window still lives
  // when the wake-up runs. The fallback state after a bad "--white"/"--black" gets the same waker:
  // its engines and detections must still reach the window.
  const shell::Waker shell_waker = state->window->waker();
  events::UiWaker waker([shell_waker] { shell_waker.wake(); });
  auto app = app::App::from_options(options, waker);
  if (app) {
    state->app.emplace(std::move(*app));
  } else {
    error_slot = app.error();
    state->app.emplace(waker);
  }

  // The placement applied is what the tracker starts from: a window the user never moves gives
  // back exactly this, so closing it writes nothing.
  const settings::WindowPlacement stored = state->app->window;
  const std::vector<WorkArea> areas = work_areas();
  const settings::WindowPlacement applied = fit_to_work_area(stored, areas);
  state->tracker = PlacementTracker(applied);
  if (applied.known())
    state->window->set_placement({applied.x, applied.y, applied.width, applied.height, applied.maximized == 1, true});
  state->window->start_timer(std::chrono::milliseconds(CLOCK_TICK_MS), [s = state.get()] { s->tick(); });
  shell_waker.wake();  // events sent before the window existed are drained at once
  state->window->show();
  state->window->run();
  keep_copied_text(state->copied);
  const bool restart = state->app->restart;
  // The state goes with the window: running matches stop and engine sessions are cancelled.
  state->app.reset();
  return restart;
}

}  // namespace window
