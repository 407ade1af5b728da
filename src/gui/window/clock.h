#pragma once
// The 100 ms tick of the window's clock: it finds a loss on time and asks for the running clock
// to be drawn again.
#include "gui/app/app.h"

namespace window {

inline constexpr int CLOCK_TICK_MS = 100;

// True when the window should repaint: a timed game is running (or has just been lost on time,
// which this detects and charges to the loser's clock; otherwise the clock is charged when a move
// is played).
bool clock_tick(app::App& app, app::Instant now);

}  // namespace window
