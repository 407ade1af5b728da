/*
 * Helpers for pixel assertions: a straight-alpha blend of one colour over another, a per-channel
 * comparison of packed 0xAARRGGBB values within a tolerance, and a one-pixel probe that adds its
 * position to any failure.
 */
#pragma once
// Pixel probes for pictures drawn with the canvas layer.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include <fmt/format.h>

#include "gui/canvas/canvas.h"

namespace gui_test {

// A colour drawn with straight alpha over an opaque one, as an opaque 0xFFRRGGBB.
inline uint32_t over(uint32_t top, uint32_t under) {
  // Each channel is rounded to nearest by adding 127 before dividing by 255, and the under
  // colour's alpha is ignored. Example: 0x80FF0000 over 0xFF0000FF gives red (255*128+127)/255 =
  // 128 and blue (255*127+127)/255 = 127, so 0xFF80007F.
  const uint32_t a = top >> 24;
  uint32_t out = 0xFF000000;
  for (int shift : {16, 8, 0}) {
    const uint32_t t = (top >> shift) & 0xFF, u = (under >> shift) & 0xFF;
    out |= ((t * a + u * (255 - a) + 127) / 255) << shift;
  }
  return out;
}

inline testing::AssertionResult near_color(uint32_t actual, uint32_t expected, int tolerance = 2) {
  for (int shift : {24, 16, 8, 0}) {
    const int a = static_cast<int>((actual >> shift) & 0xFF), e = static_cast<int>((expected >> shift) & 0xFF);
    if (std::abs(a - e) > tolerance)
      return testing::AssertionFailure() << fmt::format("colour {:08X}, expected {:08X}", actual, expected);
  }
  return testing::AssertionSuccess();
}

inline testing::AssertionResult pixel_is(const canvas::PixelBitmap& bitmap, double x, double y, uint32_t expected,
                                         int tolerance = 2) {
  // Coordinates are truncated, so (10.7, 3.2) probes pixel (10, 3); alpha is compared like the
  // other channels.
  const auto px = static_cast<uint32_t>(x), py = static_cast<uint32_t>(y);
  auto result = near_color(bitmap.pixel(px, py), expected, tolerance);
  if (!result) result << fmt::format(" at ({}, {})", px, py);
  return result;
}

inline canvas::PixelBitmap bitmap(uint32_t width, uint32_t height) {
  auto b = canvas::create_bitmap(width, height);
  if (!b) ADD_FAILURE() << b.error();
  return std::move(b).value();
}

}  // namespace gui_test
