/*
 * Turns the application state into a picture off screen: render_view checks the requested size and
 * scale, paints one frame into a new bitmap and returns it, and render_png renders the state at
 * the current time and saves it as a PNG file. Every failure comes back as a readable message.
 */
#include "gui/view/render.h"

#include <chrono>
#include <cmath>

#include <fmt/format.h>

#include "gui/view/paint.h"

namespace view {

std::expected<canvas::PixelBitmap, std::string> render_view(const app::App& app, uint64_t width, uint64_t height,
                                                            double scale, app::Instant now) {
  // A zero side is refused here, since the pixel-count test below alone would let it pass.
  if (width == 0 || height == 0 || width > canvas::MAX_BITMAP_SIDE || height > canvas::MAX_BITMAP_SIDE)
    return std::unexpected(fmt::format("{} x {} pixels: a picture is 1 to {} pixels wide and high", width, height,
                                       canvas::MAX_BITMAP_SIDE));
  // Each side fits cairo, but together they could still ask for gigabytes that only fail once
  // touched; a picture stays within 1 GiB of pixels.
  if (width * height > MAX_RENDER_PIXELS)
    return std::unexpected(fmt::format("{} x {} pixels: a picture holds at most {} pixels", width, height,
                                       MAX_RENDER_PIXELS));
  // Painting takes the scale as a float, so it is checked again after conversion: 1e300 is finite
  // as a double but infinite as a float, and 1e-50 becomes 0.
  if (!std::isfinite(scale) || !(scale > 0) || !std::isfinite(static_cast<float>(scale)) ||
      !(static_cast<float>(scale) > 0))
    return std::unexpected(fmt::format("scale {}: the scale must be a finite number above 0", scale));
  auto bitmap = canvas::create_bitmap(static_cast<uint32_t>(width), static_cast<uint32_t>(height));
  if (!bitmap) return std::unexpected(bitmap.error());
  {
    canvas::Context cr = canvas::create_context(*bitmap);
    paint_view(app, cr.get(), static_cast<float>(width), static_cast<float>(height), static_cast<float>(scale), now);
  }
  return bitmap;
}

std::expected<void, std::string> render_png(const app::App& app, const std::filesystem::path& path, uint64_t width,
                                            uint64_t height, double scale) {
  // Uses the current time, so a running clock shows its value at the moment of saving.
  auto bitmap = render_view(app, width, height, scale, std::chrono::steady_clock::now());
  if (!bitmap) return std::unexpected(bitmap.error());
  return canvas::save_png(*bitmap, path);
}

}  // namespace view
