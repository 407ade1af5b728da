// How long one frame of the window takes to paint: the busiest main window (analysis with four
// lines over a long game) and the match view with 200 finished games, at 1120 x 780 (scale 1) and
// 2240 x 1560 (scale 2). Everything a live window pays per frame is inside the loop: the layout,
// the move texts, the board and pieces, the text layouts and the fills.
// Usage: paint_frame [--benchmark_repetitions=9 --benchmark_report_aggregates_only=true]
#include <benchmark/benchmark.h>

#include "gui/view/paint.h"
#include "gui/view/render.h"
#include "view_states.h"

namespace {

void paint_loop(benchmark::State& state, const app::App& app) {
  const auto scale = static_cast<uint32_t>(state.range(0));
  const uint32_t w = 1120 * scale, h = 780 * scale;
  auto bitmap = canvas::create_bitmap(w, h);
  if (!bitmap) {
    state.SkipWithError(bitmap.error().c_str());
    return;
  }
  canvas::Context cr = canvas::create_context(*bitmap);
  for (auto _ : state) {
    view::paint_view(app, cr.get(), static_cast<float>(w), static_cast<float>(h), static_cast<float>(scale),
                     app.turn_start);
    cairo_surface_flush(bitmap->surface());
    benchmark::ClobberMemory();
  }
}

void analysis_frame(benchmark::State& state) {
  const app::App app = gui_test::analysis_state(4);
  paint_loop(state, app);
}

void match_frame(benchmark::State& state) {
  const app::App app = gui_test::match_state(200);
  paint_loop(state, app);
}

void engine_game_frame(benchmark::State& state) {
  const app::App app = gui_test::engine_game_state();
  paint_loop(state, app);
}

}  // namespace

BENCHMARK(analysis_frame)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(match_frame)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(engine_game_frame)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
