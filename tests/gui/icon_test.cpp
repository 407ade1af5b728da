/*
 * Tests the icon code: the byte layout of the icon file's header, directory and images, the DIB
 * encoding of one bitmap with its transparency mask, the check for a PNG path, and the image files
 * written by export_icon and render_piece_preview. Bitmaps are built or read back through cairo
 * and probed with pixel_is at chosen points. The little-endian readers u16 and u32 decode the
 * header fields from the byte vectors.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "gui/canvas/piece.h"
#include "gui/icon/icon.h"
#include "pixels.h"
#include "support/temp_folder.h"

namespace icon {
namespace {

using gui_test::pixel_is;

uint32_t u16(const std::vector<uint8_t>& b, size_t at) { return b[at] | b[at + 1] << 8; }
uint32_t u32(const std::vector<uint8_t>& b, size_t at) { return u16(b, at) | u16(b, at + 2) << 16; }

TEST(IconFile, HeaderDirectoryAndEntriesFollowTheIconLayout) {
  auto bytes = icon_file_bytes();
  ASSERT_TRUE(bytes) << bytes.error();
  const std::vector<uint8_t> head(bytes->begin(), bytes->begin() + 6);
  // Reserved 0, type 1, then an image count of 8, all as little-endian 16-bit words.
  EXPECT_EQ(head, (std::vector<uint8_t>{0, 0, 1, 0, 8, 0}));
  // The first image starts right after the 6-byte header and 8 directory entries of 16 bytes each:
  // 6 + 128 = 134.
  uint32_t expected_offset = 134;
  for (size_t i = 0; i < ICON_SIZES.size(); ++i) {
    const size_t entry = 6 + 16 * i;
    const uint32_t n = ICON_SIZES[i];
    // A width or height byte of 0 stands for 256. Every entry declares 1 plane and 32 bits per
    // pixel.
    EXPECT_EQ((*bytes)[entry], n == 256 ? 0 : n);
    EXPECT_EQ((*bytes)[entry + 1], n == 256 ? 0 : n);
    EXPECT_EQ((*bytes)[entry + 2], 0);
    EXPECT_EQ((*bytes)[entry + 3], 0);
    EXPECT_EQ(u16(*bytes, entry + 4), 1u);
    EXPECT_EQ(u16(*bytes, entry + 6), 32u);
    const uint32_t size = u32(*bytes, entry + 8), offset = u32(*bytes, entry + 12);
    EXPECT_EQ(offset, expected_offset) << "entry " << n;
    if (n < 256) {
      // The size is a 40-byte header, 4 bytes per pixel, and a 1-bit mask whose rows are padded to
      // 32-bit words. For n = 16 that is 40 + 1024 + 64 = 1128.
      EXPECT_EQ(size, 40 + n * n * 4 + (n + 31) / 32 * 4 * n) << "entry " << n;
      EXPECT_EQ(u32(*bytes, offset), 40u);
      EXPECT_EQ(u32(*bytes, offset + 4), n);
      // The header's height is twice the width because it covers the colour rows and the mask rows
      // together.
      EXPECT_EQ(u32(*bytes, offset + 8), 2 * n);
    } else {
      // The 256 image is stored as PNG data, and it is the last one, ending exactly at the file's
      // end.
      EXPECT_EQ(std::memcmp(bytes->data() + offset, "\x89PNG\r\n\x1a\n", 8), 0);
      EXPECT_EQ(offset + size, bytes->size());
    }
    expected_offset += size;
  }
  // The second entry's offset is 134 + 1128 = 1262, which ties the first image to the 16-pixel
  // size.
  EXPECT_EQ(u32(*bytes, 6 + 16 + 12), 1262u);
}

// A bitmap whose pixels the test sets directly, premultiplied B, G, R, A.
canvas::PixelBitmap square_bitmap(uint32_t n, std::initializer_list<std::pair<uint32_t, std::array<uint8_t, 4>>> set) {
  // Each pixel is first filled with an opaque base colour, then the listed indices are
  // overwritten. Writing the data directly needs the flush before and the mark_dirty after.
  auto b = gui_test::bitmap(n, n);
  cairo_surface_flush(b.surface());
  uint8_t* data = cairo_image_surface_get_data(b.surface());
  for (uint32_t i = 0; i < n * n; ++i) std::memcpy(data + 4 * i, "\x10\x20\x30\xFF", 4);
  for (auto& [index, bgra] : set) std::memcpy(data + 4 * index, bgra.data(), 4);
  cairo_surface_mark_dirty(b.surface());
  return b;
}

TEST(IconDib, ColoursAreUnpremultipliedBottomRowFirstAndTransparencyIsMasked) {
  const uint32_t n = 20;
  // Top-left half-transparent grey, top row's second pixel transparent, bottom-right transparent.
  auto b = square_bitmap(n, {{0, {64, 64, 64, 128}}, {1, {0, 0, 0, 0}}, {n * n - 1, {0, 0, 0, 0}}, {2, {1, 2, 255, 255}}});
  // The half-transparent grey 64 at alpha 128 comes back unpremultiplied as 128 (64 × 255 / 128 =
  // 127.5). Fully transparent pixels stay all zero, and opaque ones keep their bytes.
  auto dib = encode_icon_dib(b);
  // Twenty mask bits fit into one 32-bit word, so each mask row takes 4 bytes.
  const uint32_t mask_row = 4;
  ASSERT_EQ(dib.size(), 40 + n * n * 4 + mask_row * n);
  // The header's image-size field at byte 20 covers colour and mask: (4 + 80) × 20 = 1680.
  EXPECT_EQ(u32(dib, 20), (mask_row + 4 * n) * n);
  auto colour = [&](uint32_t x, uint32_t y_from_top) {
    // Rows are stored bottom first, so the top row (y 0) sits at stored row n - 1.
    const size_t at = 40 + (size_t{n - 1 - y_from_top} * n + x) * 4;
    return std::vector<uint8_t>(dib.begin() + at, dib.begin() + at + 4);
  };
  EXPECT_EQ(colour(0, 0), (std::vector<uint8_t>{128, 128, 128, 128}));
  EXPECT_EQ(colour(1, 0), (std::vector<uint8_t>{0, 0, 0, 0}));
  EXPECT_EQ(colour(2, 0), (std::vector<uint8_t>{1, 2, 255, 255}));
  EXPECT_EQ(colour(n - 1, n - 1), (std::vector<uint8_t>{0, 0, 0, 0}));
  EXPECT_EQ(colour(5, 5), (std::vector<uint8_t>{0x10, 0x20, 0x30, 0xFF}));
  // Mask rows, bottom row first: the bottom row has its last pixel set, the top row its second.
  const size_t mask = 40 + n * n * 4;
  // Mask bits run from the high bit down. Pixel 19 is byte 2, bit 7 - 3, giving 0x10, and pixel 1
  // is bit 6 of byte 0, giving 0x40. The half-transparent pixel 0 is not masked.
  EXPECT_EQ(std::vector<uint8_t>(dib.begin() + mask, dib.begin() + mask + 4), (std::vector<uint8_t>{0, 0, 0x10, 0}));
  const size_t top = mask + (n - 1) * mask_row;
  EXPECT_EQ(std::vector<uint8_t>(dib.begin() + top, dib.begin() + top + 4), (std::vector<uint8_t>{0x40, 0, 0, 0}));
  for (size_t row = 1; row + 1 < n; ++row)
    for (size_t i = 0; i < mask_row; ++i) EXPECT_EQ(dib[mask + row * mask_row + i], 0);
}

TEST(IconDib, MaskRowsArePaddedToFourBytes) {
  // Up to 32 pixels fit one mask word. At 33 a row spills into a second word, taking 8 bytes.
  for (auto [n, row] : {std::pair{16u, 4u}, std::pair{20u, 4u}, std::pair{32u, 4u}, std::pair{33u, 8u}, std::pair{40u, 8u}}) {
    auto dib = encode_icon_dib(square_bitmap(n, {}));
    EXPECT_EQ(dib.size(), 40 + n * n * 4 + row * n) << n;
  }
  EXPECT_EQ(encode_icon_dib(square_bitmap(16, {})).size(), 1128u);
}

TEST(IconPath, PngPreviewOnlyForAPngExtensionAfterANonLeadingDot) {
  const std::pair<const char*, bool> cases[] = {
      {"icon.png", true},   {"ICON.PNG", true}, {"a.b.Png", true},     {"dir.png/icon", false}, {".png", false},
      {"dir/.png", false},  {"icon.ico", false}, {"icon.pngx", false}, {"icon.pn", false},      {"png", false},
      {"icon.", false},     {"a/b/c.pNg", true},
  };
  // A dot at the start of the last path part, as in ".png" or "dir/.png", does not count as an
  // extension. The extension is matched without regard to case.
  for (auto [path, png] : cases) EXPECT_EQ(is_png_path(path), png) << path;
}

// Each test gets its own temporary folder, and dir_ refers to its path.
class IconFiles : public testing::Test {
 protected:
  test_support::TempFolder folder_{"velmora-icon"};
  const std::filesystem::path& dir_ = folder_.path();
};

// Decodes a PNG with cairo and paints it into a bitmap made by gui_test::bitmap, so that pixel_is
// reads it like any other test bitmap.
canvas::PixelBitmap read_png(const std::filesystem::path& path) {
  canvas::PixelBitmap b;
  cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
  EXPECT_EQ(cairo_surface_status(s), CAIRO_STATUS_SUCCESS) << path;
  auto copy = gui_test::bitmap(static_cast<uint32_t>(cairo_image_surface_get_width(s)),
                               static_cast<uint32_t>(cairo_image_surface_get_height(s)));
  auto cr = canvas::create_context(copy);
  cairo_set_source_surface(cr.get(), s, 0, 0);
  cairo_paint(cr.get());
  cairo_surface_destroy(s);
  return copy;
}

TEST_F(IconFiles, PreviewShowsEverySizeOnLightAndDarkHalves) {
  const auto path = dir_ / "icon.PNG";
  ASSERT_TRUE(export_icon(path));
  auto b = read_png(path);
  // The preview is 608 × 560. Its upper half has a light background and its lower half a dark one,
  // and each half repeats every size in a row starting at lefts[i], at tops 12 and 292.
  ASSERT_EQ(b.width(), 608u);
  ASSERT_EQ(b.height(), 560u);
  EXPECT_TRUE(pixel_is(b, 5, 200, 0xFFF3F3F3, 0));
  EXPECT_TRUE(pixel_is(b, 5, 500, 0xFF202020, 0));
  const float lefts[] = {12, 40, 72, 108, 152, 204, 264, 340};
  for (float top : {12.0f, 292.0f}) {
    for (size_t i = 0; i < ICON_SIZES.size(); ++i) {
      const float s = static_cast<float>(ICON_SIZES[i]);
      // The rounded square's fill just inside its left edge, halfway down, clear of the knight.
      EXPECT_TRUE(pixel_is(b, lefts[i] + 0.1 * s, top + 0.5 * s, ICON_FILL, 1)) << "size " << s;
    }
    // The 256 icon's knight: its light body at a point of the glyph's neck.
    const double size = 0.88 * 256, f = 1.13 * size / 100;
    const double ox = 340 + 0.06 * 256 + 0.5 * size - 50 * f, oy = top + 0.05 * 256 + 0.53 * size - 50 * f;
    EXPECT_TRUE(pixel_is(b, ox + 58 * f, oy + 70 * f, canvas::WHITE_PIECE_COLORS.light | 0xFF000000, 1));
    // Outside the rounded corner the background shows.
    EXPECT_TRUE(pixel_is(b, 341, top + 1, top < 280 ? 0xFFF3F3F3 : 0xFF202020, 0));
  }
}

TEST_F(IconFiles, IconFileIsWrittenWholeAndAFailedWriteNamesThePath) {
  // ".png" has no extension by is_png_path's rule, so the icon file's bytes are written under that
  // name.
  const auto path = dir_ / ".png";  // a dot first: an icon file of that name
  ASSERT_TRUE(export_icon(path));
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> written((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(written, icon_file_bytes().value());

  const auto bad = dir_ / "missing" / "velmora.ico";
  auto result = export_icon(bad);
  ASSERT_FALSE(result);
  // A write into a missing folder fails, and the error text starts with the path.
  EXPECT_EQ(result.error(), bad.string() + ": No such file or directory (os error 2)");
}

TEST_F(IconFiles, PiecePreviewHasFourRowsOfSixPiecesOnWoodCells) {
  const auto path = dir_ / "pieces.png";
  ASSERT_TRUE(render_piece_preview(path));
  auto b = read_png(path);
  // The image is 1020 = 6 × 170 wide and 468 = 170 + 170 + 64 + 64 high. The two small rows are
  // each 64 high but still sit in 170-wide cells.
  ASSERT_EQ(b.width(), 1020u);
  ASSERT_EQ(b.height(), 468u);
  constexpr uint32_t LIGHT = 0xFFEBDDBF, DARK = 0xFFA9794F;
  struct Row {
    float top, height;
    uint32_t piece_light;
    bool light_first;
  };
  const Row rows[] = {{0, 170, canvas::WHITE_PIECE_COLORS.light, true},
                      {170, 170, canvas::BLACK_PIECE_COLORS.light, false},
                      {340, 64, canvas::WHITE_PIECE_COLORS.light, false},
                      {404, 64, canvas::BLACK_PIECE_COLORS.light, true}};
  for (const Row& row : rows) {
    for (int i = 0; i < 6; ++i) {
      // Cells alternate light and dark, and each row says which one comes first.
      const uint32_t cell = ((i % 2 == 0) == row.light_first) ? LIGHT : DARK;
      EXPECT_TRUE(pixel_is(b, 170 * i + 2, row.top + 1, cell, 0)) << "row " << row.top << " cell " << i;
    }
    // The pawn (last cell): the middle of its head, in a square centred in the cell.
    const double f = 1.13 * row.height / 100;
    // The pawn's square is centred in the last cell. For the 64 rows it is inset (170 - 64) / 2 =
    // 53 px from x 850.
    const double left = 850 + (170 - row.height) / 2;
    EXPECT_TRUE(pixel_is(b, left + 0.5 * row.height, row.top + 0.53 * row.height - 50 * f + 31 * f, row.piece_light | 0xFF000000, 1))
        << "row " << row.top;
  }
}

}  // namespace
}  // namespace icon
