// The real window under a private X server (Xvfb): how long a frame of the busiest states takes
// from the repaint request to the server having the picture, and whether the window keeps up
// with an analysing 8-thread engine (no growing backlog of events).
// Usage: window_frame [frames] [analysis seconds] [engine program]
#include <gtk/gtk.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "gui/app/drain.h"
#include "gui/app/game.h"
#include "gui/shell/window.h"
#include "gui/window/frame.h"
#include "support/display.h"
#include "view_states.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Spread {
  double median, p90, max;
};
// Median and 90th percentile are taken by index after sorting: 200 values give indices 100, 180
// and 199; an empty list reports zeros, as when no drain or paint happened.
Spread spread(std::vector<double> v) {
  if (v.empty()) return {0, 0, 0};
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v[v.size() * 9 / 10], v.back()};
}

// Opens a 1120 x 780 window, the size paint_frame draws at scale 1; a failed open ends the
// process, since no measure can follow.
std::unique_ptr<shell::Window> open_window(shell::WindowHandlers handlers) {
  shell::WindowConfig config;
  config.title = "Brackwyn Chess";
  config.name = "velmora.main";
  config.width = 1120;
  config.height = 780;
  auto window = shell::Window::open(config, std::move(handlers));
  if (!window) {
    std::fprintf(stderr, "window: %s\n", window.error().c_str());
    std::exit(1);
  }
  return std::move(*window);
}

// Each iteration blocks until GLib's default context dispatches something, so done is checked
// after every dispatch; if nothing ever arrives it keeps waiting.
void iterate_until(const std::function<bool()>& done) {
  while (!done()) g_main_context_iteration(nullptr, TRUE);
}

// Frames of a state: the paint handler's time, and the whole cycle from the repaint request until
// the server has drawn it (a round trip after the paint).
void frame_times(const char* name, const app::App& app, int frames) {
  // One painter serves every frame of the state, as a live window keeps one.
  window::FramePainter painter;
  bool painted = false;
  std::vector<double> paint_ms;
  shell::WindowHandlers h;
  h.paint = [&](cairo_t* cr, const shell::Metrics& m) {
    const auto t0 = Clock::now();
    painter.paint(cr, app, m.width, m.height, m.scale, app.turn_start);
    paint_ms.push_back(ms(Clock::now() - t0));
    painted = true;
  };
  auto window = open_window(std::move(h));
  window->show();
  // The first paint after show is waited for and its time dropped, so mapping the window is not
  // counted.
  iterate_until([&] { return painted; });
  paint_ms.clear();
  std::vector<double> cycle_ms;
  for (int i = 0; i < frames; ++i) {
    painted = false;
    const auto t0 = Clock::now();
    window->redraw();
    iterate_until([&] { return painted; });
    // A round trip to the X server after the paint, so the cycle ends once the server has handled
    // the frame's requests.
    gdk_display_sync(gdk_display_get_default());
    cycle_ms.push_back(ms(Clock::now() - t0));
  }
  // The printed size comes from the window's own metrics, read after the frames.
  const auto m = window->metrics();
  const Spread p = spread(paint_ms), c = spread(cycle_ms);
  std::printf("%-22s %4.0f x %-4.0f  paint %.2f / %.2f / %.2f ms   request-to-server %.2f / %.2f / %.2f ms"
              "  (median / p90 / max of %d)\n",
              name, m.width, m.height, p.median, p.p90, p.max, c.median, c.p90, c.max, frames);
  window->destroy();
}

