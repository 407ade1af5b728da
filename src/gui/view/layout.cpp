/*
 * Computes the rectangles of the main window and the match view from the client size, the scale
 * and the app's state, and builds the move list's rows. main_layout places the board with
 * place_board beside a panel sized by panel_width and stacks the button rows at the bottom of the
 * panel. It then fills the space between them with player and engine boxes in play mode, or with
 * the analysis header and line boxes in analysis mode, and splits what is left between the status
 * and the move list. Move rows come from replaying the shown line from the game's first position,
 * and first_visible_move_row picks which of them get cells. match_view_layout uses the same board
 * and panel scheme, with two buttons and one row for each finished game that fits.
 */
#include "gui/view/layout.h"

#include <algorithm>
#include <cmath>

#include "chess/movegen.h"
#include "chess/san.h"

namespace view {

namespace {

using app::Action;
using app::ActionCode;

// argument2 keeps its default here, so no button built by these layouts tells pieces apart by it.
Action action(ActionCode code, int8_t argument = 0, uint64_t payload = 0) {
  Action a;
  a.code = code;
  a.argument = argument;
  a.payload = payload;
  return a;
}

// The board's top-left corner and square size in device pixels, and the width of the area it was
// centred in.
struct BoardPlace {
  float left;
  float top;
  float square;
  float area_width;
};

// The board centred in its area; `lead` is what lies left of the area besides the margin.
BoardPlace place_board(float width, float height, float panel_width, float m, float lead) {
  // The area is the window less the panel, three margins (left, between board and panel, right)
  // and the lead. The floor of 8 keeps the square at least 1. Example at s = 1, width 1200, height
  // 800, panel 360, lead 0: area 792 by 768, square floor(768 / 8) = 96, left floor(16 + 24 / 2) =
  // 28, top 16.
  const float area_width = std::max(width - panel_width - 3 * m - lead, 8.0f);
  const float area_height = std::max(height - 2 * m, 8.0f);
  const float square = std::max(std::floor(std::min(area_width, area_height) / 8), 1.0f);
  return {std::floor(m + lead + (area_width - 8 * square) / 2), std::floor(m + (area_height - 8 * square) / 2), square,
          area_width};
}

// The share of the width, clamped to the scaled low and high bounds, but never wider than the
// window less two margins. Example: width 1200, share 0.3, bounds 240 and 380 at s = 1 gives 360;
// a 300-wide window gives 268.
float panel_width(float width, float share, float low, float high, float s, float m) {
  return std::min(std::clamp(share * width, low * s, high * s), std::max(width - 2 * m, 0.0f));
}

}  // namespace

// The order matters: a shown running match outranks an open editor, and the editor outranks the
// main window.
Screen screen_in_force(const app::App& app) {
  if (app.match_view_shown && app.running_match) return Screen::MatchView;
  if (app.editor) return Screen::Editor;
  return Screen::Main;
}

const std::vector<chess::Move>& shown_line(const app::App& app) {
  return app.analysis ? app.analysis->line : app.game.moves;
}

// Each White move opens a row and each Black move completes the last row. Only a line that starts
// with Black opens a row holding just a Black half. Plies count from 1, and a row's number is the
// full-move number before its first move. Example: from Black to move at move 10, the first row is
// number 10 with black_ply 1, and White's reply opens row 11 with white_ply 2.
std::vector<MoveRow> move_rows(const chess::Position& start, const std::vector<chess::Move>& moves) {
  std::vector<MoveRow> rows;
  rows.reserve(moves.size() / 2 + 1);
  chess::Position pos = start;
  uint64_t ply = 0;
  for (chess::Move m : moves) {
    // Every later move would be replayed from a wrong position, so the rows end at the first
    // illegal move.
    if (!chess::is_legal_move(pos, m)) break;
    ++ply;
    std::string text = chess::san(pos, m);
    if (pos.side_to_move == chess::Color::White) {
      MoveRow row;
      row.white_ply = ply;
      row.white_san = std::move(text);
      row.number = pos.fullmove_number;
      rows.push_back(std::move(row));
    } else if (rows.empty()) {
      MoveRow row;
      row.black_ply = ply;
      row.black_san = std::move(text);
      row.number = pos.fullmove_number;
      rows.push_back(std::move(row));
    } else {
      rows.back().black_ply = ply;
      rows.back().black_san = std::move(text);
    }
    // The position advances only after SAN is written, because the SAN of a move depends on the
    // position before it.
    chess::make(pos, m);
  }
  return rows;
}

uint64_t visible_move_rows(float list_height, float scale) {
  // Example: a list 200 pixels high at s = 1 holds floor(200 / 21) = 9 rows. The test keeps a zero
  // or negative height from being converted to an unsigned count.
  const float rows = std::floor(list_height / (MOVE_ROW_HEIGHT * scale));
  return rows > 0 ? static_cast<uint64_t>(rows) : 0;
}

uint64_t first_visible_move_row(const std::vector<MoveRow>& rows, uint64_t current_ply, uint64_t visible) {
  const uint64_t count = rows.size();
  if (count <= visible) return 0;
  // With no row reaching the current ply, the last row is centred.
  uint64_t anchor = count - 1;
  for (uint64_t i = 0; i < count; ++i) {
    // A missing half has ply 0, so it matches only while the current ply is 0.
    if (rows[i].white_ply >= current_ply || rows[i].black_ply >= current_ply) {
      anchor = i;
      break;
    }
  }
  const uint64_t half = visible / 2;
  // The anchor row goes to the middle, clamped so the window never runs past either end. Example:
  // 30 rows, 9 visible, current ply 20: row 9 holds plies 19 and 20, half is 4, first is min(5,
  // 21) = 5.
  const uint64_t first = anchor > half ? anchor - half : 0;
  return std::min(first, count - visible);
}

MainLayout main_layout(const app::App& app, float width, float height, float s) {
  MainLayout layout;
  layout.scale = s;
  const bool analysis = app.analysis.has_value();
  const float m = 16 * s;
  // e is the evaluation bar's width and g its gap to the board. Both exist only in analysis mode,
  // where together they form the lead that pushes the board right.
  const float e = analysis ? 14 * s : 0, g = analysis ? 8 * s : 0;

  const float panel_w = panel_width(width, 0.3f, 240, 380, s, m);
  const BoardPlace board = place_board(width, height, panel_w, m, e + g);
  layout.board_left = board.left;
  layout.board_top = board.top;
  layout.square = board.square;
  // The bar sits 8·s left of the board's left edge and is as tall as the board.
  if (analysis) layout.eval_bar = Rect{board.left - 8 * s - 14 * s, board.top, 14 * s, 8 * board.square};

  // The panel starts one margin right of the board, so its position follows the board's square
  // size.
  layout.panel = {board.left + 8 * board.square + m, m, panel_w, std::max(height - 2 * m, 0.0f)};
  const float inner_left = layout.panel.x + 12 * s;
  const float inner_top = m + 12 * s;
  const float inner_width = std::max(panel_w - 24 * s, 0.0f);
  const float inner_bottom = inner_top + std::max(height - 2 * m - 24 * s, 0.0f);

  // Four rows of up to three buttons at the bottom of the inner area.
  const float button_w = std::max((inner_width - 16 * s) / 3, 0.0f);
  // Four 32·s rows and three 8·s gaps end at the inner bottom, so row k's top is row0_top +
  // 40·s·k.
  const float row0_top = inner_bottom - 4 * 32 * s - 3 * 8 * s;
  // The third row depends on the mode; in play mode it holds only two buttons and its third column
  // stays empty.
  const std::vector<ActionCode> rows[4] = {
      {ActionCode::NewGame, ActionCode::Undo, ActionCode::FlipBoard},
      {ActionCode::NextTimeControl, ActionCode::OpenEngines, ActionCode::OpenSettings},
      analysis ? std::vector{ActionCode::ToggleAnalysis, ActionCode::NextLineCount, ActionCode::NextAnalysisEngine}
               : std::vector{ActionCode::ToggleAnalysis, ActionCode::OpenMatch},
      {ActionCode::OpenPgn, ActionCode::SavePgn, ActionCode::OpenEditor},
  };
  for (int k = 0; k < 4; ++k) {
    for (size_t c = 0; c < rows[k].size(); ++c) {
      const ActionCode code = rows[k][c];
      layout.buttons.push_back({action(code), Rect{inner_left + static_cast<float>(c) * (button_w + 8 * s),
                                                   row0_top + static_cast<float>(k) * 40 * s, button_w, 32 * s}});
    }
  }

  // The band left between the upper boxes and the buttons, which the status and the move list
  // share.
  float free_top = 0, free_bottom = 0;
  if (!analysis) {
    // The side shown at the bottom of the board gets the lower player box, which sits 8·s above
    // the buttons.
    const chess::Color bottom_side = app.flipped ? chess::Color::Black : chess::Color::White;
    const chess::Color top_side = chess::opponent(bottom_side);
    const Rect top_player{inner_left, inner_top, inner_width, 50 * s};
    const Rect bottom_player{inner_left, row0_top - 8 * s - 50 * s, inner_width, 50 * s};
    layout.player_boxes = {{top_side, top_player}, {bottom_side, bottom_player}};
    // The status comes first: engine boxes that would leave it no room shrink, down to their
    // header line, or give their place up entirely.
    const float between = std::max(bottom_player.y - top_player.bottom() - 16 * s, 0.0f);
    // The room for engine boxes is the space between the player boxes, less two 8·s gaps and the
    // status height.
    const float info_room = std::max(between - STATUS_HEIGHT * s, 0.0f);
    const int engines = int{app::plays_engine(app, top_side)} + int{app::plays_engine(app, bottom_side)};
    float info_h = 66 * s;
    // Example at s = 1: with 154 of room, two engines need 2·(66 + 8) = 148 and keep their full
    // height. With 100 of room, each gets 100 / 2 − 8 = 42. With 50 of room, each would get 17,
    // below the 20 of a header line, so both become 0.
    if (engines > 0 && static_cast<float>(engines) * (info_h + 8 * s) > info_room) {
      info_h = info_room / static_cast<float>(engines) - 8 * s;
      if (info_h < INFO_HEADER_HEIGHT * s) info_h = 0;
    }
    // A side without an engine still gets a box, with height 0, which the painter skips.
    const float top_info_h = app::plays_engine(app, top_side) ? info_h : 0;
    const float bottom_info_h = app::plays_engine(app, bottom_side) ? info_h : 0;
    const Rect top_info{inner_left, top_player.bottom() + 8 * s, inner_width, top_info_h};
    const Rect bottom_info{inner_left, bottom_player.y - 8 * s - bottom_info_h, inner_width, bottom_info_h};
    layout.engine_boxes = {{top_side, top_info}, {bottom_side, bottom_info}};
    // The 8·s gap follows a box only when the box has height.
    free_top = top_info.bottom() + (top_info_h > 0 ? 8 * s : 0);
    free_bottom = bottom_info.y - (bottom_info_h > 0 ? 8 * s : 0);
  } else {
    // As many line boxes as leave the status its room above the buttons.
    const float line_room = row0_top - 8 * s - STATUS_HEIGHT * s - 8 * s - inner_top - 26 * s;
    const float fitting = std::max(std::floor(line_room / (40 * s)), 0.0f);
    // At least one line is asked for, but no more than fit, which can be 0. Example: 130 of room
    // at s = 1 fits 3 boxes of 40, so a line count of 5 shows 3.
    const uint64_t n = std::min<uint64_t>(std::max<uint64_t>(app.analysis->line_count, 1), static_cast<uint64_t>(fitting));
    const auto nf = static_cast<float>(n);
    // The header covers its title line and every line box below it.
    layout.analysis_header = Rect{inner_left, inner_top, inner_width, 26 * s + 40 * s * nf};
    for (uint64_t i = 0; i < n; ++i)
      layout.line_boxes.push_back(
          {i, Rect{inner_left, inner_top + 26 * s + 40 * s * static_cast<float>(i), inner_width, 36 * s}});
    free_top = layout.analysis_header->bottom() + 8 * s;
    free_bottom = row0_top - 8 * s;
  }

  const float free_height = std::max(free_bottom - free_top, 0.0f);
  // The status takes 46·s, plus 54·s while a message is set, but never more than the free band;
  // the move list gets the rest.
  const float status_h = std::min(STATUS_HEIGHT * s + (app.status ? 54 * s : 0), free_height);
  layout.status = {inner_left, free_top, inner_width, status_h};
  layout.move_list = {inner_left, free_top + status_h, inner_width, std::max(free_height - status_h, 0.0f)};

  // Rows are always replayed from the game's first position, in either mode.
  layout.move_rows = move_rows(app.game.positions.front(), shown_line(app));
  const uint64_t visible = visible_move_rows(layout.move_list.height, s);
  // The current ply is the game's move count in both modes.
  layout.first_visible_row = first_visible_move_row(layout.move_rows, app.game.moves.size(), visible);

  // Two equal columns; White's starts 46·s in, just right of the move numbers, which the painter
  // right-aligns at 42·s.
  const float cell_w = std::max((inner_width - 24 * s - 38 * s) / 2, 0.0f);
  const float white_x = inner_left + 46 * s, black_x = white_x + cell_w;
  // Cells exist only for the rows shown. They are pushed row by row, White before Black, and
  // draw_move_list depends on that order.
  for (uint64_t k = 0; k < visible && layout.first_visible_row + k < layout.move_rows.size(); ++k) {
    const MoveRow& row = layout.move_rows[layout.first_visible_row + k];
    const float y = move_row_top(layout, k);
    if (row.white_san) layout.move_cells.push_back({row.white_ply, Rect{white_x, y, cell_w, MOVE_ROW_HEIGHT * s}});
    if (row.black_san) layout.move_cells.push_back({row.black_ply, Rect{black_x, y, cell_w, MOVE_ROW_HEIGHT * s}});
  }
  return layout;
}

// Requires a running match for the game rows; without one, only the board, the panel and the
// buttons are placed.
MatchViewLayout match_view_layout(const app::App& app, float width, float height, float s) {
  MatchViewLayout layout;
  layout.scale = s;
  const float m = 16 * s;
  const float panel_w = panel_width(width, 0.36f, 280, 460, s, m);
  const BoardPlace board = place_board(width, height, panel_w, m, 0);
  layout.board_left = board.left;
  layout.board_top = board.top;
  layout.square = board.square;

  layout.panel = {board.left + 8 * board.square + m, m, panel_w, std::max(height - 2 * m, 0.0f)};
  layout.inner_left = layout.panel.x + 12 * s;
  layout.inner_top = m + 12 * s;
  layout.inner_width = std::max(panel_w - 24 * s, 0.0f);
  // A fixed header height, whatever the header holds.
  layout.header_height = 232 * s;

  const float button_w = std::max((layout.inner_width - 8 * s) / 2, 0.0f);
  // The buttons sit on the bottom line of the panel's inner area.
  const float button_top = layout.inner_top + std::max(layout.panel.height - 24 * s, 0.0f) - 32 * s;
  // A match that is still running offers Stop; a finished one offers Close.
  const bool running = app.running_match && !app.running_match->finished;
  layout.buttons = {
      {action(running ? ActionCode::StopMatch : ActionCode::CloseMatch),
       Rect{layout.inner_left, button_top, button_w, 32 * s}},
      {action(ActionCode::HideMatch), Rect{layout.inner_left + button_w + 8 * s, button_top, button_w, 32 * s}},
  };

  if (app.running_match) {
    const float first_top = layout.inner_top + layout.header_height + 8 * s;
    // Rows have a 24·s pitch (22·s of row and a 2·s gap) between the header and the buttons.
    const float rows = std::floor(std::max(button_top - 8 * s - first_top, 0.0f) / (24 * s));
    const uint64_t count =
        std::min<uint64_t>(rows > 0 ? static_cast<uint64_t>(rows) : 0, app.running_match->finished_games.size());
    for (uint64_t i = 0; i < count; ++i)
      layout.game_rows.push_back(
          {i, Rect{layout.inner_left, first_top + 24 * s * static_cast<float>(i), layout.inner_width, 22 * s}});
  }
  return layout;
}

}  // namespace view
