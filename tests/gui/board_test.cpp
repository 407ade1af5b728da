/*
 * Renders chess positions into offscreen bitmaps with draw_board and checks single pixels and
 * small ink masks to pin down the board's look: theme colours, orientation, coordinate labels, the
 * last-move, selection and check tints, move marks, dragging and the promotion picker. Each test
 * builds a Position from FEN through fen(), fills a BoardInput with the state under test, and
 * calls draw(). Pixels are addressed by square name plus a fractional point inside the square
 * through square_origin, so one check works flipped or unflipped. Expected tints are composed with
 * over() from the plain square colour returned by color_of.
 */
#include <gtest/gtest.h>

#include "chess/fen.h"
#include "gui/canvas/piece.h"
#include "gui/view/board.h"
#include "pixels.h"

namespace view {
namespace {

using chess::make_square;
using gui_test::over;
using gui_test::pixel_is;

// Square size in pixels, shared by BOARD and by the fractional points of At and glyph_point.
constexpr float S = 80;
// Board starts 10 pixels from the left and top; draw() makes the bitmap 10 × 2 + 8 × 80 = 660
// pixels per side, so the same margin remains right and bottom.
constexpr BoardGeometry BOARD{10, 10, S};
// Piece light fill with its top (alpha) byte forced to full, as it appears when drawn opaque.
constexpr uint32_t WHITE_LIGHT = canvas::WHITE_PIECE_COLORS.light | 0xFF000000;
constexpr uint32_t BLACK_LIGHT = canvas::BLACK_PIECE_COLORS.light | 0xFF000000;
// Only the two kings, so most squares show bare board colour with no check or marks.
constexpr const char* KINGS = "4k3/8/8/8/8/8/8/4K3 w - - 0 1";

// A parse error records a non-fatal failure naming the text, and the start position is returned so
// the test can go on.
chess::Position fen(std::string_view text) {
  auto pos = chess::parse_fen(text);
  if (!pos) ADD_FAILURE() << text;
  return pos.value_or(chess::start_position());
}

// File from the letter, rank from the digit: "e4" gives file 4, rank 3.
chess::Square sq(const char* name) { return make_square(name[0] - 'a', name[1] - '1'); }

// Uses the given geometry for the bitmap size so label tests can change the square size.
canvas::PixelBitmap draw(const chess::Position& pos, const BoardInput& input, std::optional<chess::Move> last = {},
                         BoardGeometry board = BOARD) {
  auto b = gui_test::bitmap(static_cast<uint32_t>(board.left * 2 + 8 * board.square),
                            static_cast<uint32_t>(board.top * 2 + 8 * board.square));
  auto cr = canvas::create_context(b);
  draw_board(cr.get(), input, board, pos, last);
  return b;
}

// A point of a square in fractions of the square size.
struct At {
  double x, y;
};
constexpr At CORNER{0.92, 0.08};  // top right: clear of glyphs and labels
constexpr At CENTRE{0.5, 0.5};

// A point of the glyph box (0..100) of a piece drawn in a square at (x, y).
At glyph_point(double gx, double gy, double size = S) {
  // Scales the 0..100 glyph box to pixels, with the box centred at 0.5 across and 0.53 down the
  // square. For (50, 60) at 80 pixels f is 0.904, so x = 0.5 and y = (42.4 − 45.2 + 54.24) / 80 ≈
  // 0.643.
  const double f = 1.13 * size / 100;
  return {(0.5 * size - 50 * f + gx * f) / size, (0.53 * size - 50 * f + gy * f) / size};
}

testing::AssertionResult square_pixel(const canvas::PixelBitmap& b, bool flipped, const char* name, At at,
                                      uint32_t expected, int tolerance = 2) {
  // square_origin handles flipping, so the name means the board square wherever it lands on
  // screen.
  Point p = square_origin(BOARD, flipped, sq(name));
  auto r = pixel_is(b, p.x + at.x * S, p.y + at.y * S, expected, tolerance);
  if (!r) r << " on " << name;
  return r;
}

uint32_t color_of(uint64_t theme, const char* name) {
  return is_dark(sq(name)) ? board_theme(theme).dark : board_theme(theme).light;
}

TEST(Board, ThemesColourTheSquaresAndOnlyTheLowTwoBitsCount) {
  // Entries 2 and 4 match because theme 6 has the same low two bits as theme 2 (6 & 3 = 2).
  const BoardTheme expected[] = {{0xFFEBDDBF, 0xFFA9794F}, {0xFFE6EAD3, 0xFF6B8F5A}, {0xFFDEE6EE, 0xFF6F8FB0},
                                 {0xFFDCDCD8, 0xFF8A8C8E}, {0xFFDEE6EE, 0xFF6F8FB0}};
  const uint64_t themes[] = {0, 1, 2, 3, 6};
  for (size_t i = 0; i < 5; ++i) {
    auto b = draw(fen(KINGS), {.theme = themes[i]});
    // Tolerance 0: with no tint the square colour must be exact.
    EXPECT_TRUE(square_pixel(b, false, "a1", CORNER, expected[i].dark, 0)) << "theme " << themes[i];
    EXPECT_TRUE(square_pixel(b, false, "b1", CORNER, expected[i].light, 0)) << "theme " << themes[i];
    EXPECT_TRUE(square_pixel(b, false, "d5", CENTRE, expected[i].light, 0)) << "theme " << themes[i];
    EXPECT_TRUE(square_pixel(b, false, "h8", CORNER, expected[i].dark, 0)) << "theme " << themes[i];
  }
}

TEST(Board, FlippingMirrorsSquaresAndPieces) {
  const At body = glyph_point(50, 60);
  for (bool flipped : {false, true}) {
    auto b = draw(fen(KINGS), {.flipped = flipped});
    EXPECT_TRUE(square_pixel(b, flipped, "e1", body, WHITE_LIGHT, 1)) << flipped;
    EXPECT_TRUE(square_pixel(b, flipped, "e8", body, BLACK_LIGHT, 1)) << flipped;
    // d1 is empty in both orientations, so the same point there shows plain square colour.
    EXPECT_TRUE(square_pixel(b, flipped, "d1", body, color_of(0, "d1"), 0)) << flipped;
  }
  // On screen: unflipped the White king is in the bottom row, flipped in the top row.
  auto flipped = draw(fen(KINGS), {.flipped = true});
  // Flipped, e1 is the fourth column from the left (3 × S) in the top row.
  EXPECT_TRUE(pixel_is(flipped, BOARD.left + 3 * S + body.x * S, BOARD.top + body.y * S, WHITE_LIGHT, 1));
}

// The pixels of a square's top-left label region that differ clearly from the square's colour.
std::vector<bool> label_ink(const canvas::PixelBitmap& b, Point origin, float s, uint32_t square_color) {
  // Row-major mask of side 0.45 × s, 36 × 36 for s = 80; tolerance 40 keeps antialiased edges
  // close to the square colour out of the ink.
  std::vector<bool> ink;
  for (int y = 0; y < static_cast<int>(0.45 * s); ++y)
    for (int x = 0; x < static_cast<int>(0.45 * s); ++x) {
      const uint32_t p = b.pixel(static_cast<uint32_t>(origin.x) + x, static_cast<uint32_t>(origin.y) + y);
      ink.push_back(!gui_test::near_color(p, square_color, 40));
    }
  return ink;
}

// Rows from the first to the last inked row, inclusive; 0 when nothing is inked. side must equal
// the mask's side for the y × side + x index to match label_ink.
int ink_height(const std::vector<bool>& ink, int side) {
  int first = -1, last = -1;
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x)
      if (ink[y * side + x]) {
        if (first < 0) first = y;
        last = y;
      }
  return first < 0 ? 0 : last - first + 1;
}

TEST(Board, RankDigitsStayInTheLeftColumnAndCountDownWhenFlipped) {
  auto plain = draw(fen(KINGS), {});
  auto flipped = draw(fen(KINGS), {.flipped = true});
  // "8" sits top left unflipped (on a8) and bottom left flipped (on h8).
  auto eight = label_ink(plain, square_origin(BOARD, false, sq("a8")), S, color_of(0, "a8"));
  // Each mask is taken against its own square's colour, so it holds only the glyph shape and light
  // a8 compares with dark h8.
  auto eight_flipped = label_ink(flipped, square_origin(BOARD, true, sq("h8")), S, color_of(0, "h8"));
  auto one_flipped = label_ink(flipped, square_origin(BOARD, true, sq("h1")), S, color_of(0, "h1"));
  // More than 20 ink pixels shows a label is drawn at all.
  EXPECT_GT(std::count(eight.begin(), eight.end(), true), 20);
  EXPECT_EQ(eight, eight_flipped);
  EXPECT_NE(eight, one_flipped);
  // A label takes the other square kind's colour: "8" on light a8 is drawn in the dark colour.
  bool found = false;
  Point a8 = square_origin(BOARD, false, sq("a8"));
  // Searches the top-left 30 × 30 pixels of a8 for the dark colour within 3.
  for (int y = 0; y < 30 && !found; ++y)
    for (int x = 0; x < 30 && !found; ++x)
      found = gui_test::near_color(plain.pixel(static_cast<uint32_t>(a8.x) + x, static_cast<uint32_t>(a8.y) + y),
                                   board_theme(0).dark, 3);
  EXPECT_TRUE(found);
}

TEST(Board, LabelTextHasANineDevicePixelFloor) {
  // At 40 pixels the size is raised to the floor; at 100 it is above it.
  EXPECT_EQ(label_size(40), 9.0f);
  EXPECT_FLOAT_EQ(label_size(100), 17.0f);
  // The digit's ink grows with the text size: about 0.73 of it for DejaVu Sans Bold digits.
  for (auto [square, low, high] : {std::tuple{40.0f, 6, 8}, std::tuple{30.0f, 6, 8}, std::tuple{100.0f, 12, 14}}) {
    const BoardGeometry board{10, 10, square};
    auto b = draw(fen(KINGS), {}, {}, board);
    auto ink = label_ink(b, square_origin(board, false, sq("a8")), square, color_of(0, "a8"));
    const int height = ink_height(ink, static_cast<int>(0.45 * square));
    EXPECT_GE(height, low) << square;
    EXPECT_LE(height, high) << square;
  }
}

TEST(Board, LastMoveSelectionAndCheckAreTintedOverTheSquare) {
  const chess::Position after_e4 = fen("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1");
  auto none = draw(after_e4, {});
  EXPECT_TRUE(square_pixel(none, false, "e2", CORNER, color_of(0, "e2"), 0));
  auto moved = draw(after_e4, {}, chess::Move{chess::NO_PROMOTION, sq("e2"), sq("e4")});
  // Blended colours use the default tolerance of 2 for rounding.
  EXPECT_TRUE(square_pixel(moved, false, "e2", CORNER, over(LAST_MOVE_COLOR, color_of(0, "e2"))));
  EXPECT_TRUE(square_pixel(moved, false, "e4", CORNER, over(LAST_MOVE_COLOR, color_of(0, "e4"))));
  EXPECT_TRUE(square_pixel(moved, false, "d4", CORNER, color_of(0, "d4"), 0));

  auto selected = draw(after_e4, {.selection = sq("g8")});
  EXPECT_TRUE(square_pixel(selected, false, "g8", CORNER, over(SELECTION_COLOR, color_of(0, "g8"))));

  // The rook on a1 checks along the first rank; theme 1 shows the tint composes over another
  // theme's colour.
  auto check = draw(fen("4k3/8/8/8/8/8/8/r3K3 w - - 0 1"), {.theme = 1});
  EXPECT_TRUE(square_pixel(check, false, "e1", CORNER, over(CHECK_COLOR, color_of(1, "e1"))));
  EXPECT_TRUE(square_pixel(check, false, "e8", CORNER, color_of(1, "e8"), 0));
}

TEST(Board, MoveMarksAreDotsOnEmptyTargetsAndRingsOnCapturesAndEnPassant) {
  auto start = draw(chess::start_position(), {.selection = sq("e2")});
  // The selected start-position pawn reaches e3 and e4; e5 and d3 are not targets and stay plain.
  EXPECT_TRUE(square_pixel(start, false, "e3", CENTRE, over(MOVE_MARK_COLOR, color_of(0, "e3"))));
  EXPECT_TRUE(square_pixel(start, false, "e4", CENTRE, over(MOVE_MARK_COLOR, color_of(0, "e4"))));
  EXPECT_TRUE(square_pixel(start, false, "e5", CENTRE, color_of(0, "e5"), 0));
  EXPECT_TRUE(square_pixel(start, false, "d3", CENTRE, color_of(0, "d3"), 0));

  // d6 is empty yet an en-passant capture for the e5 pawn, so it gets a ring and no dot.
  auto ep = draw(fen("4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 2"), {.selection = sq("e5")});
  EXPECT_TRUE(square_pixel(ep, false, "d6", CENTRE, color_of(0, "d6"), 0)) << "no dot on the en-passant square";
  // A point 0.07 down from the top edge of d6 lies on the ring.
  EXPECT_TRUE(square_pixel(ep, false, "d6", At{0.5, 0.07}, over(MOVE_MARK_COLOR, color_of(0, "d6"))));
  EXPECT_TRUE(square_pixel(ep, false, "e6", CENTRE, over(MOVE_MARK_COLOR, color_of(0, "e6"))));
}

TEST(Board, ADraggedPieceLeavesAFaintCopyAndFollowsThePointer) {
  Point e4 = square_origin(BOARD, false, sq("e4"));
  BoardInput input{.selection = sq("e2")};
  input.drag = BoardInput::Drag{sq("e2"), chess::Color::White, chess::PieceKind::Pawn};
  input.pointer_x = e4.x + 0.5f * S;
  input.pointer_y = e4.y + 0.5f * S;
  auto b = draw(chess::start_position(), input);
  const At head = glyph_point(50, 31);
  // The origin is also the selected square.
  const uint32_t square = over(SELECTION_COLOR, color_of(0, "e2"));
  // The faint copy is the pawn at alpha 70: its base over the selected square, then its light fill
  // over that.
  const uint32_t faint_base = over((70u << 24) | canvas::WHITE_PIECE_COLORS.base, square);
  EXPECT_TRUE(square_pixel(b, false, "e2", head, over((70u << 24) | canvas::WHITE_PIECE_COLORS.light, faint_base), 3));
  // At the pointer the dragged pawn is fully opaque.
  EXPECT_TRUE(square_pixel(b, false, "e4", head, WHITE_LIGHT, 1));
  EXPECT_TRUE(square_pixel(b, false, "e3", CENTRE, over(MOVE_MARK_COLOR, color_of(0, "e3"))));
}

TEST(Board, PromotionPickerDimsTheBoardAndStacksFromTheTargetTowardsTheCentre) {
  const At queen_jewel = glyph_point(29, 20.5);
  struct Case {
    const char* fen;
    bool flipped;
    const char* to;
    std::vector<const char*> picker;
    const char* dimmed;
    uint32_t light;
  };
  const Case cases[] = {
      {"4k3/4P3/8/8/8/8/8/4K3 w - - 0 1", false, "e8", {"e8", "e7", "e6", "e5"}, "e4", WHITE_LIGHT},
      {"4k3/4P3/8/8/8/8/8/4K3 w - - 0 1", true, "e8", {"e8", "e7", "e6", "e5"}, "e4", WHITE_LIGHT},
      {"4k3/8/8/8/8/8/3p4/K7 b - - 0 1", false, "d1", {"d1", "d2", "d3", "d4"}, "d5", BLACK_LIGHT},
  };
  for (const Case& c : cases) {
    BoardInput input{.flipped = c.flipped};
    const chess::Square to = sq(c.to);
    // The from square steps 8 from the target: a rank-7 target gives to − 8, others to + 8, so e8
    // pairs with e7 and d1 with d2.
    input.promotion = BoardInput::Promotion{static_cast<chess::Square>(to + (chess::rank_of(to) == 7 ? -8 : 8)), to};
    auto b = draw(fen(c.fen), input);
    for (const char* name : c.picker) EXPECT_TRUE(square_pixel(b, c.flipped, name, CORNER, PICKER_SQUARE_COLOR, 0));
    // The first square past the picker is dimmed over its plain colour.
    EXPECT_TRUE(square_pixel(b, c.flipped, c.dimmed, CORNER, over(PROMOTION_DIM_COLOR, color_of(0, c.dimmed))));
    // The queen, with its crown jewels, stands on the target square; the bishop on the last.
    EXPECT_TRUE(square_pixel(b, c.flipped, c.picker[0], queen_jewel, c.light, 1));
    // The same crown point on the last picker square shows bare picker colour.
    EXPECT_TRUE(square_pixel(b, c.flipped, c.picker[3], queen_jewel, PICKER_SQUARE_COLOR, 0));
  }
}

TEST(Board, APositionWithoutKingsDrawsWithoutMarksOrCheck) {
  chess::Position empty = chess::empty_position();
  // A lone rook without kings; selecting it must draw no dot on d5.
  chess::put_piece(empty, sq("d4"), chess::Piece{chess::Color::White, chess::PieceKind::Rook});
  auto b = draw(empty, {.selection = sq("d4")});
  EXPECT_TRUE(square_pixel(b, false, "d5", CENTRE, color_of(0, "d5"), 0));
}

}  // namespace
}  // namespace view
