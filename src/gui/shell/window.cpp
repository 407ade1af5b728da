/*
 * Implements a top-level GTK window holding one drawing area. Input, paint and lifecycle signals
 * are translated into the caller's WindowHandlers, with coordinates in device pixels. open_display
 * initialises GTK once on the process's main thread and records it as the UI thread, which every
 * other entry point checks. Window::Impl owns the widgets, the input method, a timer, an optional
 * main loop, and the normal-rectangle bookkeeping behind placement(). It also shares a WakeCell
 * with each Waker, so other threads can post a wake that runs on the UI thread while the window
 * lives. Destroying the widget, however it happens, goes through forget_window, which clears that
 * state and ends run().
 */
#include "gui/shell/window.h"

#include <gtk/gtk.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>

namespace shell {

namespace {

std::mutex display_mutex;
// Set only after a main-thread attempt, so a failed attempt from a worker does not stop a later
// try from the main thread; a failed GTK init is never retried.
bool display_tried = false;
// Atomic so on_ui_thread can read it from any thread without taking the mutex.
std::atomic<bool> display_ok{false};
std::thread::id ui_thread;

Modifiers modifiers_of(guint state) {
  return Modifiers{(state & GDK_CONTROL_MASK) != 0, (state & GDK_SHIFT_MASK) != 0, (state & GDK_MOD1_MASK) != 0};
}

// Rounded to whole pixels, saturating: window sizes are integers and NaN must not reach GTK.
int whole_pixels(double value) {
  if (!(value > 0)) return 0;
  // For example, 800 × 1.25 gives 1000, 0.4 gives 0, and a negative value or NaN also gives 0.
  if (value >= 1e9) return 1000000000;
  return static_cast<int>(std::lround(value));
}

}  // namespace

bool open_display() {
  // GTK belongs to the process's main thread: a worker's fatal failure must not start it.
  std::lock_guard lock(display_mutex);
  if (!display_tried) {
    // On Linux a thread's id equals the process id only for the main thread.
    if (::gettid() != ::getpid()) return false;
    display_tried = true;
    display_ok = gtk_init_check(nullptr, nullptr);
    if (display_ok) ui_thread = std::this_thread::get_id();
  }
  return display_ok;
}

bool on_ui_thread() { return display_ok && std::this_thread::get_id() == ui_thread; }

namespace detail {

// Shared by the window and every `Waker`. `window` is read and written on the UI thread only
// (by the window and by the dispatch), so a post queued before the window went finds it empty.
struct WakeCell {
  std::atomic<bool> open{true};
  // Set while a wake dispatch is pending, so many posts collapse into one idle callback.
  std::atomic<bool> queued{false};
  Window::Impl* window = nullptr;
};

}  // namespace detail

struct Window::Impl {
  WindowHandlers handlers;
  GtkWidget* window = nullptr;  // null once destroyed
  GtkWidget* area = nullptr;
  GtkIMContext* im = nullptr;
  GMainLoop* loop = nullptr;
  // A GLib source id; 0 means no timer is running.
  guint timer = 0;
  std::function<void()> tick;
  std::shared_ptr<detail::WakeCell> wake_cell = std::make_shared<detail::WakeCell>();
  Placement normal;  // the last rectangle seen while neither maximized nor fullscreen
  // The one before it: the resize that maximizes a window reaches us before the state that says
  // so, and must not count as the normal rectangle.
  Placement before_normal;
  bool maximized = false;
  // Cleared on Wayland, where clients cannot read or set their window position.
  bool has_position = true;

  // The scale factor times the screen's dpi over 96; for example, factor 2 at 120 dpi gives 2.5.
  float scale() const {
    if (!area) return 1.0f;
    const int factor = gtk_widget_get_scale_factor(area);
    const double dpi = gdk_screen_get_resolution(gtk_widget_get_screen(area));
    return static_cast<float>(factor * (dpi > 0 ? dpi / 96.0 : 1.0));
  }
  int factor() const { return area ? gtk_widget_get_scale_factor(area) : 1; }
  // One logical pixel of the layouts in GTK units: the screen's resolution over 96.
  double resolution_scale() const {
    const double dpi = gdk_screen_get_resolution(gdk_screen_get_default());
    return dpi > 0 ? dpi / 96.0 : 1.0;
  }

