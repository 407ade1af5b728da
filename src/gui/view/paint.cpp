/*
 * Paints whichever screen is in force, with any open dialog over it, and supplies the text helpers
 * that screens and dialogs share. Each paint recomputes its layout with main_layout or
 * match_view_layout and draws into those rectangles in order: the background, then the board, then
 * the panel only when it is big enough, so a small window still shows the board. The main window
 * draws player and engine boxes or the analysis lines, then the status, the move list and the
 * buttons. The match view draws its header report, the watched game's line, the finished-game rows
 * and its two buttons. fit_lines and fit_failure cut text to a width and a line count by measuring
 * it on the canvas.
 */
#include "gui/view/paint.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

#include "chess/movegen.h"
#include "gui/view/draw.h"
#include "sys/fatal.h"
#include "sys/text.h"

namespace view {

namespace {

using app::ActionCode;
using app::App;
using canvas::Argb;
using canvas::BOLD;
using canvas::REGULAR;
using canvas::TextAlign;
using texts::ui_text;

std::string_view text(const App& app, texts::UiText id) { return ui_text(app.language, id); }

// A label centred in a button as the window centres every button label.
void draw_button_label(cairo_t* cr, const Rect& r, std::string_view label, float s, Argb color) {
  // The size is fixed, so callers cut the label to the button's width first. The vertical offset
  // centres a line box 1.35 times the font size.
  const float size = 13 * s;
  canvas::draw_text(cr, label, r.x + r.width / 2, r.y + (r.height - 1.35f * size) / 2, size, REGULAR,
                    TextAlign::Centre, color);
}

bool king_attacked(const chess::Position& pos) {
  const chess::Bitboard king = pos.pieces(pos.side_to_move, chess::PieceKind::King);
  // A position without a king for the side to move counts as not in check.
  if (!king) return false;
  // The lowest set bit of the king's bitboard gives its square.
  return chess::attackers(pos, static_cast<chess::Square>(std::countr_zero(king)),
                          chess::opponent(pos.side_to_move)) != 0;
}

BoardInput board_input(const App& app) {
  BoardInput input;
  input.theme = app.board_theme;
  input.flipped = app.flipped;
  input.selection = app.selection;
  // The drag and the promotion choice are passed only while active, so the board draws neither
  // otherwise.
  if (app.drag.active())
    input.drag = BoardInput::Drag{app.drag.origin, app.drag.piece.color, app.drag.piece.kind};
  input.pointer_x = app.pointer.x;
  input.pointer_y = app.pointer.y;
  if (app.promotion.open) input.promotion = BoardInput::Promotion{app.promotion.from, app.promotion.to};
  return input;
}

std::optional<chess::Move> last_move(const chess::Game& game) {
  // Before the first move there is no last move to mark.
  if (game.moves.empty()) return std::nullopt;
  return game.moves.back();
}

const app::InfoLine* first_analysis_line(const App& app) {
  if (!app.analysis || app.analysis->lines.empty()) return nullptr;
  return &app.analysis->lines.front();
}

Point centre_of(const BoardGeometry& board, bool flipped, chess::Square sq) {
  const Point p = square_origin(board, flipped, sq);
  return {p.x + 0.5f * board.square, p.y + 0.5f * board.square};
}

// Draws an arrow for the first move of the best line. Moves off the board and arrows too short to
// draw are skipped.
void draw_arrow(cairo_t* cr, const App& app, const MainLayout& layout) {
  const app::InfoLine* line = first_analysis_line(app);
  if (!line || line->pv_moves.empty()) return;
  const chess::Move m = line->pv_moves.front();
  if (m.from >= 64 || m.to >= 64) return;
  const BoardGeometry board = layout.board();
  const auto polygon = arrow_polygon(centre_of(board, app.flipped, m.from), centre_of(board, app.flipped, m.to),
                                     board.square);
  if (!polygon) return;
  // The save and restore keep this path and colour from reaching later drawing.
  cairo_save(cr);
  cairo_new_path(cr);
  cairo_move_to(cr, (*polygon)[0].x, (*polygon)[0].y);
  for (size_t i = 1; i < polygon->size(); ++i) cairo_line_to(cr, (*polygon)[i].x, (*polygon)[i].y);
  cairo_close_path(cr);
  canvas::set_color(cr, ARROW_COLOR);
  cairo_fill(cr);
  cairo_restore(cr);
}

void draw_eval_bar(cairo_t* cr, const App& app, const Rect& bar) {
  fill(cr, bar, EVAL_BAR_COLOR);
  // The white share is rounded to whole pixels and grows from White's end of the bar: the bottom
  // normally, the top when flipped. Example: a 400-pixel bar with share 0.75 gets 300 white
  // pixels.
  const float white = static_cast<float>(std::round(white_share(app) * bar.height));
  if (white <= 0) return;
  fill(cr, Rect{bar.x, app.flipped ? bar.y : bar.bottom() - white, bar.width, white}, EVAL_WHITE_COLOR);
}

std::string player_name(const App& app, chess::Color side) {
  const app::PlayerChoice& p = app.players[chess::index(side)];
  // A human player shows a UI text; an engine index past the engine list shows an empty name.
  if (!p.engine) return std::string(text(app, 17));
  return p.index < app.engines.size() ? app.engines[p.index].name : std::string();
}

void draw_player_box(cairo_t* cr, const App& app, const SideRect& box, std::optional<chess::Color> to_move,
                     app::Instant now, float s) {
  const Rect& r = box.rect;
  // No box is highlighted once the game is over, since to_move is then empty.
  const bool highlighted = to_move == box.side;
  fill(cr, r, highlighted ? HIGHLIGHT_BOX_COLOR : BOX_COLOR);
  if (highlighted) canvas::fill_rect(cr, r.x, r.y, std::min(4 * s, r.width), r.height, ACCENT_COLOR);
  const Argb name_color = highlighted ? MAIN_TEXT_COLOR : SECONDARY_TEXT_COLOR;
  canvas::draw_text(cr, text(app, box.side == chess::Color::White ? 15 : 16), r.x + 12 * s, r.y + 7 * s, 11 * s,
                    REGULAR, TextAlign::Left, SECONDARY_TEXT_COLOR);
  const bool timed = app.time_control != 0;
  // The 80·s kept for the clock is taken from the name only when the game is timed.
  const float name_width = r.width - 24 * s - (timed ? 80 * s : 0);
  canvas::draw_text(cr, one_line(cr, player_name(app, box.side), 15 * s, BOLD, name_width), r.x + 12 * s,
                    r.y + 22 * s, 15 * s, BOLD, TextAlign::Left, name_color);
  if (!timed) return;
  const int64_t remaining = clock_remaining(app, box.side, now);
  // Below 10 seconds the clock turns to the warning colour.
  canvas::draw_text(cr, clock_text(remaining), r.right() - 12 * s, r.y + 10 * s, 22 * s, BOLD, TextAlign::Right,
                    remaining < 10000 ? WARNING_COLOR : name_color);
}

void draw_engine_box(cairo_t* cr, const App& app, const SideRect& box, std::optional<chess::Color> to_move, float s) {
  const Rect& r = box.rect;
  // Boxes with no engine or squeezed to nothing have height 0 and draw nothing.
  if (r.height <= 0) return;
  fill(cr, r, BOX_COLOR);
  const std::optional<app::InfoLine>& info = app.side_info[chess::index(box.side)];
  if (info) {
    canvas::draw_text(cr, one_line(cr, info_header(*info, app.language), 13 * s, BOLD, r.width - 24 * s),
                      r.x + 12 * s, r.y + 2 * s, 13 * s, BOLD, TextAlign::Left, MAIN_TEXT_COLOR);
    // The principal variation gets up to two lines and stops at the bottom of the box.
    draw_lines(cr, info->pv_text, r.x + 12 * s, r.y + 24 * s, 17 * s, 12 * s, REGULAR, r.width - 24 * s, 2,
               r.bottom(), SECONDARY_TEXT_COLOR);
    return;
  }
  // With no info yet, only the box of the side to move shows a waiting text, and only while
  // pending_slot is not 2.
  if (app.pending_slot != 2 && to_move == box.side)
    canvas::draw_text(cr, text(app, 18), r.x + 12 * s, r.y + 4 * s, 12 * s, REGULAR, TextAlign::Left,
                      SECONDARY_TEXT_COLOR);
}

// Runs only when main_layout set the analysis header, which happens only in analysis mode. Without
// a usable engine index it shows a UI text of up to three lines instead of the title and the
// lines.
void draw_analysis(cairo_t* cr, const App& app, const MainLayout& layout, float s) {
  const Rect& header = *layout.analysis_header;
  const app::Analysis& analysis = *app.analysis;
  if (!analysis.engine || *analysis.engine >= app.engines.size()) {
    draw_lines(cr, text(app, 81), header.x + 12 * s, header.y + 4 * s, 17 * s, 12 * s, REGULAR, header.width - 24 * s,
               3, header.bottom(), SECONDARY_TEXT_COLOR);
    return;
  }
  std::string title = app.engines[*analysis.engine].name;
  if (const app::InfoLine* first = first_analysis_line(app)) {
    if (first->depth) title += fmt::format("   {} {}", text(app, 19), *first->depth);
    if (first->nps) title += "   " + speed_text(*first->nps);
  }
  canvas::draw_text(cr, one_line(cr, title, 12 * s, REGULAR, header.width - 24 * s), header.x + 12 * s,
                    header.y + 3 * s, 12 * s, REGULAR, TextAlign::Left, SECONDARY_TEXT_COLOR);
  for (const IndexRect& box : layout.line_boxes) {
    const Rect& r = box.rect;
    fill(cr, r, BOX_COLOR);
    // Boxes follow the line count asked for, while the engine may have sent fewer lines, so a box
    // can stay blank.
    if (box.index >= analysis.lines.size()) continue;
    const app::InfoLine& line = analysis.lines[box.index];
    if (line.score)
      canvas::draw_text(cr, score_text(*line.score), r.x + 12 * s, r.y + 3 * s, 13 * s, BOLD, TextAlign::Left,
                        box.index == 0 ? ACCENT_COLOR : MAIN_TEXT_COLOR);
    canvas::draw_text(cr, one_line(cr, line.pv_text, 12 * s, REGULAR, r.width - 24 * s), r.x + 12 * s,
                      r.y + 19 * s, 12 * s, REGULAR, TextAlign::Left, MAIN_TEXT_COLOR);
  }
}

void draw_status(cairo_t* cr, const App& app, const Rect& r, float s) {
  // An empty highlighted side means the game is over, and the result is then drawn in the accent
  // colour.
  const bool over = !highlighted_side(app).has_value();
  const float width = r.width - 24 * s;
  const std::vector<std::string> game = fit_lines(cr, game_status_text(app), 15 * s, BOLD, width, 2);
  float y = r.y + 2 * s;
  for (const std::string& line : game) {
    // Each 21·s line is drawn only if it fits in the status rectangle.
    if (y + 21 * s > r.bottom()) break;
    canvas::draw_text(cr, line, r.x + 12 * s, y, 15 * s, BOLD, TextAlign::Left, over ? ACCENT_COLOR : MAIN_TEXT_COLOR);
    y += 21 * s;
  }
  if (!app.status) return;
  // The message takes the game's second line when that has none: a failure in a small window
  // then has two lines for its reason.
  y = r.y + (game.size() >= 2 ? 46 : 25) * s;
  // The room counts 17·s lines from y to the bottom, capped at three. Example at s = 1: a 100-high
  // status with one game line starts the message at 25 and fits floor(75 / 17) = 4 lines, so three
  // are used.
  const size_t room = y + 17 * s > r.bottom() ? 0 : static_cast<size_t>(std::floor((r.bottom() - y) / (17 * s)));
  for (const std::string& line : fit_failure(cr, *app.status, 12 * s, REGULAR, width, std::min<size_t>(room, 3))) {
    canvas::draw_text(cr, line, r.x + 12 * s, y, 12 * s, REGULAR, TextAlign::Left, WARNING_COLOR);
    y += 17 * s;
  }
}

void draw_move_list(cairo_t* cr, const App& app, const MainLayout& layout, float s) {
  // The cell whose ply equals the game's move count is the current one, and it is highlighted.
  const uint64_t current = app.game.moves.size();
  for (const IndexRect& cell : layout.move_cells)
    if (cell.index == current) fill(cr, cell.rect, HIGHLIGHT_BOX_COLOR);
  const Rect& list = layout.move_list;
  // This is the same count main_layout used, so the rows walked here are the ones the cells were
  // made for.
  const uint64_t visible = visible_move_rows(list.height, s);
  // Cells are listed row by row in the order of the rows, so one pass pairs them up by ply.
  size_t next_cell = 0;
  for (uint64_t k = 0; k < visible && layout.first_visible_row + k < layout.move_rows.size(); ++k) {
    const MoveRow& row = layout.move_rows[layout.first_visible_row + k];
    const float y = move_row_top(layout, k);
    canvas::draw_text(cr, fmt::format("{}.", row.number), list.x + 42 * s, y, 14 * s, REGULAR, TextAlign::Right,
                      SECONDARY_TEXT_COLOR);
    if (!row.white_san)
      canvas::draw_text(cr, "\u2026", list.x + 50 * s, y, 14 * s, REGULAR, TextAlign::Left, SECONDARY_TEXT_COLOR);
    // next_cell carries over between rows; the loop takes the cells matching this row's plies and
    // stops at the first one that belongs to a later row.
    for (; next_cell < layout.move_cells.size(); ++next_cell) {
      const IndexRect& cell = layout.move_cells[next_cell];
      const std::optional<std::string>* san = nullptr;
      if (row.white_san && cell.index == row.white_ply) san = &row.white_san;
      else if (row.black_san && cell.index == row.black_ply) san = &row.black_san;
      else break;
      canvas::draw_text(cr, **san, cell.rect.x + 4 * s, y, 14 * s, REGULAR, TextAlign::Left,
                        cell.index == current ? ACCENT_COLOR : MAIN_TEXT_COLOR);
    }
  }
}

void draw_buttons(cairo_t* cr, const App& app, const std::vector<HitTarget>& buttons, float s) {
  for (const HitTarget& b : buttons) {
    fill(cr, b.rect, BUTTON_COLOR);
    // Labels are cut to the button's width less 10·s before centring.
    draw_button_label(cr, b.rect, one_line(cr, button_label(app, b.action), 13 * s, REGULAR, b.rect.width - 10 * s),
                      s, MAIN_TEXT_COLOR);
  }
}

void paint_main_window(const App& app, cairo_t* cr, float width, float height, float s, app::Instant now) {
  const MainLayout layout = main_layout(app, width, height, s);
  canvas::fill_rect(cr, 0, 0, width, height, BACKGROUND_COLOR);
  draw_board(cr, board_input(app), layout.board(), app.game.current(), last_move(app.game));
  // The arrow and the evaluation bar appear only in analysis mode, where the layout has an
  // evaluation bar.
  if (layout.eval_bar) {
    draw_arrow(cr, app, layout);
    draw_eval_bar(cr, app, *layout.eval_bar);
  }
  // A panel narrower than 120·s or lower than 200·s is left out entirely.
  if (layout.panel.width < 120 * s || layout.panel.height < 200 * s) return;
  fill(cr, layout.panel, PANEL_COLOR);

  // The side to move is worked out once for both kinds of box.
  const std::optional<chess::Color> to_move = highlighted_side(app);
  for (const SideRect& box : layout.player_boxes) draw_player_box(cr, app, box, to_move, now, s);
  for (const SideRect& box : layout.engine_boxes) draw_engine_box(cr, app, box, to_move, s);
  if (layout.analysis_header) draw_analysis(cr, app, layout, s);
  draw_status(cr, app, layout.status, s);
  draw_move_list(cr, app, layout, s);
  draw_buttons(cr, app, layout.buttons, s);
}

// The watched game, or the start position while no game is watched.
void draw_match_board(cairo_t* cr, const App& app, const MatchViewLayout& layout) {
  BoardInput input;
  input.theme = app.board_theme;
  input.flipped = app.flipped;
  const matchrun::RunningMatch& match = *app.running_match;
  // A watched game with no positions yet falls through to the start position.
  if (match.watched && !match.watched->game.positions.empty()) {
    const chess::Game& game = match.watched->game;
    draw_board(cr, input, layout.board(), game.current(), last_move(game));
    return;
  }
  draw_board(cr, input, layout.board(), chess::start_position(), std::nullopt);
}

// The final text comes first, then outcome 0, then outcome 1, then the finished flag; otherwise
// the running text is shown.
std::string_view match_status(const App& app, const matchrun::RunningMatch& match) {
  if (match.final_text) return *match.final_text;
  if (match.outcome == 0) return text(app, 117);
  if (match.outcome == 1) return text(app, 116);
  if (match.finished) return text(app, 115);
  return text(app, 114);
}

// A progress in [−1, 1] fills from the middle: positive to the right in the positive colour,
// negative to the left in the warning colour. NaN counts as 0. Example: width 200 and progress
// −0.5 fill 50 pixels left of the middle. y moves 24·s down.
void draw_sprt_track(cairo_t* cr, double progress, float x, float& y, float width, float s) {
  const float top = y + 6 * s;
  canvas::fill_rect(cr, x, top, width, 10 * s, TRACK_COLOR);
  const double p = std::isnan(progress) ? 0.0 : std::clamp(progress, -1.0, 1.0);
  const float middle = x + width / 2;
  const float share = static_cast<float>(0.5 * width * std::abs(p));
  if (p >= 0) canvas::fill_rect(cr, middle, top, share, 10 * s, POSITIVE_COLOR);
  else canvas::fill_rect(cr, middle - share, top, share, 10 * s, WARNING_COLOR);
  canvas::fill_rect(cr, middle - 1 * s, top - 2 * s, 2 * s, 14 * s, SECONDARY_TEXT_COLOR);
  y = top + 18 * s;
}

void draw_game_row(cairo_t* cr, const matchrun::FinishedGame& game, const Rect& r, float s) {
  fill(cr, r, BOX_COLOR);
  const float size = 12 * s;
  // The result and the reason get at most 55% of the row. The game's number and players get what
  // is left, less 24·s of padding.
  const std::string right =
      one_line(cr, fmt::format("{}  {}", match_result_text(game.result), game.reason), size, REGULAR, 0.55f * r.width);
  const float right_width = canvas::measure_text(cr, right, size, REGULAR);
  const std::string left = one_line(cr, fmt::format("{}. {} \u2013 {}", game.number, game.white, game.black), size,
                                    REGULAR, r.width - right_width - 24 * s);
  const float y = r.y + (r.height - 16 * s) / 2;
  canvas::draw_text(cr, left, r.x + 8 * s, y, size, REGULAR, TextAlign::Left, MAIN_TEXT_COLOR);
  canvas::draw_text(cr, right, r.right() - 8 * s, y, size, REGULAR, TextAlign::Right, SECONDARY_TEXT_COLOR);
}

// Requires a running match, which screen_in_force ensures before choosing this screen.
void paint_match_view(const App& app, cairo_t* cr, float width, float height, float s) {
  const MatchViewLayout layout = match_view_layout(app, width, height, s);
  canvas::fill_rect(cr, 0, 0, width, height, BACKGROUND_COLOR);
  draw_match_board(cr, app, layout);
  // The panel is left out below 160·s of width.
  if (layout.panel.width < 160 * s) return;
  fill(cr, layout.panel, PANEL_COLOR);

  const matchrun::RunningMatch& match = *app.running_match;
  const float x = layout.inner_left, w = layout.inner_width;
  const float watched_y = layout.inner_top + layout.header_height - 18 * s;
  // The header's texts stop above the watched game's line, so a long report never runs into it
  // or into the rows below.
  const float limit = match.watched ? watched_y : layout.inner_top + layout.header_height;
  // y runs down the header, and every block below stops before it would cross the limit.
  float y = layout.inner_top;
  auto lines = [&](std::string_view text, float size, canvas::FontStyle style, size_t max_lines, float pitch,
                   Argb color) {
    for (const std::string& line : fit_lines(cr, text, size, style, w, max_lines)) {
      // A line that would cross the limit ends the block, along with any lines after it.
      if (y + pitch > limit) return;
      canvas::draw_text(cr, line, x, y, size, style, TextAlign::Left, color);
      y += pitch;
    }
  };
  lines(fmt::format("{} \u2013 {}", match.first_name, match.second_name), 16 * s, BOLD, 2, 22 * s, MAIN_TEXT_COLOR);
  lines(fmt::format("{}  \u00b7  {} / {} {}", match_status(app, match), match.finished_count, match.total_games,
                    text(app, 109)),
        13 * s, REGULAR, 3, 18 * s, match.final_text ? WARNING_COLOR : ACCENT_COLOR);
  // A 6·s gap separates the status from the results.
  y += 6 * s;
  // Result lines from the match's report, each cut to one line.
  for (const std::string& line : results_lines(match.results)) {
    if (y + 17 * s > limit) break;
    canvas::draw_text(cr, one_line(cr, line, 12 * s, REGULAR, w), x, y, 12 * s, REGULAR, TextAlign::Left,
                      MAIN_TEXT_COLOR);
    y += 17 * s;
  }
  // The track is drawn only while a bar still fits above the limit.
  if (match.sprt_progress && y + 18 * s <= limit) draw_sprt_track(cr, *match.sprt_progress, x, y, w, s);
  // Only the latest warning is shown, in at most two lines.
  if (!match.warnings.empty()) lines(match.warnings.back(), 12 * s, REGULAR, 2, 16 * s, WARNING_COLOR);
  if (match.watched)
    canvas::draw_text(cr,
                      one_line(cr,
                               fmt::format("{}: {}. {} \u2013 {}", text(app, 113), match.watched->number,
                                           match.watched->white, match.watched->black),
                               12 * s, REGULAR, w),
                      x, watched_y, 12 * s, REGULAR, TextAlign::Left, SECONDARY_TEXT_COLOR);

  for (const IndexRect& row : layout.game_rows)
    if (row.index < match.finished_games.size()) draw_game_row(cr, match.finished_games[row.index], row.rect, s);

  for (const HitTarget& b : layout.buttons) {
    fill(cr, b.rect, BUTTON_COLOR);
    // The stop, close and hide buttons each get their own label.
    const texts::UiText label = b.action.code == ActionCode::StopMatch    ? 111
                                : b.action.code == ActionCode::CloseMatch ? 68
                                                                          : 112;
    draw_button_label(cr, b.rect, text(app, label), s, MAIN_TEXT_COLOR);
  }
}

}  // namespace

void paint_view(const App& app, cairo_t* cr, float width, float height, float scale, app::Instant now) {
  switch (screen_in_force(app)) {
    case Screen::MatchView: paint_match_view(app, cr, width, height, scale); break;
    case Screen::Editor: paint_editor_screen(cr, app, width, height, scale); break;
    case Screen::Main: paint_main_window(app, cr, width, height, scale, now); break;
  }
  // An open dialog takes the keys, so it is shown over every screen, however small.
  if (app.dialog) paint_dialog(cr, app, width, height, scale);
}

std::vector<std::string> fit_lines(cairo_t* cr, std::string_view text, float size, canvas::FontStyle style,
                                   float max_width, size_t max_lines) {
  // The leading space marks an ellipsis that wrapping put on a cut last line, as opposed to the
  // bare one added below.
  static constexpr std::string_view ELLIPSIS = " \u2026";
  auto width = [&](std::string_view t) { return canvas::measure_text(cr, t, size, style); };
  // A plain one-line text that fits is drawn as it stands, its runs of spaces kept (the
  // three-space joins of the engine lines): one measurement instead of one per word.
  const bool plain = !text.empty() && text.front() != ' ' && text.back() != ' ' &&
                     std::none_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
  if (plain && width(text) <= max_width) return {std::string(text)};
  std::vector<std::string> lines = canvas::wrap_text(cr, text, size, style, max_width, max_lines);
  for (std::string& line : lines) {
    // Only the last line can end in the wrap's ellipsis.
    const bool cut = &line == &lines.back() && line.ends_with(ELLIPSIS);
    // Lines of several words were measured when they were wrapped; a lone word and the cut
    // line were not.
    if (!cut && line.find(' ') != std::string::npos) continue;
    if (width(line) <= max_width) continue;
    std::string body = cut ? line.substr(0, line.size() - ELLIPSIS.size()) : line;
    if (cut) {
      // Drop whole words while any remain to drop.
      for (size_t space = body.rfind(' '); space != std::string::npos; space = body.rfind(' ')) {
        body.resize(space);
        if (width(body + std::string(ELLIPSIS)) <= max_width) break;
      }
      line = body + std::string(ELLIPSIS);
      // A kept body with a space has fitted; a single word that fits with the ellipsis is done
      // too; otherwise the word itself is cut.
      if (body.find(' ') != std::string::npos || width(line) <= max_width) continue;
    }
    // One word too wide: keep the longest run of its characters that fits with an ellipsis.
    std::vector<size_t> ends;
    // ends[i] is the byte just past the (i+1)-th code point, so every cut falls on a character
    // boundary.
    for (size_t pos = 0; pos < body.size();) {
      sys::next_code_point(body, pos);
      ends.push_back(pos);
    }
    // A binary search: low characters plus an ellipsis fit, and high do not. Example: a
    // 10-character word needs about four measurements instead of ten.
    size_t low = 0, high = ends.size();  // characters kept: low fits, high does not
    while (high - low > 1) {
      const size_t mid = (low + high) / 2;
      if (width(body.substr(0, ends[mid - 1]) + "\u2026") <= max_width) low = mid;
      else high = mid;
    }
    // With no character fitting, the line is a bare ellipsis.
    line = (low == 0 ? std::string() : body.substr(0, ends[low - 1])) + "\u2026";
  }
  return lines;
}

std::vector<std::string> fit_failure(cairo_t* cr, std::string_view text, float size, canvas::FontStyle style,
                                     float max_width, size_t max_lines) {
  // Zero lines of room gives no lines.
  if (max_lines == 0) return {};
  // Whole words on at most `max_lines` lines, none of them wider than the room.
  auto fitted = [&](std::string_view candidate) -> std::optional<std::vector<std::string>> {
    // A wrapping is rejected when it has more than max_lines lines or when any line, such as a
    // lone long word, is wider than the room.
    std::vector<std::string> lines = canvas::wrap_text(cr, candidate, size, style, max_width, 0);
    if (lines.size() > max_lines) return std::nullopt;
    for (const std::string& line : lines)
      if (canvas::measure_text(cr, line, size, style) > max_width) return std::nullopt;
    return lines;
  };
  // The last ": ": a folder's name may hold one ("Club games: 2024"), a system's reason does not.
  const size_t colon = text.rfind(": ");
  // A text without ": ", or one that starts with it, is fitted as plain text.
  if (colon == std::string_view::npos || colon == 0) return fit_lines(cr, text, size, style, max_width, max_lines);
  if (auto whole = fitted(text)) return *whole;
  const std::string_view what = text.substr(0, colon), reason = text.substr(colon + 2);
  // The part before the reason (a path, mostly) keeps its first third and its end, the file's
  // name, around an ellipsis: as many characters as leave the reason whole.
  std::vector<size_t> starts;
  // starts holds the byte offset of each code point of the part before the reason.
  for (size_t pos = 0; pos < what.size(); sys::next_code_point(what, pos)) starts.push_back(pos);
  auto shortened = [&](size_t kept) {  // kept < starts.size()
    // Example: a 30-character part keeping 12 shows its first 4 characters, an ellipsis and its
    // last 8. Keeping 0 leaves an ellipsis and the reason.
    const size_t front = kept / 3, back = kept - front;
    return fmt::format("{}\u2026{}: {}", what.substr(0, starts[front]),
                       back == 0 ? std::string_view() : what.substr(starts[starts.size() - back]), reason);
  };
  // When even the shortest form fails, only the reason is shown, fitted as plain text.
  if (!fitted(shortened(0))) return fit_lines(cr, reason, size, style, max_width, max_lines);  // the reason first
  // high begins at every character, the full text already known not to fit. low begins at 0, which
  // has just fitted.
  size_t low = 0, high = starts.size();  // characters kept: low fits, high does not
  while (high - low > 1) {
    const size_t mid = (low + high) / 2;
    if (fitted(shortened(mid))) low = mid;
    else high = mid;
  }
  // low only ever moves to a value that fitted, so this result is present.
  return *fitted(shortened(low));
}

bool same_action(const app::Action& a, const app::Action& b) {
  // Codes must match; then only the fields that code uses are compared.
  if (a.code != b.code) return false;
  switch (a.code) {
    case ActionCode::NextPlayer:
    case ActionCode::StepPly:
    case ActionCode::NextMatchChoice:
    case ActionCode::Scroll: return a.argument == b.argument;
    case ActionCode::EditorPiece: {
      // Argument 2 names the eraser; otherwise the argument is the colour and argument2 the kind.
      const bool eraser_a = a.argument == 2, eraser_b = b.argument == 2;
      // Any eraser equals any other eraser, whatever its argument2.
      if (eraser_a || eraser_b) return eraser_a == eraser_b;
      return a.argument == b.argument && a.argument2 == b.argument2;
    }
    case ActionCode::StepOption: return a.argument == b.argument && a.payload == b.payload;
    case ActionCode::GoToPly:
    case ActionCode::PlayLineMove:
    case ActionCode::OpenMatchGame:
    case ActionCode::ChooseGame:
    case ActionCode::EditorCastling:
    case ActionCode::RemoveEngine:
    case ActionCode::OpenEngineOptions:
    case ActionCode::PressOption:
    case ActionCode::EditOption: return a.payload == b.payload;
    default: return true;
  }
}

void draw_paragraph(cairo_t* cr, std::string_view text, float x, float& y, float size, canvas::FontStyle style,
                    float max_width, size_t max_lines, float bottom, float scale, canvas::Argb color) {
  // The pitch is fixed at 18·scale whatever the font size. y is advanced so paragraphs drawn one
  // after another stack.
  const float pitch = 18 * scale;
  for (const std::string& line : fit_lines(cr, text, size, style, max_width, max_lines)) {
    if (y + pitch > bottom) return;
    canvas::draw_text(cr, line, x, y, size, style, TextAlign::Left, color);
    y += pitch;
  }
}

std::string match_field_text(const settings::MatchSettings& m, const std::vector<settings::EngineEntry>& engines,
                             texts::Language language, uint64_t field) {
  // An out-of-range preset index ends the program instead of reading past the table.
  auto preset = [](uint64_t index, size_t size) {
    if (index >= size) sys::fatal("assertion failed: preset index < preset count");
    return static_cast<size_t>(index);
  };
  switch (field) {
    case 0:
    case 1: {
      const uint64_t engine = field == 0 ? m.first : m.second;
      // An engine index past the list shows a dash.
      return engine < engines.size() ? engines[engine].name : std::string("\u2014");
    }
    case 2: return std::string(settings::MATCH_TIME_CONTROLS[preset(m.tc, settings::MATCH_TIME_CONTROLS.size())]);
    case 3: {
      const uint64_t rounds = settings::MATCH_ROUNDS[preset(m.rounds, settings::MATCH_ROUNDS.size())];
      // Shows the rounds and twice as many games, with the same text that follows the total game
      // count in the match header.
      return fmt::format("{} ({} {})", rounds, 2 * rounds, ui_text(language, 109));
    }
    case 4: return fmt::format("{}", m.concurrency);
    case 5: {
      const settings::SprtPreset& p = settings::SPRT_PRESETS[preset(m.sprt, settings::SPRT_PRESETS.size())];
      if (!p.on) return std::string(ui_text(language, 76));
      return fmt::format("[{}, {}] Elo", p.elo0, p.elo1);
    }
    case 6: {
      // No book, or a book without a file name, shows a UI text instead of a path.
      if (!m.book || !m.book->has_filename()) return std::string(ui_text(language, 108));
      return canvas::path_text(m.book->filename());
    }
    case 7: return std::string(ui_text(language, m.adjudicate ? 75 : 76));
    default: sys::fatal("assertion failed: match field < 8");
  }
}

std::string clock_text(int64_t remaining_ms) {
  // Negative time shows as zero. Under 10 s tenths are shown, so 9,876 ms gives "0:09.8". Under an
  // hour it is m:ss, so 754,000 gives "12:34". Otherwise it is h:mm:ss, so 3,725,000 gives
  // "1:02:05".
  const uint64_t r = remaining_ms > 0 ? static_cast<uint64_t>(remaining_ms) : 0;
  if (r < 10000) return fmt::format("0:{:02}.{}", r / 1000, r % 1000 / 100);
  if (r < 3600000) return fmt::format("{}:{:02}", r / 60000, r / 1000 % 60);
  return fmt::format("{}:{:02}:{:02}", r / 3600000, r / 60000 % 60, r / 1000 % 60);
}

std::string score_text(const engine::Score& score) {
  if (score.kind == engine::Score::Mate) {
    const int64_t n = score.value;
    // A mate shows as "#3" or "-#3".
    return n >= 0 ? fmt::format("#{}", n) : fmt::format("-#{}", -n);
  }
  // Centipawns become pawns with a sign and two decimals: 135 gives "+1.35" and 0 gives "+0.00".
  return fmt::format("{:+.2f}", score.value / 100.0);
}

std::string speed_text(uint64_t nps) {
  // Below a million, whole kilonodes are truncated, so 999,999 gives "999 kn/s". Above that one
  // decimal is shown, so 2,340,000 gives "2.3 Mn/s".
  if (nps < 1000000) return fmt::format("{} kn/s", nps / 1000);
  return fmt::format("{:.1f} Mn/s", static_cast<double>(nps) / 1e6);
}

std::string info_header(const app::InfoLine& line, texts::Language language) {
  std::string out;
  auto add = [&](std::string part) {
    // Parts are joined by three spaces, and absent parts are skipped. With no part present the
    // header is empty.
    if (!out.empty()) out += "   ";
    out += part;
  };
  if (line.score) add(score_text(*line.score));
  if (line.depth) add(fmt::format("{} {}", ui_text(language, 19), *line.depth));
  if (line.nps) add(speed_text(*line.nps));
  return out;
}

std::string time_control_label(uint64_t preset, texts::Language language) {
  if (preset >= app::GAME_TIME_CONTROLS.size()) sys::fatal("assertion failed: time control < 6");
  const app::GameTimeControl& tc = app::GAME_TIME_CONTROLS[preset];
  if (!tc.timed) return std::string(ui_text(language, 20));
  // Example: a 180 s base with a 2 s increment gives "3+2". Whole minutes only, since the division
  // drops leftover seconds.
  return fmt::format("{}+{}", tc.base_s / 60, tc.increment_s);
}

std::optional<chess::Color> highlighted_side(const App& app) {
  // An explicit game end or any finished board status leaves no side to move.
  if (app.game_end || !chess::game_status(app.game).ongoing()) return std::nullopt;
  return app.game.current().side_to_move;
}

int64_t clock_remaining(const App& app, chess::Color side, app::Instant now) {
  const int64_t remaining = app.clocks[chess::index(side)].remaining;
  // Only the clock of the side to move runs live. A turn start later than now leaves the stored
  // time as it is.
  if (highlighted_side(app) != side || now < app.turn_start) return remaining;
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - app.turn_start).count();
  // Saturates rather than wrapping for clocks far in the past.
  const __int128 r = static_cast<__int128>(remaining) - elapsed;
  return r < INT64_MIN ? INT64_MIN : static_cast<int64_t>(r);
}

