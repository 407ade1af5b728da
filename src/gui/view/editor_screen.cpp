// The position editor's screen: its board and the panel of its buttons and refusal message.
#include <algorithm>

#include <fmt/format.h>

#include "gui/canvas/piece.h"
#include "gui/editor/editor.h"
#include "gui/view/draw.h"
#include "gui/view/editor_layout.h"
#include "gui/view/paint.h"

namespace view {

namespace {

using app::ActionCode;
using canvas::Argb;
using canvas::BOLD;
using canvas::REGULAR;
using canvas::TextAlign;

// Labels start at 13 and shrink to fit, down to 9.
void draw_editor_label(cairo_t* cr, const Rect& r, std::string_view label, float s, Argb color) {
  // Shrinks one step at a time. The std::max keeps the last step from going under 9·s. Example: at
  // s = 1.3 the sizes run 16.9, 15.9 … 11.9, and the next is clamped to 11.7. The test leaves 3·s
  // of padding on each side.
  float size = 13 * s;
  while (size > 9 * s && canvas::measure_text(cr, label, size, REGULAR) > r.width - 6 * s) size = std::max(size - 1, 9 * s);
  // Still too wide at the smallest size: cut, so it never runs into the next button.
  const std::string fitted = one_line(cr, label, size, REGULAR, std::max(r.width - 6 * s, 0.0f));
  // Centred on the button's middle, with the top offset centring a line box 1.35 times the font
  // size.
  canvas::draw_text(cr, fitted, r.x + r.width / 2, r.y + (r.height - 1.35f * size) / 2, size, REGULAR, TextAlign::Centre,
                    color);
}

// Three FEN errors each have their own UI text; every other error shares one.
texts::UiText refusal_text(chess::FenError e) {
  switch (e) {
    case chess::FenError::Kings: return 94;
    case chess::FenError::PawnOnBackRank: return 95;
    case chess::FenError::OpponentInCheck: return 96;
    default: return 97;
  }
}

// EditorPiece with argument 2 is the eraser. Otherwise the argument is the colour and argument2
// the kind, just as same_action compares them.
void draw_target(cairo_t* cr, const app::App& app, const editor::PositionEditor& e, const HitTarget& t, float s) {
  const auto text = [&](texts::UiText id) { return texts::ui_text(app.language, id); };
  const Rect& r = t.rect;
  switch (t.action.code) {
    case ActionCode::EditorPiece: {
      if (t.action.argument == 2) {
        // The eraser reads as chosen while no piece is selected.
        const bool chosen = e.selected.empty();
        fill(cr, r, chosen ? HIGHLIGHT_BOX_COLOR : BUTTON_COLOR);
        draw_editor_label(cr, r, text(86), s, chosen ? ACCENT_COLOR : MAIN_TEXT_COLOR);
        return;
      }
      const chess::Piece piece{static_cast<chess::Color>(t.action.argument), static_cast<chess::PieceKind>(t.action.argument2)};
      fill(cr, r, piece == e.selected ? ACCENT_COLOR : BOX_COLOR);
      // The glyph fills the largest centred square. Example: a 60 by 40 button draws a 40-pixel
      // piece 10 pixels in from its left.
      const float side = std::min(r.width, r.height);
      canvas::draw_piece(cr, piece.color, piece.kind, r.x + (r.width - side) / 2, r.y + (r.height - side) / 2, side, 255);
      return;
    }
    case ActionCode::EditorSide:
      fill(cr, r, BUTTON_COLOR);
      draw_editor_label(cr, r, text(e.side_to_move == chess::Color::White ? 0 : 1), s, MAIN_TEXT_COLOR);
      return;
    case ActionCode::EditorCastling: {
      // The payload holds the castling flag. Even flags are king side. Flags below 2 use the text
      // the player boxes show for White, the others the one for Black.
      const auto flag = static_cast<uint8_t>(t.action.payload);
      const bool set = e.castling[flag], home = editor::castling_possible(e, flag);
      fill(cr, r, set ? HIGHLIGHT_BOX_COLOR : TRACK_COLOR);
      const std::string_view castle = flag % 2 == 0 ? "O-O" : "O-O-O";
      std::string label = fmt::format("{} {}", text(flag < 2 ? 15 : 16), castle);
      // A narrow panel keeps the part that tells the buttons apart; their order names the side.
      if (canvas::measure_text(cr, label, 9 * s, REGULAR) > r.width - 6 * s) label = castle;
      // Accent when the right is set and possible, main when unset but possible, secondary when
      // impossible.
      draw_editor_label(cr, r, label, s, set && home ? ACCENT_COLOR : !set && home ? MAIN_TEXT_COLOR : SECONDARY_TEXT_COLOR);
      return;
    }
    case ActionCode::EditorEnPassant: {
      fill(cr, r, BUTTON_COLOR);
      // Without an en passant square the label shows a dash.
      const std::string square = e.en_passant ? chess::square_text(*e.en_passant) : std::string("\u2014");
      draw_editor_label(cr, r, fmt::format("{}: {}", text(87), square), s,
                        editor::en_passant_candidates(e).empty() ? SECONDARY_TEXT_COLOR : MAIN_TEXT_COLOR);
      return;
    }
    case ActionCode::EditorApply:
      fill(cr, r, HIGHLIGHT_BOX_COLOR);
      draw_editor_label(cr, r, text(70), s, MAIN_TEXT_COLOR);
      return;
    default: {
      fill(cr, r, BUTTON_COLOR);
      // Every other code (clear, start position, and cancel) gets its own text.
      const texts::UiText id = t.action.code == ActionCode::EditorClear         ? 88
                               : t.action.code == ActionCode::EditorStartPosition ? 89
                                                                                  : 71;
      draw_editor_label(cr, r, text(id), s, MAIN_TEXT_COLOR);
    }
  }
}

}  // namespace

void paint_editor_screen(cairo_t* cr, const app::App& app, float width, float height, float s) {
  canvas::fill_rect(cr, 0, 0, width, height, BACKGROUND_COLOR);
  // The background is always painted; everything else only while the editor is open.
  if (!app.editor) return;
  const editor::PositionEditor& e = *app.editor;
  const EditorLayout layout = compute_editor_layout(width, height, s);
  const BoardGeometry board = layout.board();
  const BoardTheme& theme = board_theme(app.board_theme);
  for (chess::Square sq = 0; sq < 64; ++sq) {
    // square_origin mirrors the board when it is flipped, so squares and clicks agree.
    const Point p = square_origin(board, app.flipped, sq);
    canvas::fill_rect(cr, p.x, p.y, board.square, board.square, is_dark(sq) ? theme.dark : theme.light);
  }
  // Glyphs reach past their square, so they go on after every square is filled.
  for (chess::Square sq = 0; sq < 64; ++sq) {
    const Point p = square_origin(board, app.flipped, sq);
    const chess::Piece piece = e.board[sq];
    // Only squares holding a White or Black piece get a glyph.
    if (piece.color == chess::Color::White || piece.color == chess::Color::Black)
      canvas::draw_piece(cr, piece.color, piece.kind, p.x, p.y, board.square, 255);
  }
  // A panel narrower than 120·s is left out, but the board stays.
  if (layout.panel_width < 120 * s) return;
  fill(cr, layout.panel(), PANEL_COLOR);
  canvas::draw_text(cr, texts::ui_text(app.language, 85), layout.panel_left + 24 * s, layout.panel_top + 12 * s, 16 * s,
                    BOLD, TextAlign::Left, MAIN_TEXT_COLOR);
  // The targets come from the same layout computation as a click's, so what is drawn is what a
  // click hits.
  for (const HitTarget& t : layout.targets) draw_target(cr, app, e, t, s);
  // The message never runs into the cancel and apply buttons of a low window.
  const float bottom = std::min(layout.message_top + layout.message_height, layout.targets.back().rect.y);
  // The refusal message has at most three lines at an 18·s pitch and 13·s size, cut at bottom.
  if (e.message)
    draw_lines(cr, texts::ui_text(app.language, refusal_text(*e.message)), layout.inner_left, layout.message_top, 18 * s,
               13 * s, REGULAR, layout.inner_width, 3, bottom, WARNING_COLOR);
}

}  // namespace view
