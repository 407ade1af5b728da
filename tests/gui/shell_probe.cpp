// A small window on the shell that reports what reaches it, one line per event on standard
// output, for the shell's tests under Xvfb. Keys: c copies, v pastes, w floods the waker from
// threads, x closes the window while wakes are queued and then shows an error box, Escape closes.
#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "gui/shell/clipboard.h"
#include "gui/shell/error_box.h"
#include "gui/shell/window.h"

namespace {

void say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

std::string flags(const shell::Modifiers& m) { return fmt::format("{}{}{}", m.ctrl ? "C" : "-", m.shift ? "S" : "-", m.alt ? "A" : "-"); }

}  // namespace

int main(int argc, char** argv) {
  const bool fixed = argc > 1 && std::string(argv[1]) == "--fixed";
  if (!shell::open_display()) {
    say("no display");
    return 2;
  }
  std::unique_ptr<shell::Window> window;
  std::atomic<int> wakes{0};
  int ticks = 0;
  std::vector<std::thread> threads;
  bool after_close = false;

  auto flood = [&](shell::Waker waker, int count) {
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([waker, count] {
        for (int i = 0; i < count; ++i) waker.wake();
      });
  };

  shell::WindowHandlers handlers;
  handlers.paint = [](cairo_t* cr, const shell::Metrics& m) {
    canvas::fill_rect(cr, 0, 0, m.width, m.height, 0xFF2B2927);
    canvas::fill_rect(cr, 0, 0, m.width / 2, m.height / 2, 0xFFE8C36A);
  };
  handlers.button = [](const shell::ButtonEvent& e) {
    say(fmt::format("button {} {} {} {} {}", e.pressed ? "press" : "release", e.button, e.x, e.y, flags(e.modifiers)));
  };
  handlers.key = [&](const shell::KeyEvent& e) {
    say(fmt::format("key {:x} {}", e.keyval, flags(e.modifiers)));
    if (e.modifiers.ctrl || e.modifiers.alt) return;
    if (e.keyval == 'c') shell::set_clipboard_text("Velmora \xC3\xBC clip");
    if (e.keyval == 'v') say("paste " + shell::clipboard_text().value_or("<none>"));
    if (e.keyval == 'w') flood(window->waker(), 2000);
    if (e.keyval == 'p') {
      const auto m = window->metrics();
      say(fmt::format("metrics {} {} {}", m.width, m.height, m.scale));
    }
    if (e.keyval == shell::KEY_ESCAPE) window->close();
    if (e.keyval == 'x') {
      // Queue a wake, then take the window away before it is dispatched.
      flood(window->waker(), 100);
      for (auto& t : threads) t.join();
      threads.clear();
      after_close = true;
      window->destroy();
    }
  };
  handlers.text = [](const std::string& text) { say("text " + text); };
  handlers.grab_broken = [] { say("grab-broken"); };
  handlers.close_request = [&] {
    if (auto p = window->placement()) say(fmt::format("placement {} {} {}", p->width, p->height, p->maximized));
    say("close");
    return true;
  };
  handlers.wake = [&] { wakes.fetch_add(1); };

  shell::WindowConfig config;
  config.title = "Shell Probe";
  config.name = "velmora.probe";
  config.width = 300;
  config.height = 200;
  config.resizable = !fixed;
  config.centred = true;
  auto made = shell::Window::open(config, std::move(handlers));
  if (!made) {
    say("error " + made.error());
    return 1;
  }
  window = std::move(*made);
  int report_in = 0;  // ticks until the flood's count is told: its last wake is dispatched by then
  window->start_timer(std::chrono::milliseconds(100), [&] {
    ++ticks;
    if (report_in > 0 && --report_in == 0) say(fmt::format("woken {}", wakes.load()));
    if (threads.empty()) return;
    for (auto& t : threads) t.join();
    threads.clear();
    report_in = 2;
  });
  window->show();
  window->run();
  say(fmt::format("ticks {}", ticks > 0 ? "some" : "none"));
  if (after_close) {
    // The wake queued before the window went, and any made after, reach nothing: the window's
    // state is freed while they wait for the error box's loop.
    const shell::Waker waker = window->waker();
    const int before = wakes.load();
    window.reset();
    waker.wake();
    shell::show_error_box("closed");
    say(fmt::format("wakes after close {}", wakes.load() - before));
  }
  for (auto& t : threads)
    if (t.joinable()) t.join();
  shell::keep_clipboard();
  return 0;
}