std::string game_status_text(const App& app) {
  // An explicit game end is reported before the board's own status; its side selects the result
  // text.
  if (app.game_end) {
    const std::string_view result = text(app, app.game_end->side == chess::Color::White ? 3 : 2);
    switch (app.game_end->kind) {
      case app::GameEndKind::TimeForfeit: return fmt::format("{} ({})", result, text(app, 11));
      case app::GameEndKind::Resigned: return fmt::format("{} ({})", result, text(app, 12));
      case app::GameEndKind::IllegalMove:
        return fmt::format("{} ({}: {})", result, text(app, 13), app.game_end->text);
      case app::GameEndKind::EngineFailure: return fmt::format("{} ({})", result, text(app, 14));
    }
  }
  const chess::GameStatus status = chess::game_status(app.game);
  switch (status.kind) {
    case chess::GameStatusKind::Checkmate:
      return fmt::format("{} ({})", text(app, status.winner == chess::Color::White ? 2 : 3), text(app, 5));
    case chess::GameStatusKind::Stalemate: return fmt::format("{} ({})", text(app, 4), text(app, 6));
    case chess::GameStatusKind::InsufficientMaterial: return fmt::format("{} ({})", text(app, 4), text(app, 7));
    case chess::GameStatusKind::FiftyMoveRule: return fmt::format("{} ({})", text(app, 4), text(app, 8));
    case chess::GameStatusKind::Repetition: return fmt::format("{} ({})", text(app, 4), text(app, 9));
    case chess::GameStatusKind::Ongoing: break;
  }
  const chess::Position& pos = app.game.current();
  const std::string_view side = text(app, pos.side_to_move == chess::Color::White ? 0 : 1);
  // A side in check gets the check text after its name.
  if (king_attacked(pos)) return fmt::format("{} ({})", side, text(app, 10));
  return std::string(side);
}

