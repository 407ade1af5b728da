/*
 * Turns the open dialog into rectangles for one window size and scale: a centred box, the list
 * rows visible at the scroll position, clickable controls that each carry an `app::Action`, and
 * footer buttons paired with a text id. `dialog_layout` sizes the box, then hands it to one
 * builder per dialog kind. Builders that show lists call `list_rows` first and add controls only
 * for the rows it produced. With no dialog open, it returns nothing.
 */
#include "gui/view/dialog_layout.h"

#include <algorithm>
#include <cmath>
#include <variant>


namespace view {

namespace {

using app::Action;
using app::ActionCode;

// The third field of `Action` is always 0 here. Lists put the item's index in `payload`, and
// `argument` distinguishes variants of one code, such as the two step boxes of a spin option.
Action act(ActionCode code, int8_t argument = 0, uint64_t payload = 0) { return Action{code, argument, 0, payload}; }

// Rows `first`, `first + 1`, ... of a list of `count`, as far as the box shows them; `reserved`
// logical pixels above the footer are kept free of rows. A window grown since the list last
// scrolled shows its last rows filled from an earlier first row.
void list_rows(DialogLayout& layout, uint64_t first, uint64_t count, float reserved = 0) {
  const float s = layout.scale;
  const uint64_t visible = dialog::rows_in_box(layout.height, s, reserved);
  first = dialog::scrolled(first, 0, count, visible);
  // Stops at whichever comes first, the rows that fit or the end of the list, so a short list
  // leaves empty space below it.
  for (uint64_t i = 0; i < visible && first + i < count; ++i) {
    const float top = layout.top + DIALOG_TITLE_HEIGHT * s + DIALOG_ROW_PITCH * s * static_cast<float>(i);
    layout.rows.push_back({first + i, {layout.content_left(), top, layout.content_width(), DIALOG_ROW_HEIGHT * s}});
  }
}

void footer(DialogLayout& layout, std::initializer_list<std::pair<Action, texts::UiText>> buttons) {
  const float s = layout.scale;
  // Buttons are 128 units wide with 8 between them, and the last one's right edge sits 16 units
  // inside the box. For three buttons at scale 1 in a 640-wide box, the first starts at left + 224
  // and the last ends at left + 624. Buttons are laid out in list order from left to right, so
  // Start or OK, listed last, ends up right-most.
  const float k = static_cast<float>(buttons.size());
  float x = layout.left + layout.width - 16 * s - 128 * s * k - 8 * s * (k - 1);
  const float y = layout.top + layout.height - DIALOG_FOOTER_HEIGHT * s + 12 * s;
  for (const auto& [action, label] : buttons) {
    layout.footer.push_back({action, label, {x, y, 128 * s, 32 * s}});
    x += 136 * s;
  }
}

Rect small_square_at_end(const Rect& control, float s) {
  return {control.right() - DIALOG_SMALL_BOX * s, control.y, DIALOG_SMALL_BOX * s, DIALOG_SMALL_BOX * s};
}

void engines_dialog(DialogLayout& layout, const app::App& app, const dialog::Engines& engines) {
  const float s = layout.scale;
  // A message (a failed "Add engine") is shown inside the dialog, above the footer.
  list_rows(layout, engines.scroll, app.engines.size(), app.status ? DIALOG_MESSAGE_HEIGHT : 0);
  // The options button sits 8 units left of the remove slot even when a built-in engine gets no
  // remove button, so all options buttons line up in one column.
  for (const IndexRect& row : layout.rows) {
    const float right = layout.content_left() + layout.content_width();
    const Rect remove{right - 92 * s, row.rect.y + 4 * s, 92 * s, DIALOG_SMALL_BOX * s};
    layout.controls.push_back({act(ActionCode::OpenEngineOptions, 0, row.index),
                               {remove.x - 8 * s - 92 * s, remove.y, 92 * s, remove.height}});
    if (app.engines[row.index].builtin == settings::BuiltinBuild::None)
      layout.controls.push_back({act(ActionCode::RemoveEngine, 0, row.index), remove});
  }
  footer(layout, {{act(ActionCode::AddEngine), 24}, {act(ActionCode::CloseDialog), 68}});
}

void settings_dialog(DialogLayout& layout) {
  static constexpr ActionCode CONTROLS[] = {ActionCode::ToggleLanguage, ActionCode::NextBoardTheme,
                                            ActionCode::ToggleUpdateCheck, ActionCode::CheckForUpdates};
  list_rows(layout, 0, 4);
  for (const IndexRect& row : layout.rows)
    layout.controls.push_back({act(CONTROLS[row.index]), dialog_control(layout, row.rect)});
  footer(layout, {{act(ActionCode::ToggleShortcuts), 35}, {act(ActionCode::CloseDialog), 68}});
}

void update_dialog(DialogLayout& layout, const app::App& app) {
  const auto& phase = app.update_phase.value;
  // Footers by phase: an offered version gets Skip, Later (which only closes) and Update now; a
  // running download gets a single Cancel; any other phase gets only Close.
  if (std::holds_alternative<update::UpdatePhase::Available>(phase)) {
    footer(layout, {{act(ActionCode::SkipVersion), 48}, {act(ActionCode::CloseDialog), 47}, {act(ActionCode::UpdateNow), 46}});
  } else if (std::holds_alternative<update::UpdatePhase::Downloading>(phase)) {
    footer(layout, {{act(ActionCode::CancelDownload), 71}});
  } else {
    footer(layout, {{act(ActionCode::CloseDialog), 68}});
  }
}

void match_dialog(DialogLayout& layout, const dialog::MatchSetup& setup) {
  const float s = layout.scale;
  list_rows(layout, setup.scroll, dialog::MATCH_FIELD_COUNT);
  for (const IndexRect& row : layout.rows) {
    const Rect control = dialog_control(layout, row.rect);
    // Row 6 is the book row. Without a book, its whole control opens the book chooser; with one,
    // the chooser is 30 units narrower and a small square at its right end sends `NextMatchChoice`
    // 6, like the other rows.
    if (row.index != 6) {
      layout.controls.push_back({act(ActionCode::NextMatchChoice, static_cast<int8_t>(row.index)), control});
    } else if (!setup.settings.book) {
      layout.controls.push_back({act(ActionCode::ChooseBook), control});
    } else {
      layout.controls.push_back({act(ActionCode::ChooseBook), {control.x, control.y, std::max(control.width - 30 * s, 0.0f), control.height}});
      layout.controls.push_back({act(ActionCode::NextMatchChoice, 6), small_square_at_end(control, s)});
    }
  }
  footer(layout, {{act(ActionCode::CloseDialog), 71}, {act(ActionCode::StartMatch), 110}});
}

void game_chooser(DialogLayout& layout, const dialog::GameChooser& chooser) {
  list_rows(layout, chooser.scroll, chooser.games.size());
  for (const IndexRect& row : layout.rows) layout.controls.push_back({act(ActionCode::ChooseGame, 0, row.index), row.rect});
  footer(layout, {{act(ActionCode::CloseDialog), 68}});
}

void options_dialog(DialogLayout& layout, const dialog::EngineOptions& options) {
  const float s = layout.scale;
  // Until the engine's option fields are there, the dialog has no rows, only a Cancel that reopens
  // the engines dialog.
  const auto* fields = std::get_if<dialog::OptionsProbe::Fields>(&options.probe.value);
  if (!fields) {
    footer(layout, {{act(ActionCode::OpenEngines), 71}});
    return;
  }
  list_rows(layout, options.scroll, fields->fields.size());
  for (const IndexRect& row : layout.rows) {
    const Rect control = dialog_control(layout, row.rect);
    const auto& kind = fields->fields[row.index].kind.value;
    // A spin option gets a step box at each end, argument 0 on the left and 1 on the right, with
    // an edit field between them. A string gets one edit field, and any other kind gets one press
    // control.
    if (std::holds_alternative<engine::EngineOptionKind::Spin>(kind)) {
      const float box = DIALOG_SMALL_BOX * s;
      layout.controls.push_back({act(ActionCode::StepOption, 0, row.index), {control.x, control.y, box, box}});
      layout.controls.push_back({act(ActionCode::EditOption, 0, row.index),
                                 {control.x + box, control.y, std::max(control.width - 2 * box, 0.0f), control.height}});
      layout.controls.push_back({act(ActionCode::StepOption, 1, row.index), small_square_at_end(control, s)});
    } else if (std::holds_alternative<engine::EngineOptionKind::String>(kind)) {
      layout.controls.push_back({act(ActionCode::EditOption, 0, row.index), control});
    } else {
      layout.controls.push_back({act(ActionCode::PressOption, 0, row.index), control});
    }
  }
  footer(layout, {{act(ActionCode::DefaultOptions), 69}, {act(ActionCode::OpenEngines), 71}, {act(ActionCode::SaveOptions), 70}});
}

}  // namespace

float DialogLayout::content_width() const { return std::max(width - 32 * scale, 0.0f); }

// Right-aligned in the content area, 240 units wide or half the content width if that is less. At
// scale 1, a 640 box gives 608 of content and a 240-unit control; a 300 box gives 268 and 134.
Rect dialog_control(const DialogLayout& layout, const Rect& row) {
  const float s = layout.scale;
  const float width = std::min(240 * s, layout.content_width() / 2);
  return {layout.content_left() + layout.content_width() - width, row.y + 4 * s, width, DIALOG_SMALL_BOX * s};
}

std::optional<DialogLayout> dialog_layout(const app::App& app, float width, float height, float s) {
  if (!app.dialog) return std::nullopt;
  DialogLayout layout;
  layout.scale = s;
  // At most 640 units wide and 16 units clear of each window side, with `floor` keeping the corner
  // on whole pixels. A 1000-wide window at scale 2 gives min(1280, 936) = 936 and left = 32.
  layout.width = std::max(std::min(640 * s, width - 32 * s), 0.0f);
  layout.height = dialog::box_height(height, s);
  layout.left = std::floor((width - layout.width) / 2);
  layout.top = std::floor((height - layout.height) / 2);
  std::visit(
      [&](const auto& d) {
        using D = std::decay_t<decltype(d)>;
        // The final branch takes every alternative not named above, so it compiles only while each
        // remaining alternative can be passed to `options_dialog`.
        if constexpr (std::is_same_v<D, dialog::Engines>) engines_dialog(layout, app, d);
        else if constexpr (std::is_same_v<D, dialog::Settings>) settings_dialog(layout);
        else if constexpr (std::is_same_v<D, dialog::Shortcuts>) footer(layout, {{act(ActionCode::CloseDialog), 68}});
        else if constexpr (std::is_same_v<D, dialog::Update>) update_dialog(layout, app);
        else if constexpr (std::is_same_v<D, dialog::MatchSetup>) match_dialog(layout, d);
        else if constexpr (std::is_same_v<D, dialog::GameChooser>) game_chooser(layout, d);
        else options_dialog(layout, d);
      },
      *app.dialog);
  return layout;
}

}  // namespace view
