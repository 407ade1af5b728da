#pragma once
// The window's side of the worker threads: every event waiting in the channel applied to the
// state, and the numbered SAN text of an engine's principal variation.
#include <span>
#include <string>

#include "chess/position.h"
#include "gui/app/app.h"

namespace app {

// Applies every waiting event without blocking; true when at least one was taken (stale and
// ignored ones count), so the window repaints.
bool drain_events(App& app);

// "1... e5 2. Nf3 Nc6": the moves read one after another (coordinate text, else SAN) up to the
// first that is not legal; empty when the first is not.
std::string pv_san_text(const chess::Position& position, std::span<const std::string> texts);

}  // namespace app