std::string button_label(const App& app, const app::Action& action) {
  const bool analysis = app.analysis.has_value();
  switch (action.code) {
    case ActionCode::NewGame: return std::string(text(app, 21));
    case ActionCode::Undo: return std::string(text(app, analysis ? 80 : 22));
    case ActionCode::FlipBoard: return std::string(text(app, 23));
    case ActionCode::OpenSettings: return std::string(text(app, 29));
    case ActionCode::NextTimeControl: return time_control_label(app.time_control, app.language);
    case ActionCode::ToggleAnalysis: return std::string(text(app, analysis ? 78 : 77));
    case ActionCode::NextLineCount:
      // Outside analysis the line count shows as 1.
      return fmt::format("{}: {}", text(app, 79), analysis ? app.analysis->line_count : 1);
    case ActionCode::NextAnalysisEngine:
      if (analysis && app.analysis->engine && *app.analysis->engine < app.engines.size())
        return app.engines[*app.analysis->engine].name;
      // A missing or out-of-range analysis engine shows a dash.
      return "\u2014";
    case ActionCode::OpenMatch: return std::string(text(app, 98));
    case ActionCode::OpenPgn: return std::string(text(app, 82));
    case ActionCode::SavePgn: return std::string(text(app, 83));
    case ActionCode::OpenEditor: return std::string(text(app, 84));
    case ActionCode::OpenEngines: return std::string(text(app, 64));
    default: return std::string();
  }
}

