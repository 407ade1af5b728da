#pragma once
// The one GTK layer of the window programs: a top-level window holding one drawing area that the
// program paints itself, the main loop, a timer, a thread-safe waker, and input translated into
// plain records, so that callers never include a GTK header.
//
// Everything here runs on the thread that opened the display (the UI thread), except
// `Waker::wake`, which any thread may call.
#include <cairo.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "gui/canvas/canvas.h"

namespace shell {

// Initialises GTK once, on the process's main thread, which becomes the UI thread. False when no
// display can be opened, or when called first from another thread; once tried, every later call
// gives the first answer. Headless roads never call it.
bool open_display();

// Whether `open_display` succeeded and the caller is the UI thread.
bool on_ui_thread();

struct Modifiers {
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
};

// Pointer positions are in device pixels of the drawing area, like the painting.
struct ButtonEvent {
  bool pressed = true;  // false: released
  uint32_t button = 1;  // 1 left, 2 middle, 3 right
  float x = 0;
  float y = 0;
  Modifiers modifiers;
};

struct MotionEvent {
  float x = 0;
  float y = 0;
  Modifiers modifiers;
};

// Wheel notches; negative means turned away from the user (scrolling up).
struct ScrollEvent {
  int steps = 0;
  float x = 0;
  float y = 0;
  Modifiers modifiers;
};

// A key press. `keyval` is the X key symbol of the key's unshifted level, so Shift+1 reports '1'
// and letters come in lower case; keypad Enter reports KEY_RETURN. The keypad follows Num Lock:
// its digits with the lock on, its arrows and Home/End/Page keys with it off.
struct KeyEvent {
  uint32_t keyval = 0;
  Modifiers modifiers;
};

// Key symbols callers compare against (the X values).
inline constexpr uint32_t KEY_BACKSPACE = 0xFF08;
inline constexpr uint32_t KEY_TAB = 0xFF09;
inline constexpr uint32_t KEY_RETURN = 0xFF0D;
inline constexpr uint32_t KEY_ESCAPE = 0xFF1B;
inline constexpr uint32_t KEY_HOME = 0xFF50;
inline constexpr uint32_t KEY_LEFT = 0xFF51;
inline constexpr uint32_t KEY_UP = 0xFF52;
inline constexpr uint32_t KEY_RIGHT = 0xFF53;
inline constexpr uint32_t KEY_DOWN = 0xFF54;
inline constexpr uint32_t KEY_PAGE_UP = 0xFF55;
inline constexpr uint32_t KEY_PAGE_DOWN = 0xFF56;
inline constexpr uint32_t KEY_END = 0xFF57;
inline constexpr uint32_t KEY_F1 = 0xFFBE;
inline constexpr uint32_t KEY_F2 = 0xFFBF;
inline constexpr uint32_t KEY_DELETE = 0xFFFF;

// The drawing area's size in device pixels and the scale: GTK's scale factor times the screen's
// resolution over 96.
struct Metrics {
  float width = 0;
  float height = 0;
  float scale = 1;
};

// The normal (not maximized) rectangle in GTK's window units, and the maximized state. Some
// display servers (Wayland) do not tell or take a window's position: `has_position` is false then.
struct Placement {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  bool maximized = false;
  bool has_position = true;
};

// What the window calls back, all on the UI thread; any may be left empty. A handler may call
// the window's methods (close included) but must not destroy the `Window` object itself.
struct WindowHandlers {
  std::function<void(cairo_t*, const Metrics&)> paint;  // the whole area, in device pixels
  std::function<void(const ButtonEvent&)> button;       // single presses and releases
  std::function<void(const MotionEvent&)> motion;
  std::function<void(const ScrollEvent&)> scroll;
  std::function<void(const KeyEvent&)> key;
  std::function<void(const std::string&)> text;  // typed characters, UTF-8, after the key
  std::function<void()> grab_broken;             // the pointer grab of a press was taken away
  std::function<void(bool)> focus;               // keyboard focus came (true) or went
  std::function<bool()> close_request;           // true (or no handler): the window closes
  std::function<void()> scale_changed;
  std::function<void()> wake;  // a `Waker` was called; posts made in a row arrive once
};

struct WindowConfig {
  std::string title;
  std::string name;  // the window's class name, e.g. "velmora.main"
  float width = 640;   // the drawing area at scale 1
  float height = 480;
  bool resizable = true;
  float min_width = 0;  // resizable windows only, at scale 1
  float min_height = 0;
  bool centred = false;
  std::span<const canvas::PixelBitmap> icons;  // square pictures, any sizes
};

namespace detail {
struct WakeCell;
}

// A reference-counted handle that any thread may copy and call to make the window's `wake`
// handler run on the UI thread. Calls made before the handler has run coalesce into one run; a
// call after the window is gone, or queued when it went, does nothing.
class Waker {
 public:
  Waker() = default;  // wakes nothing
  void wake() const;
  void operator()() const { wake(); }

 private:
  friend class Window;
  explicit Waker(std::shared_ptr<detail::WakeCell> cell) : cell_(std::move(cell)) {}
  std::shared_ptr<detail::WakeCell> cell_;
};

class Window {
 public:
  // Needs `open_display`; the window is made but not shown yet.
  static std::expected<std::unique_ptr<Window>, std::string> open(const WindowConfig& config,
                                                                  WindowHandlers handlers);
  ~Window();  // destroys the window when it still exists
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  void show();
  bool is_open() const;  // false once the window has been destroyed
  void redraw();         // the whole area is painted again soon
  Metrics metrics() const;
  float scale() const;

  std::optional<Placement> placement() const;  // none once the window is gone
  // Before `show` for a start-up placement; a placement without position keeps the server's.
  void set_placement(const Placement& placement);

  // Repeats every period until the window is gone; a second call replaces the first timer.
  void start_timer(std::chrono::milliseconds period, std::function<void()> tick);
  Waker waker() const;

  // As the title bar's close button: asks `close_request`, then destroys the window.
  void close();
  // Destroys the window without asking.
  void destroy();

  // Runs the main loop until the window is gone (nested dialogs run their own loops inside).
  void run();

  struct Impl;  // GTK glue, in window.cpp

 private:
  explicit Window(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
  friend void* native_window(const Window* window);
};

// The GtkWindow* of a window that still exists, for the shell's own dialogs; else null.
void* native_window(const Window* window);

}  // namespace shell
