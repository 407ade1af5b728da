// The state's persistent part and the changes that write it to settings.json.
#include "gui/app/stored.h"

#include <algorithm>

#include "gui/app/game.h"
#include "sys/processors.h"

namespace app {

// A human side leaves its players entry empty; an engine side stores its engine index.
settings::Settings stored_settings(const App& app) {
  settings::Settings s;
  s.language = app.language;
  s.time_control = app.time_control;
  s.board_theme = app.board_theme;
  s.flipped = app.flipped;
  for (int side = 0; side < 2; ++side) {
    if (app.players[side].engine) s.players[side] = app.players[side].index;
  }
  s.window = app.window;
  s.match = app.match_settings;
  s.check_updates = app.check_updates;
  s.skipped_version = app.skipped_version;
  s.engines = app.engines;
  return s;
}

void save_settings(App& app) {
  // Without a path nothing is written; from_options leaves it unset when rendering.
  if (!app.settings_path) return;
  // Each change that cannot be stored says so, with the reason.
  auto saved = settings::save_settings_file(*app.settings_path, stored_settings(app), app.settings_sync,
                                            sys::online_processor_count());
  // Each KeptCopy that the save returns gives its own notice.
  if (!saved) {
    app.status = saved.error();
    return;
  }
  // A hand edit moved aside is said as a malformed file at start is.
  for (const settings::KeptCopy& kept : *saved)
    show_notice(app, settings::malformed_notice(*app.settings_path, kept, app.language));
}

void remove_engine(App& app, uint64_t index) {
  // An index past the list is ignored.
  if (index >= app.engines.size()) return;
  // The pending request is abandoned before the erase shifts the indices it was built on.
  cancel_pending_request(app);
  app.engines.erase(app.engines.begin() + static_cast<ptrdiff_t>(index));
  // The preset is clamped to 5 as an index into GAME_TIME_CONTROLS; only an untimed control resets
  // the freed side's clock to its preset.
  const bool untimed = !GAME_TIME_CONTROLS[std::min<uint64_t>(app.time_control, 5)].timed;
  for (int s = 0; s < 2; ++s) {
    PlayerChoice& p = app.players[s];
    if (!p.engine) continue;
    // The side that played the removed engine becomes human and loses its session and info; later
    // indices move down, so removing engine 1 turns a player's 3 into 2.
    if (p.index == index) {
      p = PlayerChoice::human();
      app.sessions[s].reset();
      app.side_info[s].reset();
      if (untimed) app.clocks[s] = preset_clock(app, static_cast<chess::Color>(s));
    } else if (p.index > index) {
      p.index -= 1;
    }
  }
  save_settings(app);
  // Without analysis the side to move's engine is asked again, as its index may have changed.
  if (!app.analysis) {
    start_engine_turn(app);
    return;
  }
  Analysis& a = *app.analysis;
  // When the analysis engine itself goes, the first UCI engine left takes over, or none.
  if (a.engine && *a.engine == index) {
    a.engine.reset();
    auto uci = std::find_if(app.engines.begin(), app.engines.end(),
                            [](const EngineEntry& e) { return e.protocol == engine::Protocol::Uci; });
    if (uci != app.engines.end()) a.engine = static_cast<uint64_t>(uci - app.engines.begin());
  } else if (a.engine && *a.engine > index) {
    *a.engine -= 1;
  }
  // Analysis always restarts on a fresh session flagged as a new game, with the shifted indices.
  a.pending_generation.reset();
  app.analysis_session.reset();
  app.analysis_new_game = true;
  request_analysis(app);
}

void remember_window_placement(App& app, const settings::WindowPlacement& placement) {
  // An unknown placement is always stored, even when equal to the new one.
  if (app.window.known() && app.window == placement) return;
  app.window = placement;
  save_settings(app);
}

void remember_match_settings(App& app) {
  if (!app.dialog) return;
  const auto* setup = std::get_if<dialog::MatchSetup>(&*app.dialog);
  if (!setup || app.match_settings == setup->settings) return;
  app.match_settings = setup->settings;
  save_settings(app);
}

}  // namespace app
