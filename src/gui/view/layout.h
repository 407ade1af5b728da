#pragma once
// Every rectangle of the main window and the match view, computed afresh from the client size,
// the scale and the state for each paint and each click: painting draws into these rectangles
// and the mouse hit-tests against them, so the two always agree.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "chess/types.h"
#include "gui/app/app.h"
#include "gui/view/board.h"

namespace view {

// Device pixels.
struct Rect {
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;

  float right() const { return x + width; }
  float bottom() const { return y + height; }
  // Half-open: a point on the right or bottom edge belongs to the next rectangle.
  bool contains(float px, float py) const { return px >= x && px < x + width && py >= y && py < y + height; }
  friend bool operator==(const Rect&, const Rect&) = default;
};

struct HitTarget {
  app::Action action;
  Rect rect;
};

struct SideRect {
  chess::Color side;
  Rect rect;
};

// The index is a line number, a ply, a game, a field or an engine, by list.
struct IndexRect {
  uint64_t index;
  Rect rect;
};

// One row of the move list. Plies count the moves of the shown line from 1; a half without SAN
// is empty (its ply is 0).
struct MoveRow {
  uint64_t white_ply = 0;
  std::optional<std::string> white_san;
  uint64_t black_ply = 0;
  std::optional<std::string> black_san;
  uint32_t number = 1;  // the full-move number
};

// Logical pixels: the game's status (whose turn, or the result with its reason, which a narrow
// panel wraps to two lines), kept at every size of the window, and an engine box's header line,
// below which the box is left out.
inline constexpr float STATUS_HEIGHT = 46;
inline constexpr float INFO_HEADER_HEIGHT = 20;

struct MainLayout {
  std::vector<SideRect> player_boxes;   // play mode: top side first
  std::vector<SideRect> engine_boxes;   // play mode: top side first; height 0 without an engine
  std::vector<IndexRect> line_boxes;    // analysis mode, index = line number from 0
  std::vector<MoveRow> move_rows;
  std::vector<IndexRect> move_cells;    // index = ply; visible moves only, row by row
  std::vector<HitTarget> buttons;
  Rect panel;
  Rect status;
  Rect move_list;
  uint64_t first_visible_row = 0;
  std::optional<Rect> eval_bar;         // analysis mode
  std::optional<Rect> analysis_header;  // analysis mode
  float board_left = 0;
  float board_top = 0;
  float square = 1;
  float scale = 1;

  BoardGeometry board() const { return {board_left, board_top, square}; }
};

struct MatchViewLayout {
  std::vector<IndexRect> game_rows;  // index into the match's finished games (newest first)
  std::vector<HitTarget> buttons;    // stop or close, then hide
  Rect panel;
  float inner_left = 0;
  float inner_top = 0;
  float inner_width = 0;
  float header_height = 0;
  float board_left = 0;
  float board_top = 0;
  float square = 1;
  float scale = 1;

  BoardGeometry board() const { return {board_left, board_top, square}; }
};

// Logical pixels of the move list.
inline constexpr float MOVE_ROW_HEIGHT = 21;

MainLayout main_layout(const app::App& app, float width, float height, float scale);
MatchViewLayout match_view_layout(const app::App& app, float width, float height, float scale);

// The screen that replaces the main window, if any.
enum class Screen : uint8_t { Main, MatchView, Editor };
Screen screen_in_force(const app::App& app);

// The moves the move list shows: the game's in play mode, the analysis line in analysis mode.
const std::vector<chess::Move>& shown_line(const app::App& app);

// The move rows of a line played from `start`; writing stops at a move that is not legal there.
std::vector<MoveRow> move_rows(const chess::Position& start, const std::vector<chess::Move>& moves);

// Rows that fit a move list of that height, and the first one shown so that the current ply sits
// in the middle when it can.
uint64_t visible_move_rows(float list_height, float scale);
uint64_t first_visible_move_row(const std::vector<MoveRow>& rows, uint64_t current_ply, uint64_t visible);

// The top of the k-th visible row: the layout's cells and the painter's texts both use it, so they
// meet by row number, never by comparing coordinates.
inline float move_row_top(const MainLayout& layout, uint64_t k) {
  return layout.move_list.y + MOVE_ROW_HEIGHT * layout.scale * static_cast<float>(k);
}

}  // namespace view
