/*
 * Scales logical sizes, moves a stored rectangle onto the work area it overlaps most, and tracks
 * the normal-state rectangle from window reports so it can be stored at close.
 */
#include "gui/window/placement.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace window {

int32_t scaled_length(int32_t logical, float scale) {
  // For example, 1120 at scale 1.25 gives 1400; the clamp saturates huge products instead of
  // letting the cast overflow.
  const double value = std::trunc(static_cast<double>(logical) * static_cast<double>(scale));
  if (std::isnan(value)) return 0;
  constexpr double lo = std::numeric_limits<int32_t>::min();
  constexpr double hi = std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(std::clamp(value, lo, hi));
}

Size default_size(float scale) { return {scaled_length(DEFAULT_WIDTH, scale), scaled_length(DEFAULT_HEIGHT, scale)}; }
Size minimum_size(float scale) { return {scaled_length(MIN_WIDTH, scale), scaled_length(MIN_HEIGHT, scale)}; }

namespace {

// Overlap of two spans in 64 bits: stored rectangles are signed 32-bit and may be anything.
int64_t overlap(int64_t a, int64_t a_len, int64_t b, int64_t b_len) {
  // The spans 0+100 and 50+100 overlap by min(100,150) - max(0,50) = 50; disjoint spans give a
  // negative, which becomes 0.
  return std::max<int64_t>(0, std::min(a + a_len, b + b_len) - std::max(a, b));
}

int32_t clamp_start(int32_t start, int32_t length, const int32_t area, const int32_t area_length) {
  // With an area at 0 of 1920, a length of 800 and a start of 1500, last is 1120, so the start
  // becomes 1120; the max keeps the clamp's bounds ordered when the length exceeds the area.
  const int64_t last = static_cast<int64_t>(area) + area_length - length;
  return static_cast<int32_t>(std::clamp<int64_t>(start, area, std::max<int64_t>(area, last)));
}

}  // namespace

WindowPlacement fit_to_work_area(const WindowPlacement& stored, std::span<const WorkArea> areas) {
  if (!stored.known() || areas.empty()) return stored;
  const WorkArea* best = &areas.front();
  int64_t best_overlap = 0;
  for (const WorkArea& area : areas) {
    const int64_t o = overlap(stored.x, stored.width, area.x, area.width) *
                      overlap(stored.y, stored.height, area.y, area.height);
    // Strict greater-than keeps the earliest of equally overlapped areas, and keeps the first area
    // when none overlaps.
    if (o > best_overlap) {
      best_overlap = o;
      best = &area;
    }
  }
  WindowPlacement fitted = stored;
  // max(1, ...) keeps the bounds ordered for an empty area; the position is then clamped with the
  // fitted size so that the whole rectangle lies inside.
  fitted.width = std::clamp(stored.width, 1, std::max(1, best->width));
  fitted.height = std::clamp(stored.height, 1, std::max(1, best->height));
  fitted.x = clamp_start(stored.x, fitted.width, best->x, best->width);
  fitted.y = clamp_start(stored.y, fitted.height, best->y, best->height);
  return fitted;
}

PlacementTracker::PlacementTracker(const WindowPlacement& applied) : current_(applied), known_(applied.known()) {
  if (!known_) current_ = WindowPlacement{0, 0, 0, 0, 0};
}

void PlacementTracker::report(const WindowReport& r) {
  if (r.minimized) return;  // a minimized window restores to what it was before
  current_.maximized = r.maximized ? 1 : 0;
  // The maximized flag is kept even when the size is not, so a maximized window keeps its restored
  // rectangle; missing coordinates keep the previous ones.
  if (r.maximized || r.fullscreen || r.width <= 0 || r.height <= 0) return;
  current_.width = r.width;
  current_.height = r.height;
  if (r.x) current_.x = *r.x;
  if (r.y) current_.y = *r.y;
  known_ = true;
}

std::optional<WindowPlacement> PlacementTracker::placement() const {
  if (!known_) return std::nullopt;
  return current_;
}

}  // namespace window