  void remember_normal() {
    if (!window || maximized) return;
    GdkWindow* gdk = gtk_widget_get_window(window);
    // Fullscreen and iconified rectangles are not normal rectangles.
    if (gdk && (gdk_window_get_state(gdk) & (GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_ICONIFIED))) return;
    gint x = 0, y = 0, w = 0, h = 0;
    gtk_window_get_position(GTK_WINDOW(window), &x, &y);
    gtk_window_get_size(GTK_WINDOW(window), &w, &h);
    const Placement seen{x, y, w, h, false, has_position};
    // Repeated configure events with the same rectangle are ignored. Otherwise before_normal would
    // be overwritten with the current value and lose the earlier rectangle that on_window_state
    // needs.
    if (seen.x == normal.x && seen.y == normal.y && seen.width == normal.width && seen.height == normal.height) return;
    before_normal = normal;
    normal = seen;
  }

  void forget_window() {
    window = nullptr;
    area = nullptr;
    // The timer is removed here so on_tick never runs on a window that is gone.
    if (timer) g_source_remove(timer);
    timer = 0;
    // Later Waker posts are dropped, and any dispatch already queued finds a null window and does
    // nothing.
    wake_cell->open.store(false);
    wake_cell->window = nullptr;
    if (im) {
      gtk_im_context_set_client_window(im, nullptr);
      g_object_unref(im);
      im = nullptr;
    }
    // Ends run() when the window goes, whichever way it was destroyed.
    if (loop) g_main_loop_quit(loop);
  }

  ~Impl() {
    // The widget is destroyed before the loop is released, so forget_window still quits a live
    // loop.
    if (window) gtk_widget_destroy(window);  // its destroy handler forgets the rest
    if (loop) g_main_loop_unref(loop);
  }
};

namespace {

using Impl = Window::Impl;

gboolean on_draw(GtkWidget* area, cairo_t* cr, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  const int factor = gtk_widget_get_scale_factor(area);
  // The allocation is in GTK units, so multiplying by the scale factor gives device pixels; for
  // example, 400 × 2 = 800.
  const Metrics metrics{static_cast<float>(gtk_widget_get_allocated_width(area) * factor),
                        static_cast<float>(gtk_widget_get_allocated_height(area) * factor), impl->scale()};
  // Returning TRUE stops any other draw handlers, even when nothing was painted.
  if (metrics.width <= 0 || metrics.height <= 0 || !impl->handlers.paint) return TRUE;
  cairo_save(cr);
  // Callers draw in device pixels; GTK's context counts in units of the scale factor.
  cairo_scale(cr, 1.0 / factor, 1.0 / factor);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_GRAY);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  impl->handlers.paint(cr, metrics);
  cairo_restore(cr);
  return TRUE;
}

gboolean on_button(GtkWidget* area, GdkEventButton* event, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  // A double click already came as two single presses; its extra events are dropped.
  if (event->type != GDK_BUTTON_PRESS && event->type != GDK_BUTTON_RELEASE) return TRUE;
  // A press moves keyboard focus to the drawing area.
  if (event->type == GDK_BUTTON_PRESS) gtk_widget_grab_focus(area);
  const float factor = static_cast<float>(gtk_widget_get_scale_factor(area));
  if (impl->handlers.button)
    impl->handlers.button(ButtonEvent{event->type == GDK_BUTTON_PRESS, event->button,
                                      static_cast<float>(event->x) * factor, static_cast<float>(event->y) * factor,
                                      modifiers_of(event->state)});
  return TRUE;
}

gboolean on_motion(GtkWidget* area, GdkEventMotion* event, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  const float factor = static_cast<float>(gtk_widget_get_scale_factor(area));
  if (impl->handlers.motion)
    impl->handlers.motion(MotionEvent{static_cast<float>(event->x) * factor, static_cast<float>(event->y) * factor,
                                      modifiers_of(event->state)});
  return TRUE;
}

gboolean on_scroll(GtkWidget* area, GdkEventScroll* event, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  int steps = 0;
  // Each event becomes one step, negative for up, whatever the smooth delta's size; horizontal
  // scrolling is ignored.
  if (event->direction == GDK_SCROLL_UP) steps = -1;
  else if (event->direction == GDK_SCROLL_DOWN) steps = 1;
  else if (event->direction == GDK_SCROLL_SMOOTH && event->delta_y != 0) steps = event->delta_y < 0 ? -1 : 1;
  const float factor = static_cast<float>(gtk_widget_get_scale_factor(area));
  if (steps != 0 && impl->handlers.scroll)
    impl->handlers.scroll(ScrollEvent{steps, static_cast<float>(event->x) * factor,
                                      static_cast<float>(event->y) * factor, modifiers_of(event->state)});
  return TRUE;
}

gboolean on_grab_broken(GtkWidget*, GdkEventGrabBroken*, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  if (impl->handlers.grab_broken) impl->handlers.grab_broken();
  // FALSE lets GTK's default grab-broken handling run as well.
  return FALSE;
}

// The key symbol of the key's first level in its group, so that Shift changes no key. Num Lock
// (Mod2 on X's maps) is kept: it decides whether a keypad key is a digit or an arrow.
uint32_t unshifted_keyval(GdkEventKey* event) {
  guint keyval = event->keyval;
  GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_window_get_display(event->window));
  guint base = 0;
  const auto num_lock = GdkModifierType(event->state & GDK_MOD2_MASK);
  // Translating with only Num Lock yields the key's base level, so Shift+A and A give the same
  // symbol.
  if (keymap && gdk_keymap_translate_keyboard_state(keymap, event->hardware_keycode, num_lock, event->group, &base,
                                                    nullptr, nullptr, nullptr))
    keyval = base;
  // Keypad and ISO Enter are reported as Return, and letters are lowercased.
  if (keyval == GDK_KEY_KP_Enter || keyval == GDK_KEY_ISO_Enter) keyval = GDK_KEY_Return;
  return gdk_keyval_to_lower(keyval);
}

gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  // The handler runs before the input method sees the key, and TRUE keeps GTK's default key
  // handling from running.
  if (impl->handlers.key) impl->handlers.key(KeyEvent{unshifted_keyval(event), modifiers_of(event->state)});
  // The handler may have closed the window, and with it the input method.
  if (impl->im) gtk_im_context_filter_keypress(impl->im, event);
  return TRUE;
}

gboolean on_key_release(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  if (impl->im) gtk_im_context_filter_keypress(impl->im, event);
  return TRUE;
}

void on_commit(GtkIMContext*, gchar* text, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  // Carries text composed by the input method, which can span several key presses.
  if (impl->handlers.text && text) impl->handlers.text(std::string(text));
}

gboolean on_focus_in(GtkWidget*, GdkEventFocus*, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  if (impl->im) gtk_im_context_focus_in(impl->im);
  if (impl->handlers.focus) impl->handlers.focus(true);
  // FALSE lets GTK's own focus handling run too.
  return FALSE;
}

gboolean on_focus_out(GtkWidget*, GdkEventFocus*, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  if (impl->im) gtk_im_context_focus_out(impl->im);
  if (impl->handlers.focus) impl->handlers.focus(false);
  return FALSE;
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  // The rectangle is recorded while the window still exists. If there is no close_request handler,
  // the window always closes.
  impl->remember_normal();
  const bool close = !impl->handlers.close_request || impl->handlers.close_request();
  return close ? FALSE : TRUE;  // FALSE lets GTK destroy the window
}

void on_destroy(GtkWidget*, gpointer data) { static_cast<Impl*>(data)->forget_window(); }

void on_realize(GtkWidget* widget, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  if (impl->im) gtk_im_context_set_client_window(impl->im, gtk_widget_get_window(widget));
}

gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer data) {
  static_cast<Impl*>(data)->remember_normal();
  return FALSE;
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  const bool maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  // When a window maximizes, the resize arrives first and overwrites normal. Restoring
  // before_normal undoes that: normal 800×600, then a 1920×1080 configure, then this state event
  // puts back 800×600.
  if (maximized && !impl->maximized && impl->before_normal.width > 0) impl->normal = impl->before_normal;
  impl->maximized = maximized;
  return FALSE;
}

void on_scale_factor(GObject*, GParamSpec*, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  if (impl->handlers.scale_changed) impl->handlers.scale_changed();
  if (impl->area) gtk_widget_queue_draw(impl->area);
}

gboolean on_tick(gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  if (impl->tick) impl->tick();
  // The timer repeats until its source is removed.
  return G_SOURCE_CONTINUE;
}

