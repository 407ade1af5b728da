#include <pango/pangocairo.h>

#include <memory>

#include "gui/canvas/canvas.h"
#include "sys/text.h"

namespace canvas {

namespace {

struct LayoutDeleter {
  void operator()(PangoLayout* layout) const { g_object_unref(layout); }
};
using Layout = std::unique_ptr<PangoLayout, LayoutDeleter>;

// Pango refuses invalid UTF-8 and embedded NULs; such text comes from outside (engine names,
// file names), so it is drawn with replacement characters instead.
std::string drawable_text(std::string_view text) {
  std::string out = sys::is_valid_utf8(text) ? std::string(text) : sys::decode_utf8_lossy(text);
  if (out.find('\0') == std::string::npos) return out;
  std::string clean;
  for (char c : out) {
    if (c == '\0') sys::append_utf8(clean, sys::REPLACEMENT_CHARACTER);
    else clean.push_back(c);
  }
  return clean;
}

// One layout per call, with font options fixed whatever the target surface says, so a window
// and an off-screen picture measure and draw a text identically and widths scale with size.
Layout make_layout(cairo_t* cr, std::string_view text, float size, FontStyle style) {
  Layout layout(pango_cairo_create_layout(cr));
  PangoContext* context = pango_layout_get_context(layout.get());
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  pango_cairo_context_set_font_options(context, options);
  cairo_font_options_destroy(options);
  pango_context_set_round_glyph_positions(context, FALSE);
  pango_layout_context_changed(layout.get());

  PangoFontDescription* font = pango_font_description_new();
  pango_font_description_set_family_static(font, FONT_FAMILY);
  double pixels = size > 0 ? static_cast<double>(size) : 0.0;
  if (pixels > 1e6) pixels = 1e6;  // keeps the size inside pango's integer units
  pango_font_description_set_absolute_size(font, pixels * PANGO_SCALE);
  pango_font_description_set_weight(font, (style & BOLD) ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_style(font, (style & ITALIC) ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  pango_layout_set_font_description(layout.get(), font);
  pango_font_description_free(font);

  std::string clean = drawable_text(text);
  pango_layout_set_text(layout.get(), clean.data(), static_cast<int>(clean.size()));
  return layout;
}

float layout_width(PangoLayout* layout) {
  PangoRectangle logical;
  pango_layout_get_extents(layout, nullptr, &logical);
  return static_cast<float>(logical.width) / PANGO_SCALE;
}

}  // namespace

void set_color(cairo_t* cr, Argb color) {
  cairo_set_source_rgba(cr, ((color >> 16) & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0,
                        (color & 0xFF) / 255.0, (color >> 24) / 255.0);
}

thread_local TextRecorder* active_recorder = nullptr;

TextRecorder::TextRecorder() : previous_(active_recorder) { active_recorder = this; }
TextRecorder::~TextRecorder() { active_recorder = previous_; }

const DrawnText* TextRecorder::find(std::string_view text) const {
  for (const DrawnText& t : texts_)
    if (t.text == text) return &t;
  return nullptr;
}

const DrawnText* TextRecorder::find_containing(std::string_view part) const {
  for (const DrawnText& t : texts_)
    if (t.text.find(part) != std::string::npos) return &t;
  return nullptr;
}

void draw_text(cairo_t* cr, std::string_view text, float x, float y, float size, FontStyle style,
               TextAlign align, Argb color) {
  Layout layout = make_layout(cr, text, size, style);
  const float given_x = x;
  if (align == TextAlign::Centre) x -= layout_width(layout.get()) / 2;
  else if (align == TextAlign::Right) x -= layout_width(layout.get());
  if (active_recorder) [[unlikely]]
    active_recorder->record(
        {std::string(text), given_x, y, size, style, align, color, x, layout_width(layout.get())});
  cairo_save(cr);
  set_color(cr, color);
  cairo_move_to(cr, x, y);
  pango_cairo_show_layout(cr, layout.get());
  cairo_restore(cr);
}

float measure_text(cairo_t* cr, std::string_view text, float size, FontStyle style) {
  Layout layout = make_layout(cr, text, size, style);
  return layout_width(layout.get());
}

std::vector<std::string> wrap_text(std::string_view text, float max_width, size_t max_lines,
                                   const MeasureFn& measure) {
  std::vector<std::string> lines;
  std::string line;
  for (std::string_view word : sys::split_white_space(text)) {
    if (line.empty()) {
      line = word;  // stands alone even when it is wider than the limit
      continue;
    }
    std::string candidate = line + " " + std::string(word);
    if (measure(candidate) <= max_width) {
      line = std::move(candidate);
      continue;
    }
    lines.push_back(std::move(line));
    line = word;
    if (max_lines != 0 && lines.size() == max_lines) {
      lines.back() += " \u2026";
      return lines;
    }
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

std::vector<std::string> wrap_text(cairo_t* cr, std::string_view text, float size, FontStyle style,
                                   float max_width, size_t max_lines) {
  return wrap_text(text, max_width, max_lines,
                   [&](std::string_view candidate) { return measure_text(cr, candidate, size, style); });
}

}  // namespace canvas

#if defined(__SANITIZE_ADDRESS__)
// fontconfig keeps its font cache for the whole process by design, and GLib/GTK keep what their
// file and folder choosers' worker threads allocated: not leaks of ours.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libglib-2.0.so\nleak:libgio-2.0.so\nleak:libgtk-3.so\nleak:libgdk-3.so\n";
}
// Programs that draw compare their standard error in tests: no suppression summary there.
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
#endif
