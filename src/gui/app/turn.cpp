// The engine's turn: building requests for the side to move and for analysis, and abandoning
// the one that is pending.
#include <fmt/format.h>

#include "chess/movegen.h"
#include "gui/app/game.h"

namespace app {

namespace {

using chess::Color;

// A side's clock time and increment for the engine: present only for a running base clock.
void clock_limits(const tournament::Clock& c, std::optional<uint64_t>& time, std::optional<uint64_t>& inc) {
  const engine::EngineTimeControl& tc = c.control;
  if (tc.move_time_ms != 0 || tc.base_ms + tc.increment_ms == 0) return;
  time = c.remaining < 0 ? 0 : static_cast<uint64_t>(c.remaining);
  if (tc.increment_ms != 0) inc = tc.increment_ms;
}

engine::GoLimits turn_limits(const App& app, Color side) {
  engine::GoLimits limits;
  clock_limits(app.clocks[0], limits.wtime, limits.winc);
  clock_limits(app.clocks[1], limits.btime, limits.binc);
  const tournament::Clock& m = app.clocks[chess::index(side)];
  if (m.control.move_time_ms != 0) limits.movetime = m.control.move_time_ms;
  if (!limits.movetime && m.control.moves_per_period != 0) limits.movestogo = m.moves_left;
  limits.nodes = m.control.nodes;
  limits.depth = m.control.depth;
  return limits;
}

}  // namespace

void start_engine_turn(App& app) {
  app.turn_start = std::chrono::steady_clock::now();
  if (app.analysis) {
    request_analysis(app);
    return;
  }
  if (app.game_end || !chess::game_status(app.game).ongoing()) return;
  const Color side = app.game.current().side_to_move;
  if (!plays_engine(app, side)) return;
  const int s = chess::index(side);
  const uint64_t generation = app.next_generation++;
  session::send_request(app.sessions[s], static_cast<uint64_t>(s), app.engines[app.players[s].index],
                        app.event_sender, app.waker,
                        {turn_limits(app, side), app.clocks[s].control, app.game, {}, generation, app.new_game[s]});
  app.new_game[s] = false;
  app.pending_slot = static_cast<uint8_t>(s);
  app.pending_generation = generation;
  app.side_info[s].reset();
}

void request_analysis(App& app) {
  if (!app.analysis) return;
  Analysis& a = *app.analysis;
  // An abandoned request that the engine never saw leaves its new game to the next one.
  if (a.pending_generation && app.analysis_session && app.analysis_session->abandon_up_to(*a.pending_generation)) {
    app.analysis_new_game = true;
  }
  a.pending_generation.reset();
  a.lines.clear();
  if (!a.engine || *a.engine >= app.engines.size()) return;
  if (!chess::has_legal_move(app.game.current())) return;
  const uint64_t generation = app.next_generation++;
  engine::GoLimits limits;
  limits.infinite = true;
  session::send_request(app.analysis_session, events::ANALYSIS_SLOT, app.engines[*a.engine], app.event_sender,
                        app.waker,
                        {limits, {}, app.game, {{"MultiPV", fmt::format("{}", a.line_count)}}, generation,
                         app.analysis_new_game});
  app.analysis_new_game = false;
  a.pending_generation = generation;
}

void cancel_pending_request(App& app) {
  const uint8_t slot = app.pending_slot;
  const uint64_t generation = app.pending_generation;
  app.pending_slot = 2;
  app.pending_generation = 0;
  // A new game the engine never saw must not be lost: a CECP engine gets its clock only there.
  if (slot < 2 && app.sessions[slot] && app.sessions[slot]->abandon_up_to(generation)) app.new_game[slot] = true;
}

}  // namespace app
