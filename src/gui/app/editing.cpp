// The position editor opened on the game, edited, and applied as a new game or cancelled.
#include "gui/app/game.h"
#include "gui/app/screens.h"

namespace app {

namespace {

// The analysis engine forgets its request; a new game it never saw is kept for the next one.
void cancel_analysis_request(App& app) {
  // Only a request still awaiting an answer is cancelled. When the session reports that it
  // abandoned it, the engine may not have seen the current game, so the flag makes the next
  // analysis request start a new game.
  if (!app.analysis || !app.analysis->pending_generation) return;
  if (app.analysis_session && app.analysis_session->abandon_up_to(*app.analysis->pending_generation))
    app.analysis_new_game = true;
  app.analysis->pending_generation.reset();
}

}  // namespace

// Pending engine requests are dropped before the editor opens, so no answer is applied to a game
// that is about to be replaced. The editor starts as a copy of the current position.
void open_editor(App& app) {
  cancel_pending_request(app);
  cancel_analysis_request(app);
  reset_board_input(app);
  app.editor = editor::open_editor(app.game.current());
}

void editor_action(App& app, const Action& action) {
  if (action.code == ActionCode::EditorCancel) {
    const bool was_open = app.editor.has_value();
    app.editor.reset();
    // Opening the editor cancelled the engine's request, so closing it restarts the engine turn. A
    // cancel with no editor open changes nothing.
    if (was_open) start_engine_turn(app);
    return;
  }
  if (!app.editor) return;
  editor::PositionEditor& e = *app.editor;
  switch (action.code) {
    case ActionCode::EditorPiece: {
      const auto color = static_cast<uint8_t>(action.argument);
      // A colour value of 2 or more selects the empty cell, which erases when placed. Out-of-range
      // piece kinds leave the selection unchanged.
      if (color >= 2) {
        e.selected = chess::EMPTY_CELL;
      } else if (action.argument2 <= static_cast<uint8_t>(chess::PieceKind::King)) {
        e.selected = {static_cast<chess::Color>(color), static_cast<chess::PieceKind>(action.argument2)};
      }
      break;
    }
    case ActionCode::EditorSide:
      editor::toggle_side(e);
      break;
    case ActionCode::EditorCastling:
      // Only the four castling rights (0 to 3) are accepted.
      if (action.payload < 4) editor::toggle_castling(e, static_cast<uint8_t>(action.payload));
      break;
    case ActionCode::EditorEnPassant:
      editor::next_en_passant(e);
      break;
    case ActionCode::EditorClear:
      editor::clear_board(e);
      break;
    case ActionCode::EditorStartPosition:
      editor::set_start_position(e);
      break;
    case ActionCode::EditorApply:
      // An editor position that cannot be applied leaves the editor open. A valid one replaces the
      // game.
      if (auto position = editor::apply_editor(e)) {
        app.editor.reset();
        set_game(app, chess::Game(*position));
      }
      break;
    default:
      break;
  }
}

void editor_click(App& app, chess::Square square) {
  if (app.editor) editor::place_piece(*app.editor, square);
}

}  // namespace app
