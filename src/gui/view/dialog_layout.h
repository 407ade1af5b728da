#pragma once
// The open dialog's rectangles: its box, list rows, the controls in them and the footer buttons,
// each carrying the action a click yields. Computed afresh for every paint and click.
#include <cstdint>
#include <optional>
#include <vector>

#include "gui/app/app.h"
#include "gui/dialog/dialog.h"
#include "gui/texts/texts.h"
#include "gui/view/layout.h"

namespace view {

struct DialogButton {
  app::Action action;
  texts::UiText label;
  Rect rect;
};

struct DialogLayout {
  std::vector<HitTarget> controls;
  std::vector<IndexRect> rows;  // index: engine, settings row, field, game or option
  std::vector<DialogButton> footer;
  float left = 0;
  float top = 0;
  float width = 0;
  float height = 0;
  float scale = 1;

  Rect box() const { return {left, top, width, height}; }
  float content_left() const { return left + 16 * scale; }
  float content_width() const;
};

// Logical pixels of the dialog box; the heights that decide how many rows a list shows are the
// dialog module's, which scrolls the lists by them.
inline constexpr float DIALOG_TITLE_HEIGHT = dialog::TITLE_HEIGHT;
inline constexpr float DIALOG_FOOTER_HEIGHT = dialog::FOOTER_HEIGHT;
inline constexpr float DIALOG_ROW_PITCH = dialog::ROW_PITCH;
inline constexpr float DIALOG_ROW_HEIGHT = 34;
inline constexpr float DIALOG_SMALL_BOX = 26;
// Above the footer: two lines of a message in the small size.
inline constexpr float DIALOG_MESSAGE_HEIGHT = dialog::MESSAGE_HEIGHT;

// None when no dialog is open.
std::optional<DialogLayout> dialog_layout(const app::App& app, float width, float height, float scale);

// The row's choice control: right-aligned in the content, at most 240 wide.
Rect dialog_control(const DialogLayout& layout, const Rect& row);

}  // namespace view
