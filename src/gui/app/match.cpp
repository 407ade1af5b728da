// The match dialog's choice and the match it starts, stops, shows and releases.
#include <algorithm>

#include "gui/app/game.h"
#include "gui/app/screens.h"
#include "gui/app/stored.h"
#include "sys/processors.h"

namespace app {

namespace {

// The choice of the open dialog only when that dialog is the match setup; null with no dialog or
// another kind, so every caller that edits a choice does nothing then.
settings::MatchSettings* open_match_setup(App& app) {
  if (!app.dialog) return nullptr;
  auto* setup = std::get_if<dialog::MatchSetup>(&*app.dialog);
  return setup ? &setup->settings : nullptr;
}

}  // namespace

void open_match(App& app) {
  // A running match wins: its view is shown again and no dialog opens.
  if (app.running_match) {
    app.match_view_shown = true;
    return;
  }
  const uint64_t n = app.engines.size();
  settings::MatchSettings choice =
      app.match_settings ? *app.match_settings : settings::match_settings_defaults(n, sys::online_processor_count());
  // Remembered engine indices are clamped to the last engine; with 3 engines a first of 5 becomes
  // 2, and with none both become 0 rather than wrapping n - 1.
  const uint64_t last = n == 0 ? 0 : n - 1;
  choice.first = std::min(choice.first, last);
  choice.second = std::min(choice.second, last);
  open_dialog(app, dialog::MatchSetup{std::move(choice)});
}

void next_match_choice(App& app, int8_t field) {
  settings::MatchSettings* choice = open_match_setup(app);
  // The field is range-checked while still signed, so a negative value is refused before the
  // narrowing cast.
  if (!choice || field < 0 || field > 7) return;
  matchrun::next_match_choice(*choice, static_cast<uint8_t>(field), app.engines.size(),
                              sys::online_processor_count());
}

void start_match(App& app) {
  settings::MatchSettings* choice = open_match_setup(app);
  if (!choice) return;
  auto started = matchrun::start_match(*choice, app.engines, app.event_sender, app.waker);
  // On a refusal the dialog stays open and nothing is remembered; the choice is saved only once
  // the run has started.
  if (!started) {
    app.status = started.error();
    return;
  }
  remember_match_settings(app);
  // The game's pending engine request is abandoned before the new run takes over, and the dialog
  // closes last.
  cancel_pending_request(app);
  app.running_match.reset();  // raises the older run's stop flag
  app.running_match = std::move(*started);
  app.match_view_shown = true;
  app.dialog.reset();
}

void stop_match(App& app) {
  // Only raises the flag: the run stays held, with its finished games, until close_match releases
  // it.
  if (app.running_match) app.running_match->stop->store(true);
}

void close_match(App& app) {
  app.running_match.reset();
  app.match_view_shown = false;
}

void hide_match(App& app) { app.match_view_shown = false; }

void open_match_game(App& app, uint64_t index) {
  if (!app.running_match || index >= app.running_match->finished_games.size()) return;
  // The record is copied out before the view is hidden and the game loaded.
  const pgn::PgnGame record = app.running_match->finished_games[index].game;
  app.match_view_shown = false;
  load_pgn_game(app, record);
}

void set_match_book(App& app, const std::filesystem::path& path) {
  if (settings::MatchSettings* choice = open_match_setup(app)) choice->book = path;
}

}  // namespace app
