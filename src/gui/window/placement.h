#pragma once
// Where the main window opens and what of its placement is remembered. The window reports what
// the display server tells it (positions, sizes, maximized or not); this keeps the normal
// rectangle the way the settings store it, without touching the windowing system.
#include <cstdint>
#include <optional>
#include <span>

#include "gui/settings/settings.h"

namespace window {

using settings::WindowPlacement;

// Logical sizes of the main window, before the screen's resolution scale.
inline constexpr int32_t DEFAULT_WIDTH = 1120;
inline constexpr int32_t DEFAULT_HEIGHT = 780;
inline constexpr int32_t MIN_WIDTH = 520;
inline constexpr int32_t MIN_HEIGHT = 400;

// A monitor's work area (the part panels and docks leave free), in window-system units.
struct WorkArea {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
};

struct Size {
  int32_t width = 0;
  int32_t height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

// A logical size times the resolution scale, truncated and saturated (not-a-number gives 0).
int32_t scaled_length(int32_t logical, float scale);
Size default_size(float scale);
Size minimum_size(float scale);

// The stored placement moved and shrunk into the work area it overlaps most (the first area when
// it overlaps none), so a window saved on a monitor that is gone still opens where it is seen.
// An unknown placement, or no areas, is returned as it is.
WindowPlacement fit_to_work_area(const WindowPlacement& stored, std::span<const WorkArea> areas);

// What the window reports after a configure or window-state change. The position is missing
// where the display server does not tell clients where their windows are.
struct WindowReport {
  std::optional<int32_t> x;
  std::optional<int32_t> y;
  int32_t width = 0;
  int32_t height = 0;
  bool maximized = false;
  bool minimized = false;
  bool fullscreen = false;
};

// Follows the window from the placement applied before it was shown. Sizes and positions count
// only while the window is in its normal state, so a maximized or minimized window keeps the
// rectangle it restores to; a missing position keeps the stored one, so a window that was never
// moved reports exactly what was stored.
class PlacementTracker {
 public:
  explicit PlacementTracker(const WindowPlacement& applied);
  void report(const WindowReport& report);
  // What to remember at close; none when the window never told its size.
  std::optional<WindowPlacement> placement() const;

 private:
  WindowPlacement current_;
  bool known_;
};

}  // namespace window
