/*
 * Paints the installer page in layers: a background and header band with logo, name and subtitle,
 * then the current page's body, then the buttons on top. Buttons and checkboxes are placed from
 * layout_areas, the same areas clicks are tested against, so each is drawn where it responds.
 * Folder paths are shortened from the front so their last parts stay readable.
 */
#include "setup/pages/paint.h"

#include <algorithm>

#include "gui/icon/icon.h"
#include "setup/pages/layout.h"
#include "setup/pages/texts.h"
#include "sys/text.h"

namespace setup {

namespace {

using canvas::Argb;

// SUCCESS and MARK share one value, so the check mark matches the success heading.
constexpr Argb PAGE = 0xFF2B2927;
constexpr Argb HEADER = 0xFF363330;
constexpr Argb PRIMARY = 0xFFECE8E1;
constexpr Argb SECONDARY = 0xFF9C968D;
constexpr Argb SUCCESS = 0xFFE8C36A;
constexpr Argb FAILURE = 0xFFE07A5F;
constexpr Argb FIELD = 0xFF242220;
constexpr Argb MARK = 0xFFE8C36A;
constexpr Argb EMPHASISED_BUTTON = 0xFF6B5A2E;
constexpr Argb BUTTON = 0xFF4A4541;

// Text blocks are wrapped to the content width; line i sits 1.4 sizes below line i - 1.
void draw_block(cairo_t* cr, std::string_view text, float x, float y0, float size, canvas::FontStyle style,
                float width, size_t lines, Argb color) {
  const auto wrapped = canvas::wrap_text(cr, text, size, style, width, lines);
  for (size_t i = 0; i < wrapped.size(); ++i)
    canvas::draw_text(cr, wrapped[i], x, y0 + static_cast<float>(i) * size * 1.4f, size, style,
                      canvas::TextAlign::Left, color);
}

// The program icon is the logo: a rounded tile with the white knight.
void draw_logo(cairo_t* cr, float s) { icon::draw_app_icon(cr, 24 * s, 22 * s, 52 * s); }

// The forward actions are always emphasised. Close is emphasised only on the Failed page and after
// an uninstall, where it is the only button; Cancel on Ask and Close beside Start stay plain.
bool emphasised(const SetupWindowState& state, uint8_t action) {
  if (action == RUN_NOW || action == START_PROGRAM) return true;
  if (action != CLOSE) return false;
  return state.page == SetupPage::Failed || (state.page == SetupPage::Done && state.mode == SetupMode::Uninstall);
}

void draw_buttons(cairo_t* cr, const SetupWindowState& state, float s) {
  for (const LayoutArea& area : layout_areas(state, s)) {
    // Checkbox rows have no label here; draw_checkbox paints them.
    if (area.label.empty()) continue;
    canvas::fill_rect(cr, area.x, area.y, area.width, area.height, emphasised(state, area.action) ? EMPHASISED_BUTTON : BUTTON);
    const float size = (area.action == SWITCH_LANGUAGE ? 12 : 14) * s;
    // Centres a line taken as 1.35 sizes tall. A 34-high button with text of size 14 puts the
    // text's top 7.55 below the button's.
    canvas::draw_text(cr, area.label, area.x + area.width / 2, area.y + (area.height - 1.35f * size) / 2, size,
                      canvas::REGULAR, canvas::TextAlign::Centre, PRIMARY);
  }
}

void paint_body(cairo_t* cr, const SetupWindowState& state, float s) {
  const float M = 24 * s, X = PAGE_WIDTH * s - 2 * M;
  const Language lang = state.language;
  const std::string folder = canvas::path_text(state.install_folder);
  const bool install = state.mode == SetupMode::Install;
  switch (state.page) {
    case SetupPage::Ask:
      if (install) {
        canvas::draw_text(cr, setup_text(SetupText::FolderLabel, lang), M, 106 * s, 12 * s, canvas::REGULAR,
                          canvas::TextAlign::Left, SECONDARY);
        // The field leaves 120 of the content width for the Change button and a 10 gap. At scale 1
        // the field spans 24–416 and the button 426–536.
        canvas::fill_rect(cr, M, 126 * s, X - 120 * s, 32 * s, FIELD);
        // Elided to 20 less than the field, so the text keeps a 10 margin on each side.
        canvas::draw_text(cr, elide_front(cr, folder, 14 * s, X - 140 * s), M + 10 * s,
                          126 * s + (32 * s - 1.35f * 14 * s) / 2, 14 * s, canvas::REGULAR, canvas::TextAlign::Left,
                          PRIMARY);
        draw_checkbox(cr, state, s, SWITCH_DESKTOP, state.desktop_shortcut, setup_text(SetupText::DesktopCheckbox, lang));
        draw_block(cr, install_note_text(state), M, 212 * s, 12 * s, canvas::REGULAR, X, 2, SECONDARY);
      } else {
        // A question cut short loses its question mark: a smaller size rather than an ellipsis.
        const std::string question = uninstall_question_text(lang);
        float size = 15 * s;
        while (size > 12 * s && canvas::measure_text(cr, question, size, canvas::BOLD) > X) size -= 0.5f * s;
        draw_block(cr, question, M, 110 * s + (15 * s - size) / 2, size, canvas::BOLD, X, 1, PRIMARY);
        draw_block(cr, elide_front(cr, folder, 12 * s, X), M, 134 * s, 12 * s, canvas::REGULAR, X, 1, SECONDARY);
        draw_checkbox(cr, state, s, SWITCH_REMOVE_SETTINGS, state.remove_settings,
                      setup_text(SetupText::RemoveSettingsCheckbox, lang));
        draw_block(cr, setup_text(SetupText::UninstallNote, lang), M, 204 * s, 12 * s, canvas::REGULAR, X, 2, SECONDARY);
      }
      break;
    case SetupPage::Done:
      if (install) {
        draw_block(cr, setup_text(SetupText::InstallDone, lang), M, 116 * s, 16 * s, canvas::BOLD, X, 1, SUCCESS);
        draw_block(cr, elide_front(cr, folder, 12 * s, X), M, 146 * s, 12 * s, canvas::REGULAR, X, 1, SECONDARY);
        draw_block(cr, menu_note_text(lang), M, 186 * s, 14 * s, canvas::REGULAR, X, 2, PRIMARY);
      } else {
        draw_block(cr, uninstall_done_text(lang), M, 116 * s, 16 * s, canvas::BOLD, X, 1, SUCCESS);
      }
      break;
    case SetupPage::Failed:
      draw_block(cr, setup_text(install ? SetupText::InstallFailed : SetupText::UninstallFailed, lang), M, 116 * s,
                 16 * s, canvas::BOLD, X, 1, FAILURE);
      draw_block(cr, state.error, M, 148 * s, 12 * s, canvas::REGULAR, X, 6, PRIMARY);
      break;
  }
}

}  // namespace

void draw_checkbox(cairo_t* cr, const SetupWindowState& state, float s, uint8_t action, bool checked,
                   std::string_view label) {
  // Looks the row up in the same areas clicks use, so the box sits where it toggles.
  const auto areas = layout_areas(state, s);
  const auto area = std::find_if(areas.begin(), areas.end(), [&](const LayoutArea& a) { return a.action == action; });
  if (area == areas.end()) return;
  // An 18 box centred in the 24-high row, 3 above and below at scale 1. The checked mark is 10
  // square, inset 4 on each side, and the label starts 10 right of the box.
  const float box = 18 * s, top = area->y + (area->height - box) / 2;
  canvas::fill_rect(cr, area->x, top, box, box, FIELD);
  if (checked) canvas::fill_rect(cr, area->x + 4 * s, top + 4 * s, 10 * s, 10 * s, MARK);
  const float size = 14 * s;
  canvas::draw_text(cr, label, area->x + 28 * s, area->y + (area->height - 1.35f * size) / 2, size, canvas::REGULAR,
                    canvas::TextAlign::Left, PRIMARY);
}

std::string elide_front(std::string_view text, float max_width, const canvas::MeasureFn& measure) {
  std::string current(text);
  for (;;) {
    size_t count = 0;
    // Counts code points, not bytes, so a multibyte character counts once.
    for (size_t pos = 0; pos < current.size(); ++count) sys::next_code_point(current, pos);
    if (count < 5 || measure(current) <= max_width) return current;
    size_t cut = 0;
    sys::next_code_point(current, cut);
    sys::next_code_point(current, cut);
    // Dropping two code points and adding the one-code-point ellipsis shortens the text by one per
    // pass. "abcdefgh" goes to "…cdefgh", then "…defgh", stopping at four code points, "…fgh", at
    // the latest.
    current = "…" + current.substr(cut);
  }
}

std::string elide_front(cairo_t* cr, std::string_view text, float size, float max_width) {
  // Measures in the regular style at the given size, the style every elided path is drawn in.
  return elide_front(text, max_width,
                     [&](std::string_view t) { return canvas::measure_text(cr, t, size, canvas::REGULAR); });
}

void paint_page(cairo_t* cr, const SetupWindowState& state, float s) {
  // The caller's context state is restored after the page.
  cairo_save(cr);
  canvas::fill_rect(cr, 0, 0, PAGE_WIDTH * s, PAGE_HEIGHT * s, PAGE);
  canvas::fill_rect(cr, 0, 0, PAGE_WIDTH * s, 96 * s, HEADER);
  draw_logo(cr, s);
  canvas::draw_text(cr, PRODUCT_NAME, 92 * s, 22 * s, 22 * s, canvas::BOLD, canvas::TextAlign::Left, PRIMARY);
  canvas::draw_text(cr, subtitle_text(state), 92 * s, 54 * s, 14 * s, canvas::REGULAR, canvas::TextAlign::Left,
                    SECONDARY);
  paint_body(cr, state, s);
  // Buttons come last so they are drawn over the body.
  draw_buttons(cr, state, s);
  cairo_restore(cr);
}

std::expected<void, std::string> render_page(const SetupWindowState& state, const std::filesystem::path& png) {
  auto bitmap = canvas::create_bitmap(static_cast<uint32_t>(PAGE_WIDTH), static_cast<uint32_t>(PAGE_HEIGHT));
  if (!bitmap) return std::unexpected(bitmap.error());
  {
    // The context is scoped so it has ended before the bitmap is saved.
    canvas::Context cr = canvas::create_context(*bitmap);
    paint_page(cr.get(), state, 1.0f);
  }
  return canvas::save_png(*bitmap, png);
}

}  // namespace setup
