/*
 * Paints one chess position into a grid whose top-left corner and square size come from
 * `BoardGeometry`. Every square is placed through `square_origin`, so flipping is handled in one
 * spot. `draw_board` lays its layers down in a fixed order, and each later layer paints over the
 * earlier ones. Square, move, selection and promotion values of 64 or more are skipped rather than
 * drawn.
 */
#include "gui/view/board.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

#include "chess/movegen.h"
#include "gui/view/piece_sprites.h"

namespace view {

namespace {

void fill_square(cairo_t* cr, const BoardGeometry& board, bool flipped, chess::Square s, canvas::Argb color) {
  Point p = square_origin(board, flipped, s);
  canvas::fill_rect(cr, p.x, p.y, board.square, board.square, color);
}

// Rank digits go at the top-left of the left-most screen column and file letters at the
// bottom-right of the bottom row. Each label takes the other shade of its square, so a label on a
// dark square uses the theme's light colour.
void draw_labels(cairo_t* cr, const BoardInput& input, const BoardGeometry& board) {
  const BoardTheme& theme = board_theme(input.theme);
  const float s = board.square;
  const float size = label_size(s);
  // The left-most column on screen is file a, or file h when flipped; the bottom row is
  // rank 1, or rank 8 when flipped.
  const int left_file = input.flipped ? 7 : 0;
  const int bottom_rank = input.flipped ? 7 : 0;
  for (int rank = 0; rank < 8; ++rank) {
    // When flipped, rank 0 is the top row, so the digit 1 appears at the top; the x position is
    // the board's left edge either way.
    chess::Square sq = chess::make_square(left_file, rank);
    Point p = square_origin(board, input.flipped, sq);
    const char text[2] = {static_cast<char>('1' + rank), 0};
    canvas::draw_text(cr, text, board.left + 0.05f * s, p.y + 0.03f * s, size, canvas::BOLD, canvas::TextAlign::Left,
                      is_dark(sq) ? theme.light : theme.dark);
  }
  for (int file = 0; file < 8; ++file) {
    chess::Square sq = chess::make_square(file, bottom_rank);
    Point p = square_origin(board, input.flipped, sq);
    const char text[2] = {static_cast<char>('a' + file), 0};
    // Places the letter's top 1.25 label sizes above the square's bottom edge. With an 80-pixel
    // square, size is 13.6 and y is p.y + 77.6 − 17 = p.y + 60.6.
    canvas::draw_text(cr, text, p.x + 0.95f * s, p.y + 0.97f * s - 1.25f * size, size, canvas::BOLD,
                      canvas::TextAlign::Right, is_dark(sq) ? theme.light : theme.dark);
  }
}

// Marks each legal move that starts at `from`: a ring of radius 0.43 squares on a capture, a
// filled dot of radius 0.15 on a quiet move. The save and restore keep the colour, width, join and
// cap out of later drawing.
void draw_move_marks(cairo_t* cr, const BoardInput& input, const BoardGeometry& board, const chess::Position& pos,
                     chess::Square from) {
  const float s = board.square;
  cairo_save(cr);
  canvas::set_color(cr, MOVE_MARK_COLOR);
  cairo_set_line_width(cr, 0.07 * s);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  for (chess::Move m : chess::legal_moves(pos)) {
    if (m.from != from) continue;
    Point p = square_origin(board, input.flipped, m.to);
    const double cx = p.x + 0.5 * s, cy = p.y + 0.5 * s;
    // An en passant target square is empty, so occupancy alone would give that capture a dot; this
    // test gives a pawn moving there the ring.
    const bool en_passant = pos.en_passant == m.to && pos.board[m.from].kind == chess::PieceKind::Pawn;
    cairo_new_path(cr);
    if (!pos.board[m.to].empty() || en_passant) {
      cairo_arc(cr, cx, cy, 0.43 * s, 0, 2 * std::numbers::pi);
      cairo_stroke(cr);
    } else {
      cairo_arc(cr, cx, cy, 0.15 * s, 0, 2 * std::numbers::pi);
      cairo_fill(cr);
    }
  }
  cairo_restore(cr);
}

void draw_promotion_picker(cairo_t* cr, const BoardInput& input, const BoardGeometry& board,
                           const BoardInput::Promotion& promotion) {
  const float s = board.square;
  canvas::fill_rect(cr, board.left, board.top, 8 * s, 8 * s, PROMOTION_DIM_COLOR);
  const chess::Color side = chess::rank_of(promotion.to) == 7 ? chess::Color::White : chess::Color::Black;
  Point target = square_origin(board, input.flipped, promotion.to);
  // From the target's row towards the board's centre.
  const int target_row = static_cast<int>(std::lround((target.y - board.top) / s));
  const float step = target_row < 4 ? s : -s;
  for (size_t i = 0; i < PICKER_KINDS.size(); ++i) {
    const float y = target.y + static_cast<float>(i) * step;
    canvas::fill_rect(cr, target.x, y, s, s, PICKER_SQUARE_COLOR);
    draw_cached_piece(cr, side, PICKER_KINDS[i], target.x, y, s, 255);
  }
}

}  // namespace

// Worked case: e2 is file 4, rank 1, so it sits at column 4, row 6 unflipped, and at column 3, row
// 1 flipped.
Point square_origin(const BoardGeometry& board, bool flipped, chess::Square s) {
  const int file = chess::file_of(s), rank = chess::rank_of(s);
  const int column = flipped ? 7 - file : file;
  const int row = flipped ? rank : 7 - rank;
  return {board.left + static_cast<float>(column) * board.square, board.top + static_cast<float>(row) * board.square};
}

float label_size(float square) { return std::max(0.17f * square, 9.0f); }

void draw_board(cairo_t* cr, const BoardInput& input, const BoardGeometry& board, const chess::Position& pos,
                std::optional<chess::Move> last_move) {
  const BoardTheme& theme = board_theme(input.theme);
  for (chess::Square sq = 0; sq < 64; ++sq)
    fill_square(cr, board, input.flipped, sq, is_dark(sq) ? theme.dark : theme.light);

  if (last_move && last_move->from < 64 && last_move->to < 64) {
    fill_square(cr, board, input.flipped, last_move->from, LAST_MOVE_COLOR);
    fill_square(cr, board, input.flipped, last_move->to, LAST_MOVE_COLOR);
  }
  // Input bytes outside the board draw nothing rather than something off the board.
  const bool selected = input.selection && *input.selection < 64;
  if (selected) fill_square(cr, board, input.flipped, *input.selection, SELECTION_COLOR);

  // An edited position may lack a king; then there is nothing to mark.
  const chess::Color mover = pos.side_to_move;
  // With several kings of that colour, `countr_zero` takes the one on the lowest square index.
  // With none it would give 64, which the test below keeps from being used as a square.
  const chess::Bitboard king = pos.pieces(mover, chess::PieceKind::King);
  if (king) {
    const auto sq = static_cast<chess::Square>(std::countr_zero(king));
    if (chess::attackers(pos, sq, chess::opponent(mover))) fill_square(cr, board, input.flipped, sq, CHECK_COLOR);
  }

  draw_labels(cr, input, board);

  for (chess::Square sq = 0; sq < 64; ++sq) {
    const chess::Piece piece = pos.board[sq];
    if (piece.empty()) continue;
    Point p = square_origin(board, input.flipped, sq);
    // The dragged piece stays at its origin as a faint copy (alpha 70) and is drawn again at full
    // strength under the pointer further down.
    const uint8_t alpha = input.drag && input.drag->origin == sq ? 70 : 255;
    draw_cached_piece(cr, piece.color, piece.kind, p.x, p.y, board.square, alpha);
  }

  if (selected && king) draw_move_marks(cr, input, board, pos, *input.selection);

  if (input.drag)
    draw_cached_piece(cr, input.drag->color, input.drag->kind, input.pointer_x - 0.5f * board.square,
                       input.pointer_y - 0.5f * board.square, board.square, 255);

  // Drawn last, so its dimming covers the pieces, the move marks and any dragged piece.
  if (input.promotion && input.promotion->to < 64) draw_promotion_picker(cr, input, board, *input.promotion);
}

}  // namespace view
