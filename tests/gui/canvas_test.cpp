/*
 * Tests the canvas layer on small bitmaps: word wrapping with a fixed-width measure, replay of
 * PathCommand tables into a cairo path, rectangle fills, Pango text measuring and alignment,
 * bitmap size limits, PNG output and piece drawing. Path tests read cairo's path back as short
 * strings through read_back, so each expectation spells out the exact move, line, curve and close
 * steps. Text widths depend on the pinned font family being installed, which one test checks
 * directly. Pixel checks go through gui_test::pixel_is with an explicit tolerance.
 */
#include <gtest/gtest.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "gui/canvas/canvas.h"
#include "gui/canvas/piece.h"
#include "pixels.h"
#include "support/temp_folder.h"

namespace canvas {
namespace {

using gui_test::bitmap;
using gui_test::pixel_is;

// Every character is 10 wide, so "a b" is 30: line widths are easy to reason about.
float fake_width(std::string_view text) { return 10.0f * static_cast<float>(text.size()); }

TEST(WrapText, BreaksAtWhiteSpaceAndEndsWithEllipsisWhenWordsAreLeft) {
  struct Case {
    std::string text;
    float width;
    size_t max_lines;
    std::vector<std::string> lines;
  };
  // A max_lines of 0 sets no limit; with words left past the limit the last line ends in a space
  // and an ellipsis, e.g. "a b c d" at width 10 in 2 lines gives "a" and "b …". Tabs, newlines,
  // no-break and wide spaces all break and collapse to one space, and a word wider than the width
  // stays whole on its own line.
  const Case cases[] = {
      {"", 100, 0, {}},
      {" \t\n\u00A0\u3000 ", 100, 3, {}},
      {"unbreakable", 30, 2, {"unbreakable"}},
      {"a b c d", 10, 2, {"a", "b \u2026"}},
      {"a b c d", 30, 2, {"a b", "c d"}},
      {"a b c d", 30, 0, {"a b", "c d"}},
      {"a\tb\nc    d\u2003e", 50, 0, {"a b c", "d e"}},
      {"a b c d e f", 30, 0, {"a b", "c d", "e f"}},
      {"a b c d e f", 30, 1, {"a b \u2026"}},
      {"a longword b", 30, 3, {"a", "longword", "b"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(wrap_text(c.text, c.width, c.max_lines, fake_width), c.lines) << "text '" << c.text << "' width " << c.width;
}

// Walks cairo's path data: each header.length counts the header plus its points, so i jumps header
// to header and d[1]..d[3] are the points.
std::vector<std::string> read_back(cairo_t* cr) {
  std::vector<std::string> out;
  cairo_path_t* path = cairo_copy_path(cr);
  for (int i = 0; i < path->num_data; i += path->data[i].header.length) {
    const cairo_path_data_t* d = &path->data[i];
    switch (d->header.type) {
      case CAIRO_PATH_MOVE_TO: out.push_back(fmt::format("M {} {}", d[1].point.x, d[1].point.y)); break;
      case CAIRO_PATH_LINE_TO: out.push_back(fmt::format("L {} {}", d[1].point.x, d[1].point.y)); break;
      case CAIRO_PATH_CURVE_TO:
        out.push_back(fmt::format("C {} {} {} {} {} {}", d[1].point.x, d[1].point.y, d[2].point.x, d[2].point.y,
                                  d[3].point.x, d[3].point.y));
        break;
      case CAIRO_PATH_CLOSE_PATH: out.push_back("Z"); break;
    }
  }
  // The copied path belongs to the caller and is freed here.
  cairo_path_destroy(path);
  return out;
}

TEST(BuildPath, ReplaysTablesWithTheirOwnCurrentPointRules) {
  auto b = bitmap(8, 8);
  auto cr = create_context(b);
  struct Case {
    const char* name;
    std::vector<PathCommand> table;
    std::vector<std::string> path;
  };
  // A LINE or CURVE with no current point starts at the origin. After CLOSE cairo would put the
  // current point at the figure's start (5, 5); the explicit "M 10 5" shows the table keeps the
  // last point instead.
  const Case cases[] = {
      {"first line starts at the origin", {{LINE, 10, 20, 0, 0, 0, 0}}, {"M 0 0", "L 10 20"}},
      {"first curve starts at the origin", {{CURVE, 1, 2, 3, 4, 5, 6}}, {"M 0 0", "C 1 2 3 4 5 6"}},
      {"a line after a close starts at the last point, not the figure's start",
       {{MOVE, 5, 5, 0, 0, 0, 0}, {LINE, 10, 5, 0, 0, 0, 0}, {CLOSE, 0, 0, 0, 0, 0, 0}, {LINE, 20, 20, 0, 0, 0, 0}},
       {"M 5 5", "L 10 5", "Z", "M 10 5", "L 20 20"}},
  };
  for (const Case& c : cases) {
    // The context is reused, so each expected path requires build_path to begin a fresh path.
    build_path(cr.get(), c.table);
    EXPECT_EQ(read_back(cr.get()), c.path) << c.name;
  }
}

TEST(BuildPath, CircleIsAClosedFigureOfItsOwnAndLeavesTheCurrentPoint) {
  auto b = bitmap(8, 8);
  auto cr = create_context(b);
  const PathCommand table[] = {{MOVE, 0, 0, 0, 0, 0, 0}, {LINE, 10, 0, 0, 0, 0, 0}, {CIRCLE, 50, 50, 5, 0, 0, 0},
                               {LINE, 10, 10, 0, 0, 0, 0}};
  build_path(cr.get(), table);
  auto path = read_back(cr.get());
  // At least M, L, the circle's M, one curve, Z, and the restoring M and L: 7 entries.
  ASSERT_GE(path.size(), 7u);
  EXPECT_EQ(path[0], "M 0 0");
  EXPECT_EQ(path[1], "L 10 0");
  // The circle of radius 5 at (50, 50) starts at its rightmost point (55, 50).
  EXPECT_EQ(path[2], "M 55 50") << "the circle must not be joined to the previous point";
  for (size_t i = 3; i + 3 < path.size(); ++i) EXPECT_EQ(path[i][0], 'C');
  EXPECT_EQ(path[path.size() - 3], "Z");
  // After the circle the current point returns to (10, 0), where the earlier line ended.
  EXPECT_EQ(path[path.size() - 2], "M 10 0");
  EXPECT_EQ(path.back(), "L 10 10");
}

TEST(BuildPath, FollowsTheCurrentTransform) {
  auto b = bitmap(8, 8);
  auto cr = create_context(b);
  cairo_translate(cr.get(), 100, 0);
  cairo_scale(cr.get(), 2, 2);
  const PathCommand table[] = {{LINE, 10, 20, 0, 0, 0, 0}};
  build_path(cr.get(), table);
  cairo_identity_matrix(cr.get());
  // Resetting to identity reads the path in device coordinates: the origin maps to (100, 0) and
  // (10, 20) to (100 + 2 × 10, 2 × 20).
  EXPECT_EQ(read_back(cr.get()), (std::vector<std::string>{"M 100 0", "L 120 40"}));
}

TEST(FillRect, FillsExactlyTheRectangleWithWindingFill) {
  auto b = bitmap(20, 20);
  auto cr = create_context(b);
  fill_rect(cr.get(), 5, 5, 10, 10, 0xFF102030);
  // A rect of 10 from 5 covers columns and rows 5..14; 4 and 15 stay empty.
  EXPECT_TRUE(pixel_is(b, 5, 5, 0xFF102030, 0));
  EXPECT_TRUE(pixel_is(b, 14, 14, 0xFF102030, 0));
  EXPECT_TRUE(pixel_is(b, 4, 10, 0, 0));
  EXPECT_TRUE(pixel_is(b, 15, 10, 0, 0));
  // Two overlapping circles of the same direction stay filled where they overlap.
  const PathCommand circles[] = {{CIRCLE, 5, 5, 4, 0, 0, 0}, {CIRCLE, 7, 5, 4, 0, 0, 0}};
  // Pixel (6, 5) lies in both circles; even-odd filling would leave it empty.
  build_path(cr.get(), circles);
  set_color(cr.get(), 0xFFFFFFFF);
  cairo_fill(cr.get());
  EXPECT_TRUE(pixel_is(b, 6, 5, 0xFFFFFFFF, 0));
}

TEST(FillRect, DrawsNothingForANegativeOrEmptySize) {
  auto b = bitmap(20, 20);
  auto cr = create_context(b);
  // A NaN width also counts as empty.
  const float sizes[][2] = {{-5, 5}, {5, -5}, {-5, -5}, {0, 5}, {5, 0}, {NAN, 5}};
  for (const auto& [width, height] : sizes) fill_rect(cr.get(), 10, 10, width, height, 0xFF102030);
  // ASSERT stops at the first touched pixel rather than reporting up to 400.
  for (uint32_t y = 0; y < 20; ++y)
    for (uint32_t x = 0; x < 20; ++x) ASSERT_TRUE(pixel_is(b, x, y, 0, 0));
}

// The ink's horizontal extent in a row band: first and last column with any alpha.
std::pair<int, int> ink_columns(const PixelBitmap& b) {
  // Returns (-1, -1) when no pixel has any alpha.
  int first = -1, last = -1;
  for (uint32_t x = 0; x < b.width(); ++x)
    for (uint32_t y = 0; y < b.height(); ++y)
      if (b.pixel(x, y) >> 24) {
        if (first < 0) first = static_cast<int>(x);
        last = static_cast<int>(x);
      }
  return {first, last};
}

TEST(Text, AlignmentPlacesTheMiddleOrTheRightEdgeAtX) {
  for (auto [align, name] : {std::pair{TextAlign::Centre, "centre"}, std::pair{TextAlign::Right, "right"},
                             std::pair{TextAlign::Left, "left"}}) {
    auto b = bitmap(300, 40);
    auto cr = create_context(b);
    draw_text(cr.get(), "HHHH", 150, 5, 20, BOLD, align, 0xFF000000);
    auto [first, last] = ink_columns(b);
    ASSERT_GE(first, 0) << name;
    const float width = measure_text(cr.get(), "HHHH", 20, BOLD);
    // Side bearings of "H" are small, so the ink nearly fills the measured box.
    switch (align) {
      // (first + last + 1) / 2 is the midpoint of the inked columns.
      case TextAlign::Centre: EXPECT_NEAR((first + last + 1) / 2.0, 150, 1.5) << name; break;
      // The ink may fall short of x by the side bearing but must never cross it.
      case TextAlign::Right: EXPECT_NEAR(last + 1, 150, 4) << name; EXPECT_LE(last, 150) << name; break;
      case TextAlign::Left: EXPECT_NEAR(first, 150, 4) << name; EXPECT_NEAR(last - first, width, 8) << name; break;
    }
  }
}

TEST(Text, WidthScalesWithSizeAndIgnoresTheTargetsFontOptions) {
  auto b = bitmap(10, 10);
  auto cr = create_context(b);
  const float small = measure_text(cr.get(), "Velmora satranç", 11, REGULAR);
  const float large = measure_text(cr.get(), "Velmora satranç", 33, REGULAR);
  EXPECT_GT(small, 50);
  // A ratio within 0.1 percent of 3 shows the width scales linearly with size.
  EXPECT_NEAR(large / small, 3.0, 0.003);
  EXPECT_GT(measure_text(cr.get(), "Velmora", 20, BOLD), measure_text(cr.get(), "Velmora", 20, REGULAR));

  // Hinting set on the target must leave the measurement exactly equal to the earlier one.
  cairo_font_options_t* hinted = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(hinted, CAIRO_HINT_METRICS_ON);
  cairo_font_options_set_hint_style(hinted, CAIRO_HINT_STYLE_FULL);
  cairo_set_font_options(cr.get(), hinted);
  cairo_font_options_destroy(hinted);
  EXPECT_EQ(measure_text(cr.get(), "Velmora satranç", 11, REGULAR), small);
}

TEST(Text, ThePinnedFamilyIsInstalled) {
  // A missing font package would silently fall back to another family and change every width.
  PangoFontMap* map = pango_cairo_font_map_get_default();
  PangoContext* context = pango_font_map_create_context(map);
  PangoFontDescription* wanted = pango_font_description_from_string(FONT_FAMILY);
  // Loads whatever font the pinned description resolves to, then reads its actual family name.
  PangoFont* font = pango_font_map_load_font(map, context, wanted);
  ASSERT_NE(font, nullptr);
  PangoFontDescription* got = pango_font_describe(font);
  EXPECT_STREQ(pango_font_description_get_family(got), "DejaVu Sans");
  pango_font_description_free(got);
  g_object_unref(font);
  pango_font_description_free(wanted);
  g_object_unref(context);
}

TEST(Text, BadBytesAndEmptyTextDrawWithoutHarm) {
  auto b = bitmap(100, 30);
  auto cr = create_context(b);
  EXPECT_EQ(measure_text(cr.get(), "", 12, REGULAR), 0);
  // Five bytes with two invalid UTF-8 bytes and an embedded NUL; they must add width beyond "ab".
  const std::string bad("a\xff\xfe\0b", 5);
  EXPECT_GT(measure_text(cr.get(), bad, 12, REGULAR), measure_text(cr.get(), "ab", 12, REGULAR));
  draw_text(cr.get(), bad, 0, 0, 12, REGULAR, TextAlign::Left, 0xFF000000);
  // A negative size must draw without failing.
  draw_text(cr.get(), "x", 0, 0, -3, REGULAR, TextAlign::Left, 0xFF000000);
}

TEST(Bitmap, StartsTransparentAndRefusesImpossibleSizes) {
  auto b = create_bitmap(3, 2);
  ASSERT_TRUE(b);
  // Four bytes per pixel: 3 × 2 × 4 = 24, all zero.
  EXPECT_EQ(b->pixels().size(), 3u * 2 * 4);
  for (uint8_t byte : b->pixels()) EXPECT_EQ(byte, 0);
  EXPECT_TRUE(create_bitmap(0, 0));
  // Either side above 32767 is refused, with both sides named in the message.
  for (auto [w, h] : {std::pair{32768u, 1u}, std::pair{1u, 40000u}, std::pair{UINT32_MAX, UINT32_MAX}}) {
    auto big = create_bitmap(w, h);
    ASSERT_FALSE(big) << w << " x " << h;
    EXPECT_EQ(big.error(), fmt::format("{} x {} pixels: a picture is at most 32767 pixels wide and high", w, h));
  }
}

TEST(Png, SavesAFileAndReportsAFolderThatDoesNotExist) {
  auto b = bitmap(4, 4);
  auto cr = create_context(b);
  fill_rect(cr.get(), 0, 0, 2, 2, 0xFFFF0000);
  // The context is released before the bitmap is encoded.
  cr.reset();
  test_support::TempFolder folder("velmora-canvas");
  const auto& dir = folder.path();
  const auto good = dir / "ok.png";
  ASSERT_TRUE(save_png(b, good));
  auto memory = encode_png(b);
  ASSERT_TRUE(memory);
  // The saved file matches the in-memory encoding, which begins with the PNG signature.
  EXPECT_EQ(std::filesystem::file_size(good), memory->size());
  EXPECT_EQ(std::string(memory->begin(), memory->begin() + 8), "\x89PNG\r\n\x1a\n");

  const auto bad = dir / "missing" / "x.png";
  auto result = save_png(b, bad);
  ASSERT_FALSE(result);
  // Writing into a missing folder fails with the path plus the stream error and leaves no file.
  EXPECT_EQ(result.error(), bad.string() + ": error while writing to output stream");
  EXPECT_FALSE(std::filesystem::exists(bad));
}

TEST(Piece, GlintAlphaDoesNotOverflow) {
  // Expected values equal alpha × 150 / 255 rounded down: 70 × 150 = 10500 needs more than eight
  // bits, and 10500 / 255 gives 41.
  EXPECT_EQ(glint_alpha(255), 150u);
  EXPECT_EQ(glint_alpha(70), 41u);
  EXPECT_EQ(glint_alpha(0), 0u);
}

TEST(Piece, ColoursOfBothSidesAndAlphaShowInTheBody) {
  // Glyph point (50, 31) is the middle of the pawn's head: the light fill covers it.
  const float size = 100;
  const double f = 1.13 * size / 100;
  // The glyph box mapping in pixels: at size 100, f = 1.13 and y = 53 − 56.5 + 35.03 ≈ 31.5.
  const double x = 0.5 * size, y = 0.53 * size - 50 * f + 31 * f;
  struct Case {
    chess::Color color;
    uint8_t alpha;
    uint32_t expected;
  };
  // Alpha 0 must leave even the body pixel fully transparent.
  const Case cases[] = {{chess::Color::White, 255, 0xFFF9F7F1},
                        {chess::Color::Black, 255, 0xFF55504B},
                        {chess::Color::White, 0, 0x00000000}};
  for (const Case& c : cases) {
    auto b = bitmap(100, 100);
    auto cr = create_context(b);
    draw_piece(cr.get(), c.color, chess::PieceKind::Pawn, 0, 0, size, c.alpha);
    EXPECT_TRUE(pixel_is(b, x, y, c.expected, 1));
    // Outside the glyph nothing is drawn.
    EXPECT_TRUE(pixel_is(b, 3, 3, 0, 0));
  }
}

}  // namespace
}  // namespace canvas