gboolean dispatch_wake(gpointer data) {
  // The data is a heap-allocated shared_ptr, so the cell outlives the Window until release_wake
  // deletes it.
  auto& cell = *static_cast<std::shared_ptr<detail::WakeCell>*>(data);
  // Cleared before the handler runs, so a post made while it drains gets a run of its own.
  cell->queued.store(false);
  if (cell->window && cell->window->handlers.wake) cell->window->handlers.wake();
  // Each post is one-shot.
  return G_SOURCE_REMOVE;
}

void release_wake(gpointer data) { delete static_cast<std::shared_ptr<detail::WakeCell>*>(data); }

bool is_wayland(GdkDisplay* display) {
  // The backend is detected by its GObject type name, so no backend-specific symbol is needed.
  return display && std::strcmp(G_OBJECT_TYPE_NAME(display), "GdkWaylandDisplay") == 0;
}

}  // namespace

// Callable from any thread; each queued idle holds its own reference to the cell.
void Waker::wake() const {
  if (!cell_ || !cell_->open.load()) return;
  // If a dispatch is already pending, this wake rides on it.
  if (cell_->queued.exchange(true)) return;
  g_idle_add_full(G_PRIORITY_DEFAULT, dispatch_wake, new std::shared_ptr<detail::WakeCell>(cell_), release_wake);
}

Window::Window(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Window::~Window() = default;

std::expected<std::unique_ptr<Window>, std::string> Window::open(const WindowConfig& config,
                                                                 WindowHandlers handlers) {
  // This also fails when there is no display, since on_ui_thread requires one.
  if (!on_ui_thread()) return std::unexpected(std::string("gtk_init_check: cannot open display"));
  auto impl = std::make_unique<Impl>();
  Impl* raw = impl.get();
  raw->handlers = std::move(handlers);
  raw->has_position = !is_wayland(gdk_display_get_default());
  // The cell is linked to the Impl before any wake can be dispatched.
  raw->wake_cell->window = raw;

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  raw->window = window;
  gtk_window_set_title(GTK_WINDOW(window), config.title.c_str());
  if (!config.name.empty()) {
    gtk_widget_set_name(window, config.name.c_str());
    gtk_window_set_role(GTK_WINDOW(window), config.name.c_str());
  }
  gtk_window_set_resizable(GTK_WINDOW(window), config.resizable);
  if (config.centred) gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);

  GtkWidget* area = gtk_drawing_area_new();
  raw->area = area;
  gtk_widget_set_can_focus(area, TRUE);
  gtk_widget_add_events(area, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK |
                                  GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK);
  gtk_container_add(GTK_CONTAINER(window), area);

  // Config sizes are logical; at 144 dpi the unit is 1.5, so a width of 800 opens at 1200.
  const double unit = raw->resolution_scale();
  const int width = whole_pixels(config.width * unit), height = whole_pixels(config.height * unit);
  // A resizable window gets only a default size and an optional minimum, while a fixed window has
  // its area pinned to that size.
  if (config.resizable) {
    gtk_window_set_default_size(GTK_WINDOW(window), width, height);
    if (config.min_width > 0 || config.min_height > 0)
      gtk_widget_set_size_request(area, whole_pixels(config.min_width * unit), whole_pixels(config.min_height * unit));
  } else {
    gtk_widget_set_size_request(area, width, height);
  }

  if (!config.icons.empty()) {
    GList* list = nullptr;
    for (const canvas::PixelBitmap& picture : config.icons) {
      if (!picture.surface()) continue;
      // Pending drawing is flushed before GDK reads the surface's pixels.
      cairo_surface_flush(picture.surface());
      GdkPixbuf* pixbuf = gdk_pixbuf_get_from_surface(picture.surface(), 0, 0, static_cast<int>(picture.width()),
                                                      static_cast<int>(picture.height()));
      if (pixbuf) list = g_list_append(list, pixbuf);
    }
    gtk_window_set_icon_list(GTK_WINDOW(window), list);
    // The list and its references are released here once they have been handed to the window.
    g_list_free_full(list, g_object_unref);
  }

  raw->im = gtk_im_multicontext_new();
  g_signal_connect(raw->im, "commit", G_CALLBACK(on_commit), raw);

  // Every handler receives the raw Impl; it stays valid because ~Impl destroys the widget, which
  // disconnects them, before the Impl is freed.
  g_signal_connect(area, "draw", G_CALLBACK(on_draw), raw);
  g_signal_connect(area, "button-press-event", G_CALLBACK(on_button), raw);
  g_signal_connect(area, "button-release-event", G_CALLBACK(on_button), raw);
  g_signal_connect(area, "motion-notify-event", G_CALLBACK(on_motion), raw);
  g_signal_connect(area, "scroll-event", G_CALLBACK(on_scroll), raw);
  g_signal_connect(area, "grab-broken-event", G_CALLBACK(on_grab_broken), raw);
  g_signal_connect(area, "notify::scale-factor", G_CALLBACK(on_scale_factor), raw);
  g_signal_connect(window, "key-press-event", G_CALLBACK(on_key_press), raw);
  g_signal_connect(window, "key-release-event", G_CALLBACK(on_key_release), raw);
  g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus_in), raw);
  g_signal_connect(window, "focus-out-event", G_CALLBACK(on_focus_out), raw);
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), raw);
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), raw);
  g_signal_connect(window, "realize", G_CALLBACK(on_realize), raw);
  g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), raw);
  g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state), raw);
  gtk_widget_show(area);
  // Realizing creates the GdkWindow, so on_realize attaches the input method and state queries
  // work before the window is shown; it stays hidden until show().
  gtk_widget_realize(window);
  return std::unique_ptr<Window>(new Window(std::move(impl)));
}

