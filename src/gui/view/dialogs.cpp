// The open dialog drawn over the screen below: a veil, the box with its title, rows, controls,
// texts and footer buttons, all in the rectangles a click hit-tests against.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "gui/view/dialog_layout.h"
#include "gui/view/draw.h"
#include "gui/view/paint.h"
#include "sys/text.h"
#include "update/version.h"

namespace view {

namespace {

using app::ActionCode;
using app::App;
using canvas::Argb;
using canvas::BOLD;
using canvas::REGULAR;
using canvas::TextAlign;

// Every colour is a canvas::Argb value; VEIL is filled over the whole window by paint_dialog
// before the box, so the screen below stays visible behind the dialog.
constexpr Argb VEIL = 0x96000000;
constexpr Argb BOX = 0xFF2F2C29;
constexpr Argb ROW = 0xFF423E3A;
constexpr Argb CONTROL = 0xFF4A4541;
constexpr Argb FIELD = 0xFF242220;
constexpr Argb CHECKED = 0xFF4E4943;
constexpr Argb TEXT = 0xFFECE8E1;
constexpr Argb MUTED = 0xFF9C968D;
constexpr Argb ACCENT = 0xFFE8C36A;
constexpr Argb ERROR = 0xFFE07A5F;

// Text sizes in logical pixels.
constexpr float TITLE = 16, BODY = 13, SMALL = 12, NAME = 14;

// Everything one dialog's painting needs.
struct Frame {
  // The frame holds references to the App and to a layout that paint_dialog keeps as a local, so a
  // Frame must not be kept past that call.
  cairo_t* cr;
  const App& app;
  const DialogLayout& layout;
  // The scale that every logical size is multiplied by; rectangles from the layout are already
  // scaled and are used as they are.
  float s;

