// The dispatcher of user commands. Commands whose work lives in the game control, the match
// run and the position editor are carried out here; the others (most dialogs, the update,
// engine options) do nothing in this build.
#include "gui/app/actions.h"

#include "gui/app/game.h"
#include "gui/app/screens.h"
#include "gui/app/stored.h"

namespace app {

std::optional<Effect> perform_action(App& app, const Action& action) {
  app.status.reset();
  switch (action.code) {
    case ActionCode::NewGame:
      start_new_game(app);
      break;
    case ActionCode::Undo:
      if (app.analysis) {
        const uint64_t played = app.game.moves.size();
        go_to_ply(app, played == 0 ? 0 : played - 1);
      } else {
        take_back(app);
      }
      break;
    case ActionCode::ToggleAnalysis:
      toggle_analysis(app);
      break;
    case ActionCode::NextLineCount:
      if (app.analysis) {
        app.analysis->line_count = app.analysis->line_count % 4 + 1;
        request_analysis(app);
      }
      break;
    case ActionCode::GoToPly:
      go_to_ply(app, action.payload);
      break;
    case ActionCode::StepPly:
      step_ply(app, action.argument);
      break;
    case ActionCode::OpenMatch:
      open_match(app);
      break;
    case ActionCode::NextMatchChoice:
      next_match_choice(app, action.argument);
      break;
    case ActionCode::ChooseBook:
      return Effect{Effect::ChooseBook, {}};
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
      open_match_game(app, action.payload);
      break;
    case ActionCode::OpenEditor:
      open_editor(app);
      break;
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
    case ActionCode::CloseDialog:
      remember_match_settings(app);
      app.dialog.reset();
      break;
    default:
      break;
  }
  return std::nullopt;
}

}  // namespace app
