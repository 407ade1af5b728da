/*
 * Backs the off-screen bitmap with a cairo ARGB32 image surface and turns it into a PNG file or
 * PNG bytes. create_bitmap is the only code that gives a PixelBitmap a surface and a size, so a
 * default-made bitmap has neither; pixels, save_png and encode_png check for the missing surface
 * before calling cairo. Drawing goes through a context from create_context, and pixels() flushes
 * the surface so that earlier drawing shows in the bytes it returns.
 */
#include <fmt/format.h>

#include "gui/canvas/canvas.h"
#include "sys/fatal.h"
#include "sys/text.h"

namespace canvas {

std::span<const uint8_t> PixelBitmap::pixels() const {
  if (!surface_) return {};
  cairo_surface_flush(surface_.get());
  // The length assumes a stride of width × 4, which create_bitmap checks; for example, a 3 × 2
  // bitmap gives 24 bytes.
  return {cairo_image_surface_get_data(surface_.get()), size_t{width_} * height_ * 4};
}

uint32_t PixelBitmap::pixel(uint32_t x, uint32_t y) const {
  // Bytes are stored as B, G, R, A, so byte 3 becomes the top byte and byte 0 the bottom; for
  // example, bytes 10, 20, 30, 255 give 0xFF1E140A.
  const uint8_t* p = pixels().data() + (size_t{y} * width_ + x) * 4;
  return uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
}

std::expected<PixelBitmap, std::string> create_bitmap(uint32_t width, uint32_t height) {
  // This check runs before the int casts below, and the limit keeps them in range; a side of 0 is
  // let through and gives an empty bitmap.
  if (width > MAX_BITMAP_SIDE || height > MAX_BITMAP_SIDE)
    return std::unexpected(
        fmt::format("{} x {} pixels: a picture is at most {} pixels wide and high", width, height, MAX_BITMAP_SIDE));
  PixelBitmap bitmap;
  bitmap.surface_.reset(
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width), static_cast<int>(height)));
  // cairo reports a failed allocation through the surface's status rather than through a null
  // pointer, so the status decides the error here.
  cairo_status_t status = cairo_surface_status(bitmap.surface_.get());
  if (status != CAIRO_STATUS_SUCCESS)
    return std::unexpected(fmt::format("{} x {} pixels: {}", width, height, cairo_status_to_string(status)));
  // Callers and the icon encoder read rows of exactly width × 4 bytes.
  if (width != 0 && cairo_image_surface_get_stride(bitmap.surface_.get()) != static_cast<int>(width * 4))
    sys::fatal("assertion failed: ARGB32 stride is width * 4");
  // The size is set only after every check has passed, so an error never yields a bitmap with a
  // size.
  bitmap.width_ = width;
  bitmap.height_ = height;
  return bitmap;
}

Context create_context(const PixelBitmap& bitmap) {
  Context cr(cairo_create(bitmap.surface()));
  cairo_set_antialias(cr.get(), CAIRO_ANTIALIAS_GRAY);
  cairo_set_fill_rule(cr.get(), CAIRO_FILL_RULE_WINDING);
  return cr;
}

std::string path_text(const std::filesystem::path& path) { return sys::decode_utf8_lossy(path.native()); }

std::expected<void, std::string> save_png(const PixelBitmap& bitmap, const std::filesystem::path& path) {
  if (!bitmap.surface()) return std::unexpected(fmt::format("{}: {}", path_text(path), "no picture"));
  cairo_status_t status = cairo_surface_write_to_png(bitmap.surface(), path.c_str());
  if (status != CAIRO_STATUS_SUCCESS)
    return std::unexpected(fmt::format("{}: {}", path_text(path), cairo_status_to_string(status)));
  return {};
}

std::expected<std::vector<uint8_t>, std::string> encode_png(const PixelBitmap& bitmap) {
  std::vector<uint8_t> bytes;
  // cairo may call this many times with consecutive chunks, and each one is appended. An
  // allocation failure becomes cairo's no-memory status because an exception must not pass through
  // cairo's C frames.
  auto append = [](void* closure, const unsigned char* data, unsigned int length) {
    try {
      auto* out = static_cast<std::vector<uint8_t>*>(closure);
      out->insert(out->end(), data, data + length);
      return CAIRO_STATUS_SUCCESS;
    } catch (const std::bad_alloc&) {
      return CAIRO_STATUS_NO_MEMORY;
    }
  };
  if (!bitmap.surface()) return std::unexpected(std::string("PNG: no picture"));
  cairo_status_t status = cairo_surface_write_to_png_stream(bitmap.surface(), append, &bytes);
  if (status != CAIRO_STATUS_SUCCESS) return std::unexpected(fmt::format("PNG: {}", cairo_status_to_string(status)));
  return bytes;
}

}  // namespace canvas
