// The dispatcher of user commands; the match and the position editor's rows are carried out by
// their own module (screens.h).
#include "gui/app/actions.h"

#include <algorithm>

#include "chess/fen.h"
#include "gui/app/game.h"
#include "gui/app/screens.h"
#include "gui/app/stored.h"
#include "gui/app/update_flow.h"
#include "gui/session/probe.h"
#include "sys/fatal.h"

namespace app {

namespace {

// Points into app.dialog only when a dialog of kind D is open; null when no dialog is open or
// another kind is. The pointer lasts until the dialog is replaced or reset.
template <typename D>
D* open_dialog_as(App& app) {
  return app.dialog ? std::get_if<D>(&*app.dialog) : nullptr;
}

// Cycles one side's player through human, engine 0, engine 1 and so on, back to human after the
// last engine. For example, with three engines, engine 2 becomes human. With no engines the side
// stays human.
void next_player(App& app, int8_t argument) {
  // The argument is the side, 0 for White and 1 for Black; any other value does nothing.
  if (argument != 0 && argument != 1) return;
  const auto side = static_cast<chess::Color>(argument);
  const PlayerChoice& p = app.players[argument];
  PlayerChoice next = PlayerChoice::human();
  if (!p.engine) {
    if (!app.engines.empty()) next = PlayerChoice::engine_at(0);
  } else if (p.index + 1 < app.engines.size()) {
    next = PlayerChoice::engine_at(p.index + 1);
  }
  set_player(app, side, next);
  save_settings(app);
}

// Searches onward from the engine after the current one, wrapping around, for the first UCI
// engine. For example, with n = 3 and current engine 2, start is 3 and indexes 0, 1, 2 are tried
// in that order, so the current engine is kept only when it is the only UCI one. When no engine
// qualifies, or the list is empty, analysis runs without an engine.
void next_analysis_engine(App& app) {
  if (!app.analysis) return;
  const size_t n = app.engines.size();
  const size_t start = app.analysis->engine ? *app.analysis->engine + 1 : 0;
  for (size_t k = 0; k < n; ++k) {
    const size_t i = (start + k) % n;
    if (app.engines[i].protocol == engine::Protocol::Uci) {
      set_analysis_engine(app, true, i);
      return;
    }
  }
  set_analysis_engine(app, false, 0);
}

// Plays the first move of a shown analysis line, and only if find_legal_move accepts it in the
// current position. An out-of-range line or an empty variation does nothing.
void play_line_move(App& app, uint64_t line) {
  if (!app.analysis || line >= app.analysis->lines.size()) return;
  const InfoLine& info = app.analysis->lines[line];
  if (info.pv_moves.empty()) return;
  if (auto move = find_legal_move(app, info.pv_moves.front())) play_analysis_move(app, *move);
}

void choose_game(App& app, uint64_t index) {
  // A moved-from optional stays engaged, so the reset is what closes the dialog. Choosing
  // therefore always closes it, even when the index is out of range or another dialog was open.
  std::optional<dialog::Dialog> taken = std::move(app.dialog);
  app.dialog.reset();
  if (!taken) return;
  auto* chooser = std::get_if<dialog::GameChooser>(&*taken);
  if (chooser && index < chooser->games.size()) load_pgn_game(app, chooser->games[index]);
}

void open_engine_options_dialog(App& app, uint64_t index) {
  if (index >= app.engines.size()) return;
  const EngineEntry entry = app.engines[index];
  // The list's scroll is read before open_dialog replaces the list, so that leaving the options
  // dialog can restore the list as it was.
  const auto* list = open_dialog_as<dialog::Engines>(app);
  open_dialog(app, dialog::EngineOptions{std::nullopt, {dialog::OptionsProbe::Waiting{}}, index, 0, list ? list->scroll : 0});
  // The probe answers later through an EngineOptions event, which is applied only while this
  // dialog still waits for the same engine index.
  session::start_option_probe(index, entry, app.event_sender, app.waker);
}

// The new values take effect at once: every session of this engine ends and is asked again.
void restart_engine_sessions(App& app, uint64_t index) {
  bool plays = false;
  // True when either side plays the engine at this index.
  for (int s = 0; s < 2; ++s) plays = plays || (app.players[s].engine && app.players[s].index == index);
  if (plays) {
    // The outstanding move request is dropped before the sessions go, so an answer from an old
    // session cannot be taken as current.
    cancel_pending_request(app);
    for (int s = 0; s < 2; ++s) {
      if (!app.players[s].engine || app.players[s].index != index) continue;
      app.sessions[s].reset();
      // Flagged so that the next session of this side starts with a new game and clock.
      app.new_game[s] = true;
    }
    // Outside analysis, the engine whose turn it is gets asked again at once.
    if (!app.analysis) start_engine_turn(app);
  }
  if (app.analysis && app.analysis->engine == index) {
    // Forgetting the pending generation makes any late answer from the old analysis session count
    // as stale.
    app.analysis->pending_generation.reset();
    app.analysis_session.reset();
    app.analysis_new_game = true;
    request_analysis(app);
  }
}

// The engines list; back from an engine's options it stands as it was, scrolled only as far as
// that engine's row needs to come into view.
void open_engines_list(App& app) {
  size_t scroll = 0;
  if (const auto* options = open_engine_options(app)) {
    // Worked example: list_scroll 5, 4 rows shown, engine 10. Since 10 >= 9, scroll becomes 10 + 1
    // - 4 = 7, so rows 7 to 10 put the engine on the last row. Engine 3 would give scroll 3. The
    // minimum of 1 keeps at least one row in the sums.
    const size_t shown = std::max<size_t>(dialog::rows_shown(app.client, app.status.has_value()), 1);
    scroll = options->list_scroll;
    if (options->engine < scroll) scroll = options->engine;
    else if (options->engine >= scroll + shown) scroll = options->engine + 1 - shown;
    scroll = dialog::scrolled(scroll, 0, app.engines.size(), shown);
  }
  open_dialog(app, dialog::Engines{scroll});
}

void save_options(App& app) {
  auto* options = open_engine_options(app);
  if (!options) return;
  auto* fields = dialog::option_fields(*options);
  // No fields means the probe is still waiting or has failed, so nothing is saved and the list
  // returns.
  if (!fields) {
    open_engines_list(app);
    return;
  }
  // The index is read now because open_engines_list replaces the dialog that options points into.
  const uint64_t index = options->engine;
  // Only values that differ from the engine's defaults are stored, replacing the engine's earlier
  // saved set.
  auto changed = dialog::changed_values(*fields);
  const bool known = index < app.engines.size();
  if (known) app.engines[index].options = std::move(changed);
  save_settings(app);
  open_engines_list(app);
  // Restarting comes after the list opens, so the sessions pick up the values just stored.
  if (known) restart_engine_sessions(app, index);
}

// The first step of the options dialog's actions: the fields, with any edit committed and ended.
std::vector<dialog::OptionField>* options_step(App& app) {
  auto* options = open_engine_options(app);
  return options ? dialog::begin_options_action(*options) : nullptr;
}

// Scrolls whichever list dialog is open by count rows, clamped to its item count and the rows
// actually drawn. The options branch first commits any edit through options_step.
void scroll(App& app, int8_t count) {
  if (auto* engines = open_dialog_as<dialog::Engines>(app)) {
    engines->scroll = dialog::scrolled(engines->scroll, count, app.engines.size(), list_rows_shown(app));
    return;
  }
  if (auto* chooser = open_dialog_as<dialog::GameChooser>(app)) {
    chooser->scroll = dialog::scrolled(chooser->scroll, count, chooser->games.size(), list_rows_shown(app));
    return;
  }
  if (auto* match = open_dialog_as<dialog::MatchSetup>(app)) {
    match->scroll = dialog::scrolled(match->scroll, count, dialog::MATCH_FIELD_COUNT, list_rows_shown(app));
    return;
  }
  if (auto* fields = options_step(app)) {
    // Cannot be null here, because options_step returned fields only while the options dialog is
    // open.
    auto* options = open_engine_options(app);
    options->scroll = dialog::scrolled(options->scroll, count, fields->size(), list_rows_shown(app));
  }
}

std::optional<Effect> effect(Effect::Kind kind, std::string text = {}) { return Effect{kind, std::move(text)}; }

}  // namespace

dialog::EngineOptions* open_engine_options(App& app) { return open_dialog_as<dialog::EngineOptions>(app); }

namespace {

// Returns an Effect only for commands that the window must complete (file dialogs and the
// clipboard); every other command returns none.
std::optional<Effect> perform(App& app, const Action& action) {
  const uint64_t payload = action.payload;
  switch (action.code) {
    case ActionCode::NewGame:
      start_new_game(app);
      break;
    case ActionCode::Undo:
      // In analysis, Undo steps the view back one ply instead of taking a move back; with no moves
      // it stays at ply 0.
      if (app.analysis) {
        const uint64_t played = app.game.moves.size();
        go_to_ply(app, played == 0 ? 0 : played - 1);
      } else {
        take_back(app);
      }
      break;
    case ActionCode::FlipBoard:
      app.flipped = !app.flipped;
      save_settings(app);
      break;
    case ActionCode::ToggleLanguage:
      app.language = app.language == Language::Turkish ? Language::English : Language::Turkish;
      save_settings(app);
      break;
    case ActionCode::NextBoardTheme:
      // Four board themes in a cycle, so theme 3 wraps to 0.
      app.board_theme = (app.board_theme + 1) % 4;
      save_settings(app);
      break;
    case ActionCode::OpenSettings:
      open_dialog(app, dialog::Settings{});
      break;
    case ActionCode::ToggleShortcuts:
      if (open_dialog_as<dialog::Shortcuts>(app)) {
        app.dialog.reset();
      } else {
        open_dialog(app, dialog::Shortcuts{});
      }
      break;
    case ActionCode::ToggleUpdateCheck:
      toggle_update_check(app);
      break;
    case ActionCode::CheckForUpdates:
      check_for_updates(app);
      break;
    case ActionCode::UpdateNow:
      start_update_download(app);
      break;
    case ActionCode::SkipVersion:
      skip_offered_version(app);
      break;
    case ActionCode::CancelDownload:
      cancel_update_download(app);
      break;
    case ActionCode::NextTimeControl:
      // Wraps over the six presets, so 5 goes back to 0; a new game starts so both clocks use the
      // new preset.
      app.time_control = (app.time_control + 1) % GAME_TIME_CONTROLS.size();
      save_settings(app);
      start_new_game(app);
      break;
    case ActionCode::NextPlayer:
      next_player(app, action.argument);
      break;
    case ActionCode::ToggleAnalysis:
      toggle_analysis(app);
      break;
    case ActionCode::NextLineCount:
      if (app.analysis) {
        // Cycles 1, 2, 3, 4 and back to 1 (4 % 4 + 1 = 1), then asks the engine again with the new
        // count.
        app.analysis->line_count = app.analysis->line_count % 4 + 1;
        request_analysis(app);
      }
      break;
    case ActionCode::NextAnalysisEngine:
      next_analysis_engine(app);
      break;
    case ActionCode::GoToPly:
      go_to_ply(app, payload);
      break;
    case ActionCode::StepPly:
      step_ply(app, action.argument);
      break;
    case ActionCode::PlayLineMove:
      play_line_move(app, payload);
      break;
    case ActionCode::OpenMatch:
      open_match(app);
      break;
    case ActionCode::ChooseBook:
      return effect(Effect::ChooseBook);
    case ActionCode::NextMatchChoice:
      next_match_choice(app, action.argument);
      break;
    case ActionCode::StartMatch:
      start_match(app);
      break;
    case ActionCode::StopMatch:
      stop_match(app);
      break;
    case ActionCode::CloseMatch:
      close_match(app);
      break;
    case ActionCode::HideMatch:
      hide_match(app);
      break;
    case ActionCode::OpenMatchGame:
      open_match_game(app, payload);
      break;
    case ActionCode::OpenPgn:
      return effect(Effect::OpenPgn);
    case ActionCode::SavePgn:
      return effect(Effect::SavePgn, game_pgn_text(app));
    case ActionCode::CopyPgn:
      return effect(Effect::CopyText, game_pgn_text(app));
    case ActionCode::CopyFen:
      if (app.game.positions.empty()) sys::fatal("oyunun en az bir konumu vardır");
      return effect(Effect::CopyText, chess::fen_text(app.game.current()));
    case ActionCode::ChooseGame:
      choose_game(app, payload);
      break;
    case ActionCode::OpenEngines:
      open_engines_list(app);
      break;
    case ActionCode::CloseDialog:
      remember_match_settings(app);
      app.dialog.reset();
      break;
    case ActionCode::AddEngine:
      return effect(Effect::AddEngine);
    case ActionCode::RemoveEngine:
      // Only engines added by the user can be removed; built-in entries stay.
      if (payload < app.engines.size() && app.engines[payload].builtin == settings::BuiltinBuild::None)
        remove_engine(app, payload);
      // A shorter list keeps its last rows filled.
      if (auto* engines = open_dialog_as<dialog::Engines>(app))
        engines->scroll = dialog::scrolled(engines->scroll, 0, app.engines.size(), list_rows_shown(app));
      break;
    case ActionCode::OpenEngineOptions:
      open_engine_options_dialog(app, payload);
      break;
    case ActionCode::PressOption:
      // Each option command first commits any edit through options_step, then checks the payload
      // against the field count.
      if (auto* fields = options_step(app); fields && payload < fields->size()) dialog::press_field((*fields)[payload]);
      break;
    case ActionCode::StepOption:
      if (auto* fields = options_step(app); fields && payload < fields->size())
        dialog::step_field((*fields)[payload], action.argument == 1);
      break;
    case ActionCode::EditOption:
      // Only an editable field can become the edited one.
      if (auto* fields = options_step(app); fields && payload < fields->size() && dialog::is_editable((*fields)[payload]))
        open_engine_options(app)->edited = payload;
      break;
    case ActionCode::DefaultOptions:
      if (auto* fields = options_step(app)) dialog::reset_to_defaults(*fields);
      break;
    case ActionCode::SaveOptions:
      save_options(app);
      break;
    case ActionCode::Scroll:
      scroll(app, action.argument);
      break;
    case ActionCode::OpenEditor:
      open_editor(app);
      break;
    // The editor commands go through as whole actions, because they carry their piece kind in
    // argument2.
    case ActionCode::EditorPiece:
    case ActionCode::EditorSide:
    case ActionCode::EditorCastling:
    case ActionCode::EditorEnPassant:
    case ActionCode::EditorClear:
    case ActionCode::EditorStartPosition:
    case ActionCode::EditorApply:
    case ActionCode::EditorCancel:
      editor_action(app, action);
      break;
  }
  return std::nullopt;
}

}  // namespace

std::optional<Effect> perform_action(App& app, const Action& action) {
  app.status.reset();
  std::optional<Effect> result = perform(app, action);
  // A start-up notice that waited comes once the action leaves the line free.
  if (!app.status && !app.waiting_notices.empty()) {
    app.status = std::move(app.waiting_notices.front());
    app.waiting_notices.erase(app.waiting_notices.begin());
  }
  return result;
}

void escape_dialog(App& app) {
  // Escape from the options dialog discards its unsaved values and returns to the list.
  if (open_engine_options(app)) {
    open_engines_list(app);
    return;
  }
  remember_match_settings(app);
  app.dialog.reset();
}

void type_option_character(App& app, char32_t c) {
  if (auto* options = open_engine_options(app)) dialog::type_character(*options, c);
}

void paste_into_option_field(App& app, std::string_view text) {
  if (auto* options = open_engine_options(app)) dialog::paste_text(*options, text);
}

}  // namespace app
