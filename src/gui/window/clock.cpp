#include "gui/window/clock.h"

#include "gui/app/game.h"

namespace window {

bool clock_tick(app::App& app, app::Instant now) {
  if (app.editor || app.analysis || app.game_end || !chess::game_status(app.game).ongoing() || app.time_control == 0)
    return false;
  const chess::Color side = app.game.current().side_to_move;
  tournament::Clock& clock = app.clocks[chess::index(side)];
  const int64_t elapsed = static_cast<int64_t>(app::elapsed_since_turn_start(app, now));
  const int64_t margin = static_cast<int64_t>(clock.control.margin_ms);
  if (clock.remaining - elapsed < -margin) {
    // A reply still on its way for this side must not be played after the flag fell.
    app::cancel_pending_request(app);
    app::reset_board_input(app);
    // The time used is charged as a late move would charge it, so the stopped clock shows what
    // was really left (nothing) rather than what the turn began with.
    clock.remaining -= elapsed;
    app.game_end = app::GameEnd{app::GameEndKind::TimeForfeit, side, {}};
  }
  return true;
}

}  // namespace window
