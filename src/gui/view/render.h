#pragma once
// The window's view rendered off-screen, as the window would show it at that size and scale.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "gui/app/app.h"
#include "gui/canvas/canvas.h"

namespace view {

// The most pixels one picture may hold (1 GiB of them).
inline constexpr uint64_t MAX_RENDER_PIXELS = uint64_t{1} << 28;

// The view in a new bitmap. Sides above 32767 pixels, an empty side, more than
// MAX_RENDER_PIXELS pixels, and a scale that is not a finite positive number are refused with an
// error text.
std::expected<canvas::PixelBitmap, std::string> render_view(const app::App& app, uint64_t width, uint64_t height,
                                                            double scale, app::Instant now);

// The view saved as a PNG file, at the current monotonic time.
std::expected<void, std::string> render_png(const app::App& app, const std::filesystem::path& path, uint64_t width,
                                            uint64_t height, double scale);

}  // namespace view
