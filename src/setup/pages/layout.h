#pragma once
// The installer window's clickable areas, and what clicks and keys do there. Nothing here needs
// a window: the window feeds it and the tests drive it directly.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "setup/payload.h"
#include "setup/window_state.h"

namespace setup {

// The window's drawing area at scale 1, in logical pixels.
inline constexpr float PAGE_WIDTH = 560;
inline constexpr float PAGE_HEIGHT = 340;

enum SetupAction : uint8_t {
  SWITCH_LANGUAGE = 0,
  CHOOSE_FOLDER = 1,
  SWITCH_DESKTOP = 2,
  SWITCH_REMOVE_SETTINGS = 3,
  RUN_NOW = 4,  // install or uninstall
  START_PROGRAM = 5,
  CLOSE = 6,
};

// Device pixels; checkbox rows have an empty label (the checkbox draws its own).
struct LayoutArea {
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
  uint8_t action = 0;
  std::string label;
};

// The bottom buttons left to right, the language toggle, then the Ask page's own areas.
std::vector<LayoutArea> layout_areas(const SetupWindowState& state, float scale);

// The first area holding the point (right and bottom edges excluded); none between areas.
std::optional<uint8_t> click_action(const SetupWindowState& state, float scale, float x, float y);

enum class SetupKey : uint8_t { Enter, Escape };

std::optional<uint8_t> key_action(const SetupWindowState& state, SetupKey key);

// What the actions need of the window.
class SetupServices {
 public:
  virtual ~SetupServices() = default;
  // The folder the user picked; none when cancelled.
  virtual std::optional<std::filesystem::path> choose_folder(const std::string& title) = 0;
  // Starts the program to outlive us; a failure is ignored.
  virtual void start_program(const std::filesystem::path& program, const std::filesystem::path& folder) = 0;
};

// Runs one action on the state; true when the window is to close.
using ActionHandler = std::function<bool(SetupWindowState&, uint8_t, SetupServices&)>;

// The payload and the stub are the caller's and outlive the handler (they are large).
ActionHandler install_actions(const Payload& payload, std::string_view stub);
ActionHandler uninstall_actions();

// Switches the flag an action names (language, desktop, remove settings), then runs the handler.
bool perform_setup_action(SetupWindowState& state, uint8_t action, const ActionHandler& handler,
                          SetupServices& services);

// The install folder for a folder the user chose: as it is when its last part is "velmora" in any
// letter case, else with "velmora" below it.
std::filesystem::path chosen_install_folder(const std::filesystem::path& chosen);

}  // namespace setup
