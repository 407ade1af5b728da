#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>

#include "gui/view/paint.h"
#include "gui/view/render.h"
#include "pixels.h"
#include "support/temp_folder.h"
#include "view_support.h"

namespace view {
namespace {

using gui_test::new_app;
using gui_test::pixel_is;
using gui_test::play;

canvas::PixelBitmap render(const app::App& app, uint32_t w = 1120, uint32_t h = 780, double s = 1) {
  auto b = render_view(app, w, h, s, app.turn_start);
  EXPECT_TRUE(b) << b.error();
  return std::move(b).value();
}

TEST(PaintView, ProbesAt1120By780) {
  app::App app = new_app();
  const canvas::PixelBitmap b = render(app);
  EXPECT_TRUE(pixel_is(b, 5, 5, BACKGROUND_COLOR));
  EXPECT_TRUE(pixel_is(b, 100, 40, 0xFFEBDDBF));  // a8, light
  EXPECT_TRUE(pixel_is(b, 770, 18, PANEL_COLOR));
}

TEST(RenderPng, WritesTheViewAndRefusesBadSizes) {
  test_support::TempFolder dir("velmora-render");
  app::App app = new_app();
  const auto path = dir.path() / "view.png";
  ASSERT_TRUE(render_png(app, path, 300, 200, 1.5));
  EXPECT_GT(std::filesystem::file_size(path), 100u);

  struct Case {
    uint64_t w, h;
    double s;
    const char* part;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {32768, 10, 1, "32767"}, {10, 40000, 1, "32767"}, {0, 10, 1, "32767"},
      {10, 10, 0, "scale"},    {10, 10, -1, "scale"},   {10, 10, inf, "scale"},
      {10, 10, std::nan(""), "scale"}, {10, 10, 1e300, "scale"},
  };
  for (const Case& c : cases) {
    auto r = render_png(app, dir.path() / "bad.png", c.w, c.h, c.s);
    ASSERT_FALSE(r) << c.w << " " << c.h << " " << c.s;
    EXPECT_NE(r.error().find(c.part), std::string::npos) << r.error();
  }
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "bad.png"));

  auto missing = render_png(app, dir.path() / "no" / "view.png", 30, 20, 1);
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("view.png"), std::string::npos) << missing.error();
}

}  // namespace
}  // namespace view
