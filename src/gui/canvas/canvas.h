#pragma once
// The drawing layer: text in one pinned font, path tables, rectangles, off-screen bitmaps and
// PNG files, all on cairo and pango. It knows nothing of windows, so headless renders and the
// installer draw with the same code as the window.
#include <cairo.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace canvas {

// 0xAARRGGBB, straight (not premultiplied) alpha.
using Argb = uint32_t;

inline constexpr const char* FONT_FAMILY = "DejaVu Sans";

enum class TextAlign : uint8_t { Left = 0, Centre = 1, Right = 2 };

// Bit 0 bold, bit 1 italic; the program uses 0 (regular) and 1 (bold).
using FontStyle = uint8_t;
inline constexpr FontStyle REGULAR = 0;
inline constexpr FontStyle BOLD = 1;
inline constexpr FontStyle ITALIC = 2;

// One drawing command of a path table. Kinds: 0 start a figure at (p1, p2); 1 line to (p1, p2);
// 2 cubic Bézier with controls (p1, p2), (p3, p4) to (p5, p6); 3 close the figure (the current
// point stays where it was); 4 a circle of its own at (p1, p2) with radius p3 (the current point
// is left alone). The current point starts at (0, 0).
struct PathCommand {
  int32_t kind;
  float p1, p2, p3, p4, p5, p6;
};

enum PathKind : int32_t { MOVE = 0, LINE = 1, CURVE = 2, CLOSE = 3, CIRCLE = 4 };

// Sets the source colour of the context.
void set_color(cairo_t* cr, Argb color);

// Draws one line of UTF-8 text whose text box has its top-left corner at (x, y) for left
// alignment, its top middle for centre and its top right for right alignment. Invalid UTF-8
// is drawn with U+FFFD in place of the bad bytes.
void draw_text(cairo_t* cr, std::string_view text, float x, float y, float size, FontStyle style,
               TextAlign align, Argb color);

// One `draw_text` call as a test sees it: the text, the position and alignment it was given, the
// left edge and width it was drawn with, its size, style and colour.
struct DrawnText {
  std::string text;
  float x;
  float y;
  float size;
  FontStyle style;
  TextAlign align;
  Argb color;
  float left;
  float width;
};

// While an instance lives, every `draw_text` on its thread is also appended to it; instances nest
// (the inner one records). Without one, drawing pays a single thread-local test.
class TextRecorder {
 public:
  TextRecorder();
  ~TextRecorder();
  TextRecorder(const TextRecorder&) = delete;
  TextRecorder& operator=(const TextRecorder&) = delete;
  const std::vector<DrawnText>& texts() const { return texts_; }
  void clear() { texts_.clear(); }
  // The first text equal to `text`, or none.
  const DrawnText* find(std::string_view text) const;
  // The first text that contains `part`, or none.
  const DrawnText* find_containing(std::string_view part) const;
  void record(DrawnText text) { texts_.push_back(std::move(text)); }

 private:
  std::vector<DrawnText> texts_;
  TextRecorder* previous_;
};

// The width `draw_text` gives the same text at the same size and style.
float measure_text(cairo_t* cr, std::string_view text, float size, FontStyle style);

using MeasureFn = std::function<float(std::string_view)>;

// Breaks the text at white space into at most `max_lines` lines (0: no limit) no wider than
// `max_width`; a single word wider than that stands alone. When words are left over, the last
// line ends in " …".
std::vector<std::string> wrap_text(std::string_view text, float max_width, size_t max_lines,
                                   const MeasureFn& measure);
std::vector<std::string> wrap_text(cairo_t* cr, std::string_view text, float size, FontStyle style,
                                   float max_width, size_t max_lines);

// Replaces the context's path with the table's figures under the current transform and sets
// the winding fill rule the tables are drawn with.
void build_path(cairo_t* cr, std::span<const PathCommand> table);

// Fills the rectangle; a negative or empty width or height fills nothing.
void fill_rect(cairo_t* cr, float x, float y, float width, float height, Argb color);

// The largest side of a bitmap (cairo's limit for image surfaces).
inline constexpr uint32_t MAX_BITMAP_SIDE = 32767;

// A 32-bit bitmap with premultiplied alpha, bytes blue, green, red, alpha, top row first,
// stride width × 4, starting fully transparent.
class PixelBitmap {
 public:
  PixelBitmap() = default;
  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  cairo_surface_t* surface() const { return surface_.get(); }
  // The pixel bytes after any pending drawing has been flushed.
  std::span<const uint8_t> pixels() const;
  // One pixel as 0xAARRGGBB, premultiplied as stored.
  uint32_t pixel(uint32_t x, uint32_t y) const;

 private:
  friend std::expected<PixelBitmap, std::string> create_bitmap(uint32_t width, uint32_t height);
  struct SurfaceDeleter {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
  };
  std::unique_ptr<cairo_surface_t, SurfaceDeleter> surface_;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
};

// A size above MAX_BITMAP_SIDE or a failed allocation is an error text, never a crash.
std::expected<PixelBitmap, std::string> create_bitmap(uint32_t width, uint32_t height);

struct ContextDeleter {
  void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};
using Context = std::unique_ptr<cairo_t, ContextDeleter>;

// A drawing context on the bitmap with the settings every picture uses: grey anti-aliasing,
// winding fill.
Context create_context(const PixelBitmap& bitmap);

// Writes the bitmap as a PNG file; the error names the path and cairo's status text.
std::expected<void, std::string> save_png(const PixelBitmap& bitmap, const std::filesystem::path& path);

// The PNG file's bytes, made in memory.
std::expected<std::vector<uint8_t>, std::string> encode_png(const PixelBitmap& bitmap);

// The path as display text: bytes that are not UTF-8 become U+FFFD.
std::string path_text(const std::filesystem::path& path);

}  // namespace canvas
