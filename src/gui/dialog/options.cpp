// The engine-options dialog's editing rules.
#include <algorithm>
#include <cmath>
#include <limits>

#include "gui/dialog/dialog.h"
#include "sys/number.h"
#include "sys/text.h"

namespace dialog {

namespace {

using Spin = engine::EngineOptionKind::Spin;
constexpr int64_t I64_MAX = std::numeric_limits<int64_t>::max();
constexpr int64_t I64_MIN = std::numeric_limits<int64_t>::min();

// A range whose maximum lies below its minimum bounds nothing.
int64_t clamp_to(const Spin& spin, int64_t value) {
  // std::clamp needs min not above max, so an inverted range returns the value as it is instead of
  // clamping.
  return spin.min <= spin.max ? std::clamp(value, spin.min, spin.max) : value;
}

int64_t committed_value(const Spin& spin, std::string_view text) {
  // The text is trimmed and read, replaced by the default when it does not read, then clamped, so
  // the default is clamped too. With a range of 1 to 1024, " 1500 " becomes 1024 and "abc" becomes
  // the clamped default.
  return clamp_to(spin, sys::parse_i64(sys::trim(text)).value_or(spin.default_value));
}

// Counts code points rather than bytes, stepping with next_code_point, so the MAX_FIELD_CHARS cap
// applies to characters.
size_t character_count(std::string_view text) {
  size_t count = 0;
  for (size_t pos = 0; pos < text.size(); ++count) sys::next_code_point(text, pos);
  return count;
}

// C0 controls below space, DEL, and the C1 range up to 159.
bool is_control(char32_t c) { return c < 32 || (c >= 127 && c <= 159); }

// Walks forward to the start of the last code point, so a multi-byte character is removed whole;
// empty text stays empty.
void remove_last_character(std::string& text) {
  size_t last = 0;
  for (size_t pos = 0; pos < text.size();) {
    last = pos;
    sys::next_code_point(text, pos);
  }
  text.erase(last);
}

}  // namespace

float box_height(float client_height, float scale) {
  // The smaller of the full box and the client height less the margin, never negative. At scale 1
  // in a 780-high area this is min(580, 748) = 580; at scale 2 in a 500-high area it is min(1160,
  // 436) = 436.
  return std::max(std::min(BOX_HEIGHT * scale, client_height - BOX_MARGIN * scale), 0.0f);
}

// The reserved room comes off first, then the title and footer, then whole rows are counted by
// floor. A 580 box at scale 1 leaves 476 for the list, and 476 / 38 = 12.5 gives 12 rows; with a
// 40-pixel message reserved, 436 / 38 gives 11.
size_t rows_in_box(float box_height, float scale, float reserved) {
  const float box = std::max(box_height - reserved * scale, 0.0f);
  const float list = std::max(box - (TITLE_HEIGHT + FOOTER_HEIGHT) * scale, 0.0f);
  return static_cast<size_t>(std::floor(list / (ROW_PITCH * scale)));
}

size_t rows_shown(const ClientArea& area, bool message) {
  return rows_in_box(box_height(area.height, area.scale), area.scale, message ? MESSAGE_HEIGHT : 0);
}

// With 20 rows and 12 shown the last position is 8, so scroll 5 moved by +10 gives 8 and moved by
// -10 gives 0. Negating INT64_MIN would overflow, so its distance is written as 2^63. A forward
// move saturates at the size_t maximum before the clamp.
size_t scrolled(size_t scroll, int64_t count, size_t rows, size_t shown) {
  shown = std::max<size_t>(shown, 1);
  const size_t last = rows > shown ? rows - shown : 0;
  size_t next;
  if (count < 0) {
    const uint64_t back = count == I64_MIN ? uint64_t{1} << 63 : static_cast<uint64_t>(-count);
    next = scroll > back ? scroll - back : 0;
  } else {
    const uint64_t forward = static_cast<uint64_t>(count);
    next = scroll > std::numeric_limits<size_t>::max() - forward ? std::numeric_limits<size_t>::max() : scroll + forward;
  }
  return std::min(next, last);
}

// The pointer aims into the probe's variant, so it stays usable only until the probe's value is
// replaced.
std::vector<OptionField>* option_fields(EngineOptions& options) {
  auto* fields = std::get_if<OptionsProbe::Fields>(&options.probe.value);
  return fields ? &fields->fields : nullptr;
}

const std::vector<OptionField>* option_fields(const EngineOptions& options) {
  const auto* fields = std::get_if<OptionsProbe::Fields>(&options.probe.value);
  return fields ? &fields->fields : nullptr;
}

bool is_spin(const OptionField& field) { return std::holds_alternative<Spin>(field.kind.value); }

bool is_editable(const OptionField& field) {
  return is_spin(field) || std::holds_alternative<engine::EngineOptionKind::String>(field.kind.value);
}

std::string default_text(const OptionField& field) { return engine::option_value_text(field.kind).value_or(""); }

// Only spin fields are rewritten; string, check and combo text stays as typed. With a range of 0
// to 10, "  -7 " becomes "0".
void commit_field(OptionField& field) {
  const auto* spin = std::get_if<Spin>(&field.kind.value);
  if (spin) field.value = std::to_string(committed_value(*spin, field.value));
}

void press_field(OptionField& field) {
  if (std::holds_alternative<engine::EngineOptionKind::Check>(field.kind.value)) {
    field.value = field.value == "true" ? "false" : "true";
    return;
  }
  const auto* combo = std::get_if<engine::EngineOptionKind::Combo>(&field.kind.value);
  if (!combo || combo->vars.empty()) return;
  const auto current = std::ranges::find(combo->vars, field.value);
  // A value outside the list counts as index 0, so the press moves it to the second choice: with
  // choices a, b and c, c becomes a and an unknown value becomes b. An empty list leaves the field
  // alone.
  const size_t index = current == combo->vars.end() ? 0 : static_cast<size_t>(current - combo->vars.begin());
  field.value = combo->vars[(index + 1) % combo->vars.size()];
}

void step_field(OptionField& field, bool up) {
  const auto* spin = std::get_if<Spin>(&field.kind.value);
  if (!spin) return;
  // The current text is read through committed_value, so uncommitted typing counts. A span too
  // wide for int64 saturates to the maximum. In a range of 0 to 65536, 16 steps to 32 or 8, 0
  // steps up to 1, and 1 steps down to 0. At or above 2^62, doubling goes straight to the maximum
  // before the clamp.
  const int64_t value = committed_value(*spin, field.value);
  int64_t range = 0;
  if (__builtin_sub_overflow(spin->max, spin->min, &range)) range = I64_MAX;
  int64_t next;
  if (range < 1001 || value < 1) {
    next = up ? (value == I64_MAX ? value : value + 1) : (value == I64_MIN ? value : value - 1);
  } else if (up) {
    next = value >= (int64_t{1} << 62) ? I64_MAX : value * 2;
  } else {
    next = value / 2;
  }
  field.value = std::to_string(clamp_to(*spin, next));
}

std::vector<OptionField>* begin_options_action(EngineOptions& options) {
  auto* fields = option_fields(options);
  if (!fields) return nullptr;
  // An edited index past the end of the list is dropped without committing anything.
  if (options.edited && *options.edited < fields->size()) commit_field((*fields)[*options.edited]);
  options.edited.reset();
  return fields;
}

void reset_to_defaults(std::vector<OptionField>& fields) {
  for (OptionField& field : fields) field.value = default_text(field);
}

std::vector<std::pair<std::string, std::string>> changed_values(std::vector<OptionField>& fields) {
  std::vector<std::pair<std::string, std::string>> changed;
  for (OptionField& field : fields) {
    // Mutates the fields: each spin text is rewritten by the commit before it is compared with the
    // default text.
    commit_field(field);
    if (field.value != default_text(field)) changed.emplace_back(field.name, field.value);
  }
  return changed;
}

void type_character(EngineOptions& options, char32_t c) {
  auto* fields = option_fields(options);
  // Checks run in this order: a valid edited index, the code point range, Backspace, the commit
  // keys, the length cap, then the kind. Backspace therefore still works on a full field, while
  // check and combo fields ignore both typing and Backspace.
  if (!fields || !options.edited || *options.edited >= fields->size()) return;
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return;
  OptionField& field = (*fields)[*options.edited];
  if (c == '\b') {
    if (is_editable(field) && !field.value.empty()) remove_last_character(field.value);
    return;
  }
  if (c == '\t' || c == '\n' || c == '\r') {
    commit_field(field);
    options.edited.reset();
    return;
  }
  // At 260 code points further typing is ignored.
  if (character_count(field.value) >= MAX_FIELD_CHARS) return;
  if (is_spin(field)) {
    // Digits only, with a minus sign accepted only as the first character.
    if ((c >= '0' && c <= '9') || (c == '-' && field.value.empty())) field.value.push_back(static_cast<char>(c));
  } else if (is_editable(field) && !is_control(c)) {
    sys::append_utf8(field.value, c);
  }
}

void paste_text(EngineOptions& options, std::string_view text) {
  for (size_t pos = 0; pos < text.size();) {
    const char32_t c = sys::next_code_point(text, pos);
    // Tab and line breaks are filtered out here before type_character sees them, so a pasted
    // newline cannot commit the field and end the edit partway through the paste.
    if (!is_control(c)) type_character(options, c);
  }
}

}  // namespace dialog
