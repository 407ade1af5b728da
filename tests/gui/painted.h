/*
 * Renders the app's window off-screen once and keeps the bitmap with every text drawn during that
 * render, so painting tests can look a text up by its whole value or by a part of it.
 */
#pragma once
// One frame painted off-screen with every text it drew recorded, for the painting tests.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "gui/view/render.h"

namespace gui_test {

struct Painted {
  canvas::PixelBitmap bitmap;
  std::vector<canvas::DrawnText> texts;

  // Both lookups scan the list in order and return null when nothing matches; with duplicates the
  // first entry in the list is returned.
  const canvas::DrawnText* find(std::string_view text) const {
    for (const canvas::DrawnText& t : texts)
      if (t.text == text) return &t;
    return nullptr;
  }
  const canvas::DrawnText* containing(std::string_view part) const {
    for (const canvas::DrawnText& t : texts)
      if (t.text.find(part) != std::string::npos) return &t;
    return nullptr;
  }
};

inline Painted paint(const app::App& app, uint32_t w = 1120, uint32_t h = 780, double s = 1,
                     std::chrono::milliseconds since_turn_start = {}) {
  canvas::TextRecorder recorder;
  auto b = view::render_view(app, w, h, s, app.turn_start + since_turn_start);
  EXPECT_TRUE(b) << b.error();
  return {std::move(b).value(), recorder.texts()};
}

}  // namespace gui_test
