/*
 * Tests window sizing and placement. Logical sizes are scaled by a factor, a stored rectangle is
 * fitted into the monitor work areas, and PlacementTracker keeps the normal rectangle to store
 * from the states the window server reports. The fifth field of WindowPlacement is 1 while the
 * window is maximized.
 */
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "gui/window/placement.h"

namespace window {
namespace {

// Scaling truncates toward zero (520 × 1.999 = 1039.48 gives 1039) and saturates: NaN gives 0, and
// infinities or huge values give the int32 limits. The minimum at 1.25 is 650×500, that is 520×400
// scaled.
TEST(WindowSize, LogicalSizesScaleTruncateAndSaturate) {
  EXPECT_EQ(default_size(1.0f), (Size{1120, 780}));
  EXPECT_EQ(default_size(1.5f), (Size{1680, 1170}));
  EXPECT_EQ(minimum_size(1.25f), (Size{650, 500}));
  EXPECT_EQ(scaled_length(520, 1.999f), 1039);
  EXPECT_EQ(scaled_length(1120, std::numeric_limits<float>::quiet_NaN()), 0);
  EXPECT_EQ(scaled_length(1120, std::numeric_limits<float>::infinity()), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(scaled_length(1120, -1e30f), std::numeric_limits<int32_t>::min());
}

// The area with the largest overlap wins, and the rectangle is shrunk to fit, then clamped inside.
// At 1000,600 the right edge 2120 passes 1920, so x becomes 800, and the bottom edge 1380 passes
// 1050, so y becomes 270. With no overlap at all, the first area is used. Int32-max values are
// fitted without overflow.
TEST(WindowPlacementFit, StoredRectangleIsMovedAndShrunkIntoTheWorkAreaItOverlapsMost) {
  const std::vector<WorkArea> two = {{0, 0, 1920, 1050}, {1920, 0, 1280, 1024}};
  struct Case {
    WindowPlacement stored;
    WindowPlacement fitted;
  } cases[] = {
      {{100, 80, 1120, 780, 0}, {100, 80, 1120, 780, 0}},           // inside: unchanged
      {{2000, 100, 1120, 780, 1}, {2000, 100, 1120, 780, 1}},       // on the second monitor
      {{1800, 10, 1120, 780, 0}, {1920, 10, 1120, 780, 0}},         // mostly on the second
      {{5000, 5000, 1120, 780, 0}, {800, 270, 1120, 780, 0}},           // monitor gone: the first
      {{-300, -50, 3000, 2000, 0}, {0, 0, 1920, 1050, 0}},          // too big: shrunk
      {{1000, 600, 1120, 780, 0}, {800, 270, 1120, 780, 0}},        // sticking out: pulled in
      {{std::numeric_limits<int32_t>::max(), 0, std::numeric_limits<int32_t>::max(), 700, 0},
       {0, 0, 1920, 700, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fit_to_work_area(c.stored, two), c.fitted) << c.stored.x << "," << c.stored.y;
  }
  // An all-zero placement and an empty list of work areas both leave the placement unchanged.
  const WindowPlacement unknown{};
  EXPECT_EQ(fit_to_work_area(unknown, two), unknown);
  const WindowPlacement far{9000, 9000, 800, 600, 0};
  EXPECT_EQ(fit_to_work_area(far, {}), far);
}

// Reports carry an optional x and y, the size, then the maximized, minimized and full-screen
// flags; positions that are not told keep the stored ones.
TEST(WindowPlacementTracker, AWindowNeverMovedReportsWhatWasStored) {
  const WindowPlacement stored{40, 60, 900, 700, 0};
  PlacementTracker tracker(stored);
  // A server that tells no positions, only the size the window was given.
  tracker.report({std::nullopt, std::nullopt, 900, 700, false, false, false});
  EXPECT_EQ(tracker.placement(), stored);
  // Positions that are told replace the stored ones.
  tracker.report({45, 70, 900, 700, false, false, false});
  EXPECT_EQ(tracker.placement(), (WindowPlacement{45, 70, 900, 700, 0}));
}

// While maximized, the tracker keeps the last normal rectangle and only sets the flag; minimizing
// keeps that flag, and a full-screen report is ignored.
TEST(WindowPlacementTracker, MaximizedAndMinimizedWindowsKeepTheirNormalRectangle) {
  PlacementTracker tracker(WindowPlacement{10, 20, 800, 600, 0});
  tracker.report({0, 0, 1920, 1050, true, false, false});
  EXPECT_EQ(tracker.placement(), (WindowPlacement{10, 20, 800, 600, 1}));
  tracker.report({0, 0, 1920, 1050, true, true, false});  // minimized while maximized
  EXPECT_EQ(tracker.placement(), (WindowPlacement{10, 20, 800, 600, 1}));
  tracker.report({30, 40, 810, 610, false, false, false});
  EXPECT_EQ(tracker.placement(), (WindowPlacement{30, 40, 810, 610, 0}));
  tracker.report({0, 0, 1920, 1080, false, false, true});  // full screen changes nothing
  EXPECT_EQ(tracker.placement(), (WindowPlacement{30, 40, 810, 610, 0}));
}

// With nothing stored there is no placement until a normal-size report arrives; an unknown
// position then becomes 0,0.
TEST(WindowPlacementTracker, FirstStartLearnsThePlacementFromTheWindow) {
  PlacementTracker tracker{WindowPlacement{}};
  EXPECT_EQ(tracker.placement(), std::nullopt);
  tracker.report({0, 0, 1920, 1050, true, false, false});  // opened maximized: no normal size yet
  EXPECT_EQ(tracker.placement(), std::nullopt);
  tracker.report({std::nullopt, std::nullopt, 1120, 780, false, false, false});
  EXPECT_EQ(tracker.placement(), (WindowPlacement{0, 0, 1120, 780, 0}));
}

}  // namespace
}  // namespace window