  std::string_view text(texts::UiText id) const { return texts::ui_text(app.language, id); }
  float x() const { return layout.left + 16 * s; }
  // Clamped at zero, so a box narrower than its two 16-pixel margins gives a zero width to the
  // text fitters instead of a negative one.
  float inner_width() const { return std::max(layout.width - 32 * s, 0.0f); }
  float bottom() const { return layout.top + layout.height; }
  float footer_top() const { return bottom() - DIALOG_FOOTER_HEIGHT * s; }
  void draw(std::string_view t, float x, float y, float size, canvas::FontStyle style, Argb color,
            TextAlign align = TextAlign::Left) const {
    // The size is given in logical pixels and scaled here, while x and y are expected in scaled
    // pixels.
    canvas::draw_text(cr, t, x, y, size * s, style, align, color);
  }
  // A text centred in a box as every label is.
  void centred(std::string_view t, const Rect& r, float size, Argb color) const {
    // 1.35 times the scaled size is taken as the line height; for SMALL at scale 1 in a 26-high
    // control, the text top is (26 - 16.2) / 2 = 4.9 below the control's top.
    draw(t, r.x + r.width / 2, r.y + (r.height - size * s * 1.35f) / 2, size, REGULAR, color, TextAlign::Centre);
  }
  // A label cut to end short of the row's control, so a narrow box never overlaps the two.
  void row_label(std::string_view t, const Rect& row, Argb color = TEXT) const {
    // Room runs from the label's start, 4 in from the row, to 8 before the control; for a 400-wide
    // row at x 100 with a 240-wide control, the control starts at 260, so the room is 260 - 8 -
    // 104 = 148.
    const float room = dialog_control(layout, row).x - 8 * s - (row.x + 4 * s);
    if (room <= 0) return;
    draw(one_line(cr, t, BODY * s, REGULAR, room), row.x + 4 * s, row.y + (row.height - 18 * s) / 2, BODY, REGULAR, color);
  }
  // A message in the error colour, up to two lines, just above the footer; a low box brings the
  // rows down to its place: it then starts below the last row, and lines that no longer fit above
  // the footer are left out.
  void message(const std::optional<std::string>& text) const {
    if (!text) return;
    // The default place is 36 above the footer, which leaves room for two 16-pitch lines.
    float y = bottom() - (DIALOG_FOOTER_HEIGHT + 36) * s;
    if (!layout.rows.empty()) y = std::max(y, layout.rows.back().rect.bottom() + 4 * s);
    // draw_lines stops at footer_top, so a message pushed down by the rows loses its second line,
    // or both, rather than covering the buttons.
    draw_lines(cr, *text, x(), y, 16 * s, SMALL * s, REGULAR, inner_width(), 2, footer_top(), ERROR);
  }
  // A linear search that compares actions with same_action; null when the layout has no such
  // control.
  const HitTarget* control(const app::Action& action) const {
    for (const HitTarget& c : layout.controls)
      if (same_action(c.action, action)) return &c;
    return nullptr;
  }
  // "3–8 / 20" below a list that does not show every row, beside the footer buttons; when a narrow
  // box leaves no room there, just above them, or nowhere.
  void list_counter(uint64_t count) const {
    if (layout.rows.size() >= count) return;
    // The first shown row's index is the first item's position: rows 2 to 7 of 20 give first = 2
    // and the text "3–8 / 20".
    const uint64_t first = layout.rows.empty() ? 0 : layout.rows.front().index;
    const std::string counter = fmt::format("{}\u2013{} / {}", first + 1, first + layout.rows.size(), count);
    const float width = canvas::measure_text(cr, counter, SMALL * s, REGULAR);
    // The first footer button's left edge is the limit the counter must stay left of.
    const float buttons = layout.footer.empty() ? bottom() : layout.footer.front().rect.x;
    float y = bottom() - 36 * s;
    // When the counter would reach within 8 of that limit, it moves to just above the footer, and
    // it is dropped if that place would lie over the rows (or over the title when there are none).
    if (x() + width > buttons - 8 * s) {
      y = footer_top() - 16 * s;
      const float rows_end = layout.rows.empty() ? layout.top + DIALOG_TITLE_HEIGHT * s : layout.rows.back().rect.bottom();
      if (y < rows_end) return;
    }
    draw(counter, x(), y, SMALL, REGULAR, MUTED);
  }
};

std::string version_of(const update::UpdateManifest& m) { return update::version_text(m.version); }

void engines_content(const Frame& f) {
  const App& app = f.app;
  // With no engines only this text is drawn; the row loop below then finds no rows.
  if (app.engines.empty()) f.draw(f.text(72), f.x(), f.layout.top + 60 * f.s, BODY, REGULAR, MUTED);
  for (const IndexRect& row : f.layout.rows) {
    // The row's index is the engine's position in app.engines.
    const settings::EngineEntry& e = app.engines[row.index];
    const Rect& r = row.rect;
    fill(f.cr, r, ROW);
    // The bold name is cut to the row width less 200 for the row's buttons and 32 for padding.
    const std::string name = one_line(f.cr, e.name, NAME * f.s, BOLD, std::max(r.width - 200 * f.s - 32 * f.s, 0.0f));
    const float name_x = r.x + 12 * f.s;
    f.draw(name, name_x, r.y + (r.height - 19 * f.s) / 2, NAME, BOLD, TEXT);
    if (e.builtin != settings::BuiltinBuild::None) {
      // An AVX2 build is named literally; any other built-in build takes a localised text.
      const std::string_view build = e.builtin == settings::BuiltinBuild::Avx2 ? "AVX2" : f.text(26);
      // The note starts 10 after the name as it was cut and drawn, so it always follows the
      // visible end of the name.
      const float x = name_x + canvas::measure_text(f.cr, name, NAME * f.s, BOLD) + 10 * f.s;
      // The note stops short of the row's buttons in a narrow box.
      const HitTarget* options = f.control({ActionCode::OpenEngineOptions, 0, 0, row.index});
      const float room = (options ? options->rect.x : r.right()) - 8 * f.s - x;
      if (room > 0)
        f.draw(one_line(f.cr, fmt::format("{} \u00b7 {}", f.text(25), build), SMALL * f.s, REGULAR, room), x,
               r.y + (r.height - 16 * f.s) / 2, SMALL, REGULAR, MUTED);
    }
  }
  // Each control shows one of two texts: one for the options button and another for every other
  // control.
  for (const HitTarget& c : f.layout.controls) {
    fill(f.cr, c.rect, CONTROL);
    f.centred(f.text(c.action.code == ActionCode::OpenEngineOptions ? 66 : 67), c.rect, SMALL, TEXT);
  }
  f.list_counter(app.engines.size());
  f.message(app.status);
}

// The check-for-updates control's text and colour by the update's state.
std::pair<std::string, Argb> update_line(const Frame& f) {
  const App& app = f.app;
  // Without an update source the phase is not looked at, and one fixed muted text is shown.
  if (!app.update_source) return {std::string(f.text(42)), MUTED};
  return std::visit(
      [&](const auto& p) -> std::pair<std::string, Argb> {
        using P = std::decay_t<decltype(p)>;
        // Each phase has its own text and colour; the final branch covers any alternative not
        // named above and uses the error colour.
        if constexpr (std::is_same_v<P, update::UpdatePhase::Idle>) return {std::string(f.text(38)), TEXT};
        else if constexpr (std::is_same_v<P, update::UpdatePhase::Checking>) return {std::string(f.text(39)), MUTED};
        else if constexpr (std::is_same_v<P, update::UpdatePhase::UpToDate>)
          return {fmt::format("{} ({})", f.text(40), update::OWN_VERSION), TEXT};
        else if constexpr (std::is_same_v<P, update::UpdatePhase::Available>)
          return {fmt::format("{}: {}", f.text(41), version_of(p.manifest)), ACCENT};
        else if constexpr (std::is_same_v<P, update::UpdatePhase::Downloading>) return {std::string(f.text(45)), ACCENT};
        else return {std::string(f.text(43)), ERROR};
      },
      app.update_phase.value);
}

void settings_content(const Frame& f) {
  // Row indices 0 to 3 choose these four label texts in order.
  static constexpr texts::UiText LABELS[] = {27, 30, 36, 37};
  const App& app = f.app;
  const float s = f.s;
  for (const IndexRect& row : f.layout.rows) f.row_label(f.text(LABELS[row.index]), row.rect);
  for (const HitTarget& c : f.layout.controls) {
    const Rect& r = c.rect;
    fill(f.cr, r, CONTROL);
    const auto label = [&](std::string_view t, Argb color) {
      f.centred(one_line(f.cr, t, SMALL * s, REGULAR, std::max(r.width - 10 * s, 0.0f)), r, SMALL, color);
    };
    // The default branch covers any control not named here and shows the update line from
    // update_line.
    switch (c.action.code) {
      case ActionCode::ToggleLanguage: label(f.text(28), TEXT); break;
      case ActionCode::NextBoardTheme: {
        // Two square swatches of the theme's light and dark colours sit side by side, inset 5 from
        // the control's top-left corner, each as tall as the control less 10.
        const float side = std::max(r.height - 10 * s, 0.0f);
        const BoardTheme& theme = board_theme(app.board_theme);
        canvas::fill_rect(f.cr, r.x + 5 * s, r.y + 5 * s, side, side, theme.light);
        canvas::fill_rect(f.cr, r.x + 5 * s + side, r.y + 5 * s, side, side, theme.dark);
        // The theme number is masked to 0..3, so one of four texts from 31 onwards is chosen;
        // theme 5, for instance, gives 31 + 1 = 32.
        label(f.text(static_cast<texts::UiText>(31 + (app.board_theme & 3))), TEXT);
        break;
      }
      case ActionCode::ToggleUpdateCheck: label(f.text(app.check_updates ? 75 : 76), TEXT); break;
      default: {
        const auto [t, color] = update_line(f);
        label(t, color);
      }
    }
  }
  // A failed check's text is drawn 10 below the last settings row, in up to three lines that must
  // end above the footer; it is not drawn when there are no rows.
  if (const auto* failed = std::get_if<update::UpdatePhase::Failed>(&f.app.update_phase.value);
      failed && !f.layout.rows.empty()) {
    const float y = f.layout.rows.back().rect.bottom() + 10 * s;
    draw_lines(f.cr, failed->text, f.x(), y, 16 * s, SMALL * s, REGULAR, f.inner_width(), 3, f.footer_top(), ERROR);
  }
}

struct Shortcut {
  std::string_view keys;
  texts::UiText description;
};
// Twenty entries; shortcuts_content divides its height by 20 to fit them all.
constexpr Shortcut SHORTCUTS[] = {
    {"Ctrl+N", 21},  {"Ctrl+O", 82},       {"Ctrl+S", 83}, {"Ctrl+C", 53},
    {"Ctrl+Shift+C", 54}, {"Ctrl+V", 55}, {"Ctrl+Z, Backspace", 22}, {"Ctrl+1, Ctrl+2", 56},
    {"\u2190 \u2192", 57}, {"Home End, \u2191 \u2193", 58}, {"A", 77}, {"F", 59},
    {"M", 98}, {"E", 64}, {"P", 84}, {"L", 27},
    {"F1", 35}, {"F2", 29}, {"Enter", 60}, {"Esc", 61},
};

void shortcuts_content(const Frame& f) {
  const float s = f.s;
  const float first = f.layout.top + 50 * s, limit = f.bottom() - 56 * s;
  // The pitch shares the height between the 20 entries, kept between 13 and 21; with the box at
  // top 0, 500 high and scale 1, this is (444 - 50) / 20 = 19.7, and the text size is min(12,
  // 14.2) = 12.
  const float pitch = std::clamp((limit - first) / 20, 13 * s, 21 * s);
  const float size = std::min(12 * s, 0.72f * pitch);
  // The key column is 170 wide, or 40% of the box when that is less; descriptions start after it.
  const float keys = std::min(170 * s, 0.4f * f.layout.width);
  for (size_t i = 0; i < std::size(SHORTCUTS); ++i) {
    const float y = first + pitch * static_cast<float>(i);
    // Once an entry would end more than 1 below the limit, that entry and all later ones are left
    // out.
    if (y + pitch > limit + 1) break;
    canvas::draw_text(f.cr, SHORTCUTS[i].keys, f.x(), y, size, BOLD, TextAlign::Left, ACCENT);
    std::string_view description = f.text(SHORTCUTS[i].description);
    while (description.ends_with("\u2026")) description.remove_suffix(3);
    canvas::draw_text(f.cr, one_line(f.cr, description, size, REGULAR, std::max(f.inner_width() - keys, 0.0f)),
                      f.x() + keys, y, size, REGULAR, TextAlign::Left, TEXT);
  }
}

// Bytes divided by 1048576 with one decimal: 5242880 bytes gives "5.0 MB".
std::string mebibytes(uint64_t bytes) { return fmt::format("{:.1f} MB", static_cast<double>(bytes) / 1048576.0); }

// The release notes in the reader's language, else in the other one.
std::string_view release_notes(const update::UpdateManifest& m, texts::Language language) {
  const std::string& own = language == texts::Language::English ? m.notes_en : m.notes_tr;
  const std::string& other = language == texts::Language::English ? m.notes_tr : m.notes_en;
  // Notes that are only whitespace count as absent; when both are, the other language's text is
  // still returned.
  return sys::trim(own).empty() ? std::string_view(other) : std::string_view(own);
}

void update_content(const Frame& f) {
  const float s = f.s;
  const float x = f.x(), width = f.inner_width(), bottom = f.bottom() - 60 * s;
  float y = f.layout.top + 52 * s;
  const auto paragraph = [&](std::string_view t, Argb color, size_t lines) {
    draw_paragraph(f.cr, t, x, y, BODY * s, REGULAR, width, lines, bottom, s, color);
  };
  const std::string own = fmt::format("{} ({})", f.text(40), update::OWN_VERSION);
  const update::UpdateManifest* manifest = nullptr;
  const auto& phase = f.app.update_phase.value;
  // A manifest exists only while an update is available or downloading; the branches below key on
  // it.
  if (const auto* a = std::get_if<update::UpdatePhase::Available>(&phase)) manifest = &a->manifest;
  const auto* downloading = std::get_if<update::UpdatePhase::Downloading>(&phase);
  if (downloading) manifest = &downloading->manifest;

  // Checking and failure come first; without a manifest only the own version is shown.
  if (std::holds_alternative<update::UpdatePhase::Checking>(phase)) {
    paragraph(f.text(39), MUTED, 1);
  } else if (const auto* failed = std::get_if<update::UpdatePhase::Failed>(&phase)) {
    paragraph(f.text(49), TEXT, 3);
    y += 8 * s;
    paragraph(failed->text, ERROR, 6);
  } else if (!manifest) {
    paragraph(own, MUTED, 1);
  } else {
    paragraph(fmt::format("{}: {}", f.text(44), update::OWN_VERSION), MUTED, 1);
    y += 8 * s;
    if (downloading) {
      paragraph(fmt::format("{} {} / {}", f.text(45), mebibytes(downloading->done), mebibytes(downloading->total)),
                TEXT, 1);
      // A zero total gives an empty bar instead of dividing by zero, and the share is capped at 1
      // so the bar never runs past the track; 3 MiB of 4 MiB fills 0.75 of the width.
      const double share = downloading->total == 0
                               ? 0.0
                               : std::min(static_cast<double>(downloading->done) / static_cast<double>(downloading->total), 1.0);
      canvas::fill_rect(f.cr, x, y + 4 * s, width, 10 * s, FIELD);
      canvas::fill_rect(f.cr, x, y + 4 * s, static_cast<float>(width * share), 10 * s, ACCENT);
      y += 26 * s;
      paragraph(f.text(50), MUTED, 2);
      y += 8 * s;
    }
    std::string_view notes = release_notes(*manifest, f.app.language);
    // The notes are split at each '\n', with a trailing '\r' removed; a blank line adds an 8 gap,
    // and any other line is wrapped to at most six lines.
    while (!notes.empty()) {
      const size_t end = notes.find('\n');
      std::string_view line = notes.substr(0, end);
      if (line.ends_with('\r')) line.remove_suffix(1);
      if (sys::trim(line).empty()) {
        y += 8 * s;
      } else {
        paragraph(line, TEXT, 6);
      }
      // The last line needs no newline; the loop ends after drawing it.
      if (end == std::string_view::npos) break;
      notes.remove_prefix(end + 1);
    }
  }
}

void match_content(const Frame& f, const dialog::MatchSetup& setup) {
  const float s = f.s;
  // Row labels are texts from 100 onwards, one per field index.
  for (const IndexRect& row : f.layout.rows) f.row_label(f.text(static_cast<texts::UiText>(100 + row.index)), row.rect);
  for (const HitTarget& c : f.layout.controls) {
    fill(f.cr, c.rect, CONTROL);
    std::string value;
    // The book control shows field 6's text; any other control with argument 6 shows a
    // multiplication sign; the rest show the text of the field their argument names.
    if (c.action.code == ActionCode::ChooseBook) {
      value = match_field_text(setup.settings, f.app.engines, f.app.language, 6);
    } else if (c.action.argument == 6) {
      value = "\u00d7";
    } else {
      value = match_field_text(setup.settings, f.app.engines, f.app.language, static_cast<uint64_t>(c.action.argument));
    }
    f.centred(one_line(f.cr, value, SMALL * s, REGULAR, std::max(c.rect.width - 10 * s, 0.0f)), c.rect, SMALL, TEXT);
  }
  f.list_counter(dialog::MATCH_FIELD_COUNT);
  // With no engines, a fixed text takes the place of the app's status message.
  f.message(f.app.engines.empty() ? std::optional<std::string>(std::string(f.text(119))) : f.app.status);
}

std::string tag_or_empty(const pgn::PgnGame& game, std::string_view name) {
  for (const pgn::PgnTag& t : game.tags)
    if (t.name == name) return t.value == "?" ? std::string() : t.value;
  return {};
}

void game_chooser_content(const Frame& f, const dialog::GameChooser& chooser) {
  const float s = f.s;
  for (const IndexRect& row : f.layout.rows) {
    const pgn::PgnGame& game = chooser.games[row.index];
    const Rect& r = row.rect;
    fill(f.cr, r, ROW);
    // The game number shown is the row index plus 1.
    const std::string main = fmt::format("{}. {} \u2013 {}", row.index + 1, tag_or_empty(game, "White"),
                                         tag_or_empty(game, "Black"));
    std::string side(chess::result_text(game.result));
    for (const char* tag : {"Event", "Date"})
      if (std::string value = tag_or_empty(game, tag); !value.empty()) side += "  \u00b7  " + value;
    // The side text gets at most half the inner width and is right-aligned; the main line fills
    // what the side text leaves, less a 12 gap, so a short side text leaves more room for the
    // players.
    const float w = std::max(r.width - 24 * s, 0.0f);
    const std::string side_line = one_line(f.cr, side, SMALL * s, REGULAR, w / 2);
    const float side_width = std::min(canvas::measure_text(f.cr, side_line, SMALL * s, REGULAR), w / 2);
    const float y = r.y + (r.height - 18 * s) / 2;
    f.draw(side_line, r.right() - 12 * s, y, SMALL, REGULAR, MUTED, TextAlign::Right);
    f.draw(one_line(f.cr, main, BODY * s, REGULAR, std::max(w - side_width - 12 * s, 0.0f)), r.x + 12 * s, y, BODY,
           REGULAR, TEXT);
  }
  f.list_counter(chooser.games.size());
}

size_t char_count(std::string_view text) {
  // Counts code points by skipping UTF-8 continuation bytes, those whose top two bits are 10.
  return static_cast<size_t>(std::ranges::count_if(text, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The end of a long value stays visible: characters go from the front while it is too wide.
std::string fit_from_front(cairo_t* cr, std::string text, float size, float max_width) {
  // At least one character is kept, however narrow the box.
  while (char_count(text) >= 2 && canvas::measure_text(cr, text, size, REGULAR) > max_width) {
    size_t cut = 1;
    while (cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) ++cut;
    text.erase(0, cut);
  }
  return text;
}

void options_content(const Frame& f, const dialog::EngineOptions& options) {
  const float s = f.s;
  const float top = f.layout.top + 60 * s;
  // The probe is waiting, failed or holds fields; the first two only show a text.
  if (std::holds_alternative<dialog::OptionsProbe::Waiting>(options.probe.value)) {
    f.draw(f.text(73), f.x(), top, BODY, REGULAR, MUTED);
    return;
  }
  if (const auto* failed = std::get_if<dialog::OptionsProbe::Failed>(&options.probe.value)) {
    draw_lines(f.cr, failed->text, f.x(), top, 18 * s, BODY * s, REGULAR, f.inner_width(), 4, f.footer_top(), ERROR);
    return;
  }
  const auto& fields = std::get<dialog::OptionsProbe::Fields>(options.probe.value).fields;
  if (fields.empty()) f.draw(f.text(74), f.x(), top, BODY, REGULAR, MUTED);
  for (const IndexRect& row : f.layout.rows) {
    const dialog::OptionField& field = fields[row.index];
    // A field shows in the accent colour when its value differs from the default text for its
    // kind, or from an empty text when the kind has none.
    const bool changed = field.value != engine::option_value_text(field.kind).value_or("");
    const float width = std::max(row.rect.width - std::min(240 * s, row.rect.width / 2) - 32 * s, 0.0f);
    f.row_label(one_line(f.cr, field.name, BODY * s, REGULAR, width), row.rect, changed ? ACCENT : TEXT);
  }
  for (const HitTarget& c : f.layout.controls) {
    // A control's payload is the index of its field in fields.
    const dialog::OptionField& field = fields[c.action.payload];
    const auto& kind = field.kind.value;
    const Rect& r = c.rect;
    Argb background = CONTROL;
    std::string value;
    switch (c.action.code) {
      // Argument 0 is the decrement step; any other argument is the increment step.
      case ActionCode::StepOption: value = c.action.argument == 0 ? "\u2212" : "+"; break;
      case ActionCode::EditOption:
        background = FIELD;
        // The field being edited shows a bar as its caret.
        value = options.edited == c.action.payload ? field.value + "|" : field.value;
        break;
      default:
        if (std::holds_alternative<engine::EngineOptionKind::Check>(kind)) {
          // A check option is shown as on only for the exact value "true".
          background = field.value == "true" ? CHECKED : FIELD;
          value = f.text(field.value == "true" ? 75 : 76);
        } else {
          value = fmt::format("\u2039 {} \u203a", field.value);
        }
    }
    fill(f.cr, r, background);
    // A 2-high accent underline marks the field being edited.
    if (c.action.code == ActionCode::EditOption && options.edited == c.action.payload)
      canvas::fill_rect(f.cr, r.x, r.bottom() - 2 * s, r.width, 2 * s, ACCENT);
    // Cutting from the front keeps the value's end and the caret in view while typing.
    f.centred(fit_from_front(f.cr, std::move(value), SMALL * s, std::max(r.width - 12 * s, 0.0f)), r, SMALL, TEXT);
  }
  f.list_counter(fields.size());
}

std::string dialog_title(const Frame& f) {
  const App& app = f.app;
  return std::visit(
      [&](const auto& d) -> std::string {
        using D = std::decay_t<decltype(d)>;
        // Each dialog has its own title; the update title names the new version while one is
        // available or downloading.
        if constexpr (std::is_same_v<D, dialog::Engines>) return std::string(f.text(65));
        else if constexpr (std::is_same_v<D, dialog::Settings>) return std::string(f.text(66));
        else if constexpr (std::is_same_v<D, dialog::Shortcuts>) return std::string(f.text(35));
        else if constexpr (std::is_same_v<D, dialog::Update>) {
          if (const auto* a = std::get_if<update::UpdatePhase::Available>(&app.update_phase.value))
            return fmt::format("{}: {}", f.text(41), version_of(a->manifest));
          if (const auto* d2 = std::get_if<update::UpdatePhase::Downloading>(&app.update_phase.value))
            return fmt::format("{}: {}", f.text(41), version_of(d2->manifest));
          return std::string(f.text(37));
        } else if constexpr (std::is_same_v<D, dialog::MatchSetup>) return std::string(f.text(99));
        else if constexpr (std::is_same_v<D, dialog::GameChooser>) return fmt::format("{} ({})", f.text(90), d.games.size());
        else {
          // The last branch is the engine options dialog; an engine index past the list gives an
          // empty name.
          const std::string name = d.engine < app.engines.size() ? app.engines[d.engine].name : std::string();
          return fmt::format("{} \u2014 {}", name, f.text(66));
        }
      },
      *app.dialog);
}

}  // namespace

// Paints, in this order, the veil, the box, the title, the dialog's own content and the footer
// buttons, so later parts are drawn over earlier ones.
void paint_dialog(cairo_t* cr, const App& app, float width, float height, float s) {
  // The layout is computed afresh for each paint from the same inputs a click uses, so what is
  // drawn matches what a click hits.
  const std::optional<DialogLayout> layout = dialog_layout(app, width, height, s);
  if (!layout) return;
  const Frame f{cr, app, *layout, s};
  canvas::fill_rect(cr, 0, 0, width, height, VEIL);
  fill(cr, layout->box(), BOX);
  // The title sits 14 below the box's top and is cut to one line of the content width.
  f.draw(one_line(cr, dialog_title(f), TITLE * s, BOLD, f.inner_width()), f.x(), layout->top + 14 * s, TITLE, BOLD, TEXT);
  std::visit(
      [&](const auto& d) {
        using D = std::decay_t<decltype(d)>;
        if constexpr (std::is_same_v<D, dialog::Engines>) engines_content(f);
        else if constexpr (std::is_same_v<D, dialog::Settings>) settings_content(f);
        else if constexpr (std::is_same_v<D, dialog::Shortcuts>) shortcuts_content(f);
        else if constexpr (std::is_same_v<D, dialog::Update>) update_content(f);
        else if constexpr (std::is_same_v<D, dialog::MatchSetup>) match_content(f, d);
        else if constexpr (std::is_same_v<D, dialog::GameChooser>) game_chooser_content(f, d);
        else options_content(f, d);
      },
      *app.dialog);
  for (const DialogButton& b : layout->footer) {
    // Footer labels are centred in their buttons at body size.
    fill(cr, b.rect, CONTROL);
    f.centred(f.text(b.label), b.rect, BODY, TEXT);
  }
}

}  // namespace view
