// Clicks, drags, the promotion picker and the keyboard map.
#include "gui/app/input.h"

#include <cmath>

#include "chess/movegen.h"
#include "gui/app/actions.h"
#include "gui/app/game.h"

namespace app {

namespace {

using chess::Square;

// The order matches picker_squares. The picker square at index i promotes to PICKER_KINDS[i].
constexpr std::array<chess::PieceKind, 4> PICKER_KINDS = {chess::PieceKind::Queen, chess::PieceKind::Knight,
                                                        chess::PieceKind::Rook, chess::PieceKind::Bishop};

// The first legal move joining the squares, in generation order.
std::optional<chess::Move> first_legal_move(const App& app, Square from, Square to) {
  // For a promotion, all four kinds share the same squares, and whichever comes first is returned.
  // take_or_pick then opens the picker, so that kind is never played.
  for (const chess::Move& m : chess::legal_moves(app.game.current()))
    if (m.from == from && m.to == to) return m;
  return std::nullopt;
}

// A move found for the person: returned at once, or the picker opens for a promotion.
std::optional<chess::Move> take_or_pick(App& app, chess::Move move) {
  app.selection.reset();
  if (!move.is_promotion()) return move;
  app.promotion = {true, move.from, move.to};
  return std::nullopt;
}

std::optional<Effect> run(App& app, ActionCode code, int8_t argument = 0) {
  // The second argument and the payload of the action are left at 0.
  return perform_action(app, {code, argument, 0, 0});
}

std::optional<Effect> dialog_key(App& app, Key key) {
  switch (key) {
    case keys::Up:
      return run(app, ActionCode::Scroll, -1);
    case keys::Down:
      return run(app, ActionCode::Scroll, 1);
    case keys::Home:
      // -128 and 127 scroll to the top and the bottom, as they step to the start and end of the
      // line in main_key.
      return run(app, ActionCode::Scroll, -128);
    case keys::End:
      return run(app, ActionCode::Scroll, 127);
    case keys::PageUp:
      return run(app, ActionCode::Scroll, -8);
    case keys::PageDown:
      return run(app, ActionCode::Scroll, 8);
    case keys::Enter: {
      if (std::holds_alternative<dialog::MatchSetup>(*app.dialog)) return run(app, ActionCode::StartMatch);
      // In the engine options dialog, Enter saves when option_fields is true. Otherwise it goes
      // back to the engines list.
      if (const auto* options = open_engine_options(app))
        return run(app, dialog::option_fields(*options) ? ActionCode::SaveOptions : ActionCode::OpenEngines);
      return run(app, ActionCode::CloseDialog);
    }
    case keys::Escape:
      escape_dialog(app);
      return std::nullopt;
    case keys::F1:
      return run(app, ActionCode::ToggleShortcuts);
    default:
      return std::nullopt;
  }
}

std::optional<Effect> main_key(App& app, Key key, bool ctrl, bool shift) {
  switch (key) {
    case keys::Left:
      return run(app, ActionCode::StepPly, -1);
    case keys::Right:
      return run(app, ActionCode::StepPly, 1);
    case keys::Up:
    case keys::Home:
      return run(app, ActionCode::StepPly, -128);
    case keys::Down:
    case keys::End:
      return run(app, ActionCode::StepPly, 127);
    case keys::Backspace:
      // Ctrl+Backspace does nothing. Plain Backspace undoes like Ctrl+Z.
      return ctrl ? std::nullopt : run(app, ActionCode::Undo);
    case keys::F1:
      return run(app, ActionCode::ToggleShortcuts);
    case keys::F2:
      return run(app, ActionCode::OpenSettings);
    default:
      break;
  }
  // Letters are matched as uppercase characters. With Ctrl, only these keys act, and the plain
  // letter keys below are not reached.
  if (ctrl) {
    switch (key) {
      case '1':
        return run(app, ActionCode::NextPlayer, 0);
      case '2':
        return run(app, ActionCode::NextPlayer, 1);
      case 'C':
        return run(app, shift ? ActionCode::CopyFen : ActionCode::CopyPgn);
      case 'N':
        return run(app, ActionCode::NewGame);
      case 'O':
        return run(app, ActionCode::OpenPgn);
      case 'S':
        return run(app, ActionCode::SavePgn);
      case 'V':
        return Effect{Effect::Paste, {}};
      case 'Z':
        return run(app, ActionCode::Undo);
      default:
        return std::nullopt;
    }
  }
  switch (key) {
    case 'A':
      return run(app, ActionCode::ToggleAnalysis);
    case 'E':
      return run(app, ActionCode::OpenEngines);
    case 'F':
      return run(app, ActionCode::FlipBoard);
    case 'L':
      return run(app, ActionCode::ToggleLanguage);
    case 'M':
      return run(app, ActionCode::OpenMatch);
    case 'P':
      return run(app, ActionCode::OpenEditor);
    default:
      return std::nullopt;
  }
}

}  // namespace

std::optional<Square> square_at(const BoardGeometry& board, bool flipped, float x, float y) {
  // A zero, negative or not-a-number square size would make the division meaningless, so no square
  // is found.
  if (!(board.square > 0)) return std::nullopt;
  const float column = std::floor((x - board.left) / board.square);
  const float row = std::floor((y - board.top) / board.square);
  // Also refuses not-a-number points.
  if (!(column >= 0 && column <= 7 && row >= 0 && row <= 7)) return std::nullopt;
  const int c = static_cast<int>(column), r = static_cast<int>(row);
  // Unflipped, column c is file c and row r counts down from rank 8. Flipped reverses both. For
  // example, the top-left square is a8 unflipped and h1 flipped.
  return flipped ? chess::make_square(7 - c, r) : chess::make_square(c, 7 - r);
}

BoardPoint square_centre(const BoardGeometry& board, bool flipped, Square s) {
  const int file = chess::file_of(s), rank = chess::rank_of(s);
  const int column = flipped ? 7 - file : file;
  const int row = flipped ? rank : 7 - rank;
  return {board.left + static_cast<float>(column) * board.square + 0.5f * board.square,
          board.top + static_cast<float>(row) * board.square + 0.5f * board.square};
}

std::array<Square, 4> picker_squares(Square to) {
  const int file = chess::file_of(to), rank = chess::rank_of(to);
  // The four squares run from the promotion square toward the board's middle. For example, e8
  // gives e8, e7, e6 and e5: queen, knight, rook, bishop. A first-rank square runs upward.
  const int toward_middle = rank == 7 ? -1 : 1;
  std::array<Square, 4> squares{};
  for (int i = 0; i < 4; ++i) squares[i] = chess::make_square(file, rank + toward_middle * i);
  return squares;
}

std::optional<chess::Move> board_click(App& app, const BoardGeometry& board, float x, float y) {
  const std::optional<Square> square = square_at(board, app.flipped, x, y);
  if (app.promotion.open) {
    const PromotionPicker picker = app.promotion;
    // Any click closes the picker. Only a click on one of its four squares gives a move.
    app.promotion.open = false;
    if (!square) return std::nullopt;
    const auto squares = picker_squares(picker.to);
    for (size_t i = 0; i < squares.size(); ++i) {
      if (squares[i] == *square) return chess::Move{PICKER_KINDS[i], picker.from, picker.to};
    }
    return std::nullopt;
  }
  if (!square) {
    app.selection.reset();
    return std::nullopt;
  }
  // A click on another square first tries a move from the selection. If that is not legal, the
  // click falls through and may select another piece of the mover's or clear the selection.
  if (app.selection && *app.selection != *square) {
    if (auto move = first_legal_move(app, *app.selection, *square)) return take_or_pick(app, *move);
  }
  const chess::Position& pos = app.game.current();
  const chess::Piece piece = pos.board[*square];
  if (!piece.empty() && piece.color == pos.side_to_move) {
    app.selection = *square;
    // Pressing on one's own piece also starts a drag, so press-and-drag and click-click both move.
    app.drag = {*square, piece};
    app.pointer = {x, y};
    return std::nullopt;
  }
  app.selection.reset();
  return std::nullopt;
}

std::optional<chess::Move> drop_piece(App& app, const BoardGeometry& board, float x, float y) {
  if (!app.drag.active()) return std::nullopt;
  const Square origin = app.drag.origin;
  // The drag ends whatever happens on release. A drop back on its origin returns nothing and keeps
  // the selection, so a second click can still finish the move.
  app.drag.piece = chess::EMPTY_CELL;
  const std::optional<Square> square = square_at(board, app.flipped, x, y);
  if (!square || *square == origin) return std::nullopt;
  if (auto move = first_legal_move(app, origin, *square)) return take_or_pick(app, *move);
  return std::nullopt;
}

bool board_takes_input(const App& app) {
  // Analysis mode takes moves for either side at any time. Play mode takes them only in an ongoing
  // game on a person's turn.
  if (app.analysis) return true;
  if (app.game_end || !chess::game_status(app.game).ongoing()) return false;
  return !plays_engine(app, app.game.current().side_to_move);
}

void play_board_move(App& app, chess::Move move) {
  // The move is matched against the legal list again, so a picker move built from squares and kind
  // alone gets its full legal form, or is dropped.
  const auto legal = find_legal_move(app, move);
  if (!legal) return;
  if (app.analysis) {
    play_analysis_move(app, *legal);
  } else {
    play_game_move(app, *legal, elapsed_since_turn_start(app, std::chrono::steady_clock::now()));
  }
}

void press_board(App& app, const BoardGeometry& board, float x, float y) {
  if (!board_takes_input(app)) return;
  if (auto move = board_click(app, board, x, y)) play_board_move(app, *move);
}

void release_board(App& app, const BoardGeometry& board, float x, float y) {
  if (!app.drag.active()) return;
  // A drag released under a dialog, or when the board takes no input, is cancelled rather than
  // played.
  if (app.dialog || !board_takes_input(app)) {
    reset_board_input(app);
    return;
  }
  if (auto move = drop_piece(app, board, x, y)) play_board_move(app, *move);
}

std::optional<Effect> key_action(App& app, Key key, bool ctrl, bool shift) {
  if (app.dialog) {
    // While an option value is being edited, only Ctrl+V and Escape are handled here. Escape
    // discards the edit, and other keys produce no effect.
    if (auto* options = open_engine_options(app); options && options->edited) {
      if (ctrl && key == 'V') return Effect{Effect::Paste, {}};
      if (key == keys::Escape) options->edited.reset();
      return std::nullopt;
    }
    return dialog_key(app, key);
  }
  if (app.editor) {
    if (key == 'F' && !ctrl) return run(app, ActionCode::FlipBoard);
    if (key == 'V' && ctrl) return Effect{Effect::Paste, {}};
    if (key == keys::Enter) return run(app, ActionCode::EditorApply);
    if (key == keys::Escape) return run(app, ActionCode::EditorCancel);
    if (key == keys::F1) return run(app, ActionCode::ToggleShortcuts);
    return std::nullopt;
  }
  // The match view takes only flip, hide and help. Other keys do nothing while it is shown.
  if (app.match_view_shown && app.running_match) {
    if (key == 'F' && !ctrl) return run(app, ActionCode::FlipBoard);
    if (key == keys::Escape) return run(app, ActionCode::HideMatch);
    if (key == keys::F1) return run(app, ActionCode::ToggleShortcuts);
    return std::nullopt;
  }
  return main_key(app, key, ctrl, shift);
}

}  // namespace app