void Window::show() {
  if (!impl_->window) return;
  gtk_window_present(GTK_WINDOW(impl_->window));
  if (impl_->area) gtk_widget_grab_focus(impl_->area);
}

bool Window::is_open() const { return impl_->window != nullptr; }

void Window::redraw() {
  if (impl_->area) gtk_widget_queue_draw(impl_->area);
}

Metrics Window::metrics() const {
  // A closed window reports zero size at scale 1.
  if (!impl_->area) return Metrics{0, 0, 1};
  const int factor = impl_->factor();
  return Metrics{static_cast<float>(gtk_widget_get_allocated_width(impl_->area) * factor),
                 static_cast<float>(gtk_widget_get_allocated_height(impl_->area) * factor), impl_->scale()};
}

float Window::scale() const { return impl_->scale(); }

std::optional<Placement> Window::placement() const {
  if (!impl_->window) return std::nullopt;
  // The rectangle is refreshed first, so a placement read while the window is normal is current.
  impl_->remember_normal();
  Placement placement = impl_->normal;
  placement.maximized = impl_->maximized;
  placement.has_position = impl_->has_position;
  return placement;
}

void Window::set_placement(const Placement& placement) {
  if (!impl_->window) return;
  GtkWindow* window = GTK_WINDOW(impl_->window);
  // The rectangle the window restores to, also while it opens maximized.
  impl_->normal = impl_->before_normal = Placement{placement.x, placement.y, placement.width, placement.height, false,
                                                   impl_->has_position};
  // The position is applied only when it was saved with one and the backend can set one.
  if (placement.has_position && impl_->has_position) gtk_window_move(window, placement.x, placement.y);
  if (placement.width > 0 && placement.height > 0 && gtk_window_get_resizable(window))
    gtk_window_resize(window, placement.width, placement.height);
  if (placement.maximized) gtk_window_maximize(window);
  else gtk_window_unmaximize(window);
}

void Window::start_timer(std::chrono::milliseconds period, std::function<void()> tick) {
  if (!impl_->window) return;
  // This replaces any earlier timer and tick; the period is at least 1 ms.
  if (impl_->timer) g_source_remove(impl_->timer);
  impl_->tick = std::move(tick);
  impl_->timer = g_timeout_add(static_cast<guint>(std::max<int64_t>(1, period.count())), on_tick, impl_.get());
}

Waker Window::waker() const { return Waker(impl_->wake_cell); }

void Window::close() {
  // Closing goes through delete-event, so close_request may refuse, unlike destroy().
  if (impl_->window) gtk_window_close(GTK_WINDOW(impl_->window));
}

void Window::destroy() {
  if (impl_->window) gtk_widget_destroy(impl_->window);
}

void Window::run() {
  if (!impl_->window) return;
  // The loop is created once and reused by later calls; run blocks until forget_window quits it.
  if (!impl_->loop) impl_->loop = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(impl_->loop);
}

// Returns null for a null or destroyed window.
void* native_window(const Window* window) { return window ? window->impl_->window : nullptr; }

}  // namespace shell
