#pragma once
// The position editor's screen: the board on the left and a panel of piece buttons, the eraser,
// side to move, castling, en passant, clear and start position, cancel and apply.
#include <optional>
#include <vector>

#include "gui/app/app.h"
#include "gui/view/layout.h"

namespace view {

struct EditorLayout {
  std::vector<HitTarget> targets;  // 12 pieces, eraser, side, 4 castling, en passant, clear, start, cancel, apply
  float panel_left = 0;
  float panel_top = 0;
  float panel_width = 0;
  float panel_height = 0;
  float inner_left = 0;
  float message_top = 0;
  float inner_width = 0;
  float message_height = 0;
  float board_left = 0;
  float board_top = 0;
  float square = 1;
  float scale = 1;

  BoardGeometry board() const { return {board_left, board_top, square}; }
  Rect panel() const { return {panel_left, panel_top, panel_width, panel_height}; }
};

// The piece kinds of a button row, left to right.
inline constexpr chess::PieceKind EDITOR_PIECE_ORDER[] = {chess::PieceKind::King, chess::PieceKind::Queen,
                                                           chess::PieceKind::Rook, chess::PieceKind::Bishop,
                                                           chess::PieceKind::Knight, chess::PieceKind::Pawn};

EditorLayout compute_editor_layout(float width, float height, float scale);

// A click on the editor screen: the first target under the point runs its action, else a point
// on the board places the chosen piece there. Does nothing while the editor is closed.
std::optional<app::Effect> editor_click(app::App& app, float width, float height, float scale, float x, float y);

}  // namespace view