// An engine analysing on eight threads with four lines, into the real loop: every wake-up drains
// and repaints, as the window does. The backlog at a tick is what was sent since the last drain
// began (a drain takes everything sent before it starts).
void analysis_backlog(const std::string& program, int seconds) {
  std::atomic<uint64_t> sent{0};
  std::atomic<int64_t> first_waiting{0};  // when the oldest undrained event was sent (ns), 0: none
  shell::Waker shell_waker;
  app::App app{events::UiWaker([&] {
    sent.fetch_add(1, std::memory_order_relaxed);
    int64_t none = 0;
    // Stores the time only when none is waiting, so the first event after a drain keeps its stamp
    // until the wake handler clears it.
    first_waiting.compare_exchange_strong(none, Clock::now().time_since_epoch().count());
    shell_waker.wake();
  })};
  settings::EngineEntry stockfish;
  stockfish.name = "Stockfish";
  stockfish.command.path = program;
  stockfish.options = {{"Threads", "8"}, {"Hash", "256"}};
  app.engines = {stockfish};
  app::toggle_analysis(app);
  // Four lines are set between toggling analysis on and requesting it; nothing is set when the
  // toggle left no analysis.
  if (app.analysis) app.analysis->line_count = 4;
  window::FramePainter painter;
  uint64_t drains = 0, paints = 0, drain_start_sent = 0;
  std::vector<double> drain_ms, paint_ms, tick_late_ms;
  std::vector<uint64_t> backlog;
  Clock::time_point last_tick = Clock::now();
  // Declared before the handlers because the wake handler captures it by reference and redraws
  // through it once it is opened.
  std::unique_ptr<shell::Window> window;
  shell::WindowHandlers h;
  h.paint = [&](cairo_t* cr, const shell::Metrics& m) {
    const auto t0 = Clock::now();
    // The live clock here, where frame_times passes the state's turn_start.
    painter.paint(cr, app, m.width, m.height, m.scale, Clock::now());
    paint_ms.push_back(ms(Clock::now() - t0));
    ++paints;
  };
  std::vector<double> wait_ms;
  h.wake = [&] {
    // Taking and clearing the stamp in one step lets the next event start a new wait; the wait is
    // now minus the stamp, both from the steady clock.
    const int64_t since = first_waiting.exchange(0);
    if (since) wait_ms.push_back(ms(Clock::now().time_since_epoch() - Clock::duration(since)));
    // Read before the drain: 5,000 sent at this point and 5,030 at the next tick records a backlog
    // of 30.
    drain_start_sent = sent.load();
    const auto t0 = Clock::now();
    // A repaint is requested only when drain_events returns true.
    if (app::drain_events(app)) window->redraw();
    drain_ms.push_back(ms(Clock::now() - t0));
    ++drains;
  };
  window = open_window(std::move(h));
  // Set before request_analysis below, so the engine's first events already wake the loop.
  shell_waker = window->waker();
  window->start_timer(std::chrono::milliseconds(100), [&] {
    const auto now = Clock::now();
    // Lateness is the gap past 100 ms: a tick 112 ms after the last records 12.
    tick_late_ms.push_back(ms(now - last_tick) - 100);
    last_tick = now;
    backlog.push_back(sent.load() - drain_start_sent);
  });
  app::request_analysis(app);
  window->show();
  const auto end = Clock::now() + std::chrono::seconds(seconds);
  iterate_until([&] { return Clock::now() >= end; });
  // A backlog that grows shows as a larger maximum in the second half of the ticks than in the
  // first.
  const size_t half = backlog.size() / 2;
  const uint64_t first_half_max = backlog.empty() ? 0 : *std::max_element(backlog.begin(), backlog.begin() + half);
  const uint64_t second_half_max = backlog.empty() ? 0 : *std::max_element(backlog.begin() + half, backlog.end());
  const Spread d = spread(drain_ms), p = spread(paint_ms), t = spread(tick_late_ms);
  std::printf("analysis, 8 threads, 4 lines, %d s: %llu events (%.0f/s), %llu drains, %llu paints\n", seconds,
              static_cast<unsigned long long>(sent.load()), double(sent.load()) / seconds,
              static_cast<unsigned long long>(drains), static_cast<unsigned long long>(paints));
  std::printf("  drain %.3f / %.3f / %.3f ms, paint %.2f / %.2f / %.2f ms, timer lateness %.1f / %.1f / %.1f ms"
              " (median / p90 / max)\n",
              d.median, d.p90, d.max, p.median, p.p90, p.max, t.median, t.p90, t.max);
  const Spread w = spread(wait_ms);
  std::printf("  oldest event's wait for its drain %.3f / %.3f / %.3f ms\n", w.median, w.p90, w.max);
  std::printf("  events waiting at a tick: largest %llu in the first half, %llu in the second\n",
              static_cast<unsigned long long>(first_half_max), static_cast<unsigned long long>(second_half_max));
  // Depth 0 is printed when there is no analysis, no line, or no depth on the first line.
  const bool depth = app.analysis && !app.analysis->lines.empty() && app.analysis->lines[0].depth;
  std::printf("  deepest line shown: depth %u\n", depth ? *app.analysis->lines[0].depth : 0u);
  window->destroy();
}

}  // namespace

// Defaults: 200 frames, 20 s of analysis, and the engine at /usr/games/stockfish.
int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::atoi(argv[1]) : 200;
  const int seconds = argc > 2 ? std::atoi(argv[2]) : 20;
  const std::string engine = argc > 3 ? argv[3] : "/usr/games/stockfish";
  std::string why;
  auto server = test_support::XServer::start(why);
  if (!server) {
    std::fprintf(stderr, "no X server: %s\n", why.c_str());
    return 1;
  }
  // DISPLAY sends GTK to the private server, and GLib's in-memory settings backend keeps the run
  // from reading or writing stored settings.
  setenv("DISPLAY", server->display().c_str(), 1);
  setenv("GSETTINGS_BACKEND", "memory", 1);
  if (!shell::open_display()) {
    std::fprintf(stderr, "cannot open %s\n", server->display().c_str());
    return 1;
  }
  // The three frame measures run before the engine starts, so its load is not in them.
  frame_times("analysis, 4 lines", gui_test::analysis_state(4), frames);
  frame_times("match view, 200 games", gui_test::match_state(200), frames);
  frame_times("engine game", gui_test::engine_game_state(), frames);
  analysis_backlog(engine, seconds);
  return 0;
}
