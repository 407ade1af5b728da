#pragma once
// velmora's command line: every option read into the launch options, or the one error text that
// ends the start.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "gui/app/app.h"

namespace cli {

// The off-screen render of the window view and what runs before the picture is taken.
struct RenderRequest {
  std::filesystem::path path;
  uint32_t width = 1120;
  uint32_t height = 780;
  float scale = 1.0f;
};

// "--icon" and "--pieces" end the walk: the file is written and nothing else is read.
struct ImageRequest {
  enum Kind : uint8_t { Icon, Pieces };
  Kind kind;
  std::filesystem::path path;
};

struct CommandLine {
  app::LaunchOptions options;  // settings_path here is only what "--settings" named
  bool no_settings = false;
  std::optional<RenderRequest> render;
  std::string click;     // squares for the render road
  uint64_t wait_ms = 0;  // how long the render road lets events and clocks run
  std::optional<ImageRequest> image;
};

// Walks the arguments after the program path, then (unless an image option ended the walk)
// plays the "--moves" words and checks the ranges of "--time" and "--theme". `avx2` is the
// processor test's answer, which "--no-avx2" clears.
std::expected<CommandLine, std::string> read_command_line(std::span<const std::string_view> args, bool avx2);

// "--render"'s width and height: the float truncated towards zero, saturating; not-a-number and
// negatives give 0.
uint32_t render_side(float value);

}  // namespace cli