double white_share(const App& app) {
  const app::InfoLine* line = first_analysis_line(app);
  if (!line || !line->score) return 0.5;
  if (line->score->kind == engine::Score::Mate) return line->score->value < 0 ? 0.0 : 1.0;
  // A logistic of centipawns over 300: 0 gives 0.5 and +300 gives 1 / (1 + e⁻¹), about 0.73. A
  // mate score gives 0 or 1 by its sign.
  return 1.0 / (1.0 + std::exp(-static_cast<double>(line->score->value) / 300.0));
}

std::optional<std::array<Point, 7>> arrow_polygon(Point a, Point b, float q) {
  const float dx = b.x - a.x, dy = b.y - a.y;
  const float length = std::hypot(dx, dy);
  // Written as a negated test so NaN is rejected too; centres less than a pixel apart give no
  // arrow.
  if (!(length >= 1)) return std::nullopt;
  const float ux = dx / length, uy = dy / length;
  // (nx, ny) is the unit normal, the direction the widths are measured along.
  const float nx = -uy, ny = ux;
  const Point shaft{a.x + 0.2f * q * ux, a.y + 0.2f * q * uy};
  const Point base{b.x - 0.34f * q * ux, b.y - 0.34f * q * uy};
  const float shaft_half = 0.075f * q, head_half = 0.2f * q;
  auto off = [&](Point p, float d) { return Point{p.x + d * nx, p.y + d * ny}; };
  // Seven points around the outline: the shaft begins 0.2·q past a with half-width 0.075·q, the
  // head's base lies 0.34·q before b with half-width 0.2·q, and b is the tip.
  return std::array<Point, 7>{off(shaft, shaft_half), off(base, shaft_half), off(base, head_half), b,
                              off(base, -head_half), off(base, -shaft_half), off(shaft, -shaft_half)};
}

std::vector<std::string> results_lines(std::string_view results) {
  std::vector<std::string> lines;
  while (!results.empty()) {
    const size_t end = results.find('\n');
    std::string_view line = results.substr(0, end);
    // A CR before a newline is dropped. A trailing newline adds no empty line, while empty lines
    // in the middle are kept.
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Lines beginning with "Results of" are left out.
    if (!line.starts_with("Results of")) lines.emplace_back(line);
    if (end == std::string_view::npos) break;
    results.remove_prefix(end + 1);
  }
  return lines;
}

std::string_view match_result_text(uint8_t result) {
  switch (result) {
    case 0: return "1-0";
    case 1: return "0-1";
    case 2: return "1/2-1/2";
    // Results 0, 1 and 2 map to the three decided results; every other value shows as unfinished.
    default: return "*";
  }
}

}  // namespace view
