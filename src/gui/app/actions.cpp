// The dispatcher of user commands. Commands whose work lives in the game control are carried
// out here; the others (dialogs, matches, the editor, the update, engine options) do nothing
// in this build.
#include "gui/app/actions.h"

#include "gui/app/game.h"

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
    default:
      break;
  }
  return std::nullopt;
}

}  // namespace app
