#pragma once
// The one modal dialog the window may show, what each kind carries, and the editing rules of the
// engine-options dialog (values are kept as text and read only when a field is committed).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "engine/option.h"
#include "gui/settings/settings.h"
#include "pgn/pgn.h"

namespace dialog {

// One editable engine option; the value is always text ("true"/"false", decimal, the choice).
struct OptionField {
  std::string name;
  engine::EngineOptionKind kind;
  std::string value;
};

struct OptionsProbe {
  struct Waiting {};
  struct Fields {
    std::vector<OptionField> fields;
  };
  struct Failed {
    std::string text;
  };
  std::variant<Waiting, Fields, Failed> value;
};

struct Engines {
  size_t scroll = 0;  // the first row shown
};
struct Settings {};
struct Shortcuts {};
struct Update {};
// The match dialog's rows: the two engines, time control, rounds, games at once, SPRT bounds,
// opening book and adjudication.
inline constexpr size_t MATCH_FIELD_COUNT = 8;
struct MatchSetup {
  settings::MatchSettings settings;
  size_t scroll = 0;  // the first row shown: a small window shows only some of the eight
};
struct GameChooser {
  std::vector<pgn::PgnGame> games;
  size_t scroll = 0;  // the first row shown
};
struct EngineOptions {
  std::optional<size_t> edited;  // the field typing goes to
  OptionsProbe probe;
  size_t engine = 0;
  size_t scroll = 0;
  size_t list_scroll = 0;  // the engines list's, to come back to as it was
};

using Dialog = std::variant<Engines, Settings, Shortcuts, Update, MatchSetup, GameChooser, EngineOptions>;

// A typed field holds at most this many characters.
inline constexpr size_t MAX_FIELD_CHARS = 260;

// The client area the window lays its dialogs out in: device pixels and the scale.
struct ClientArea {
  float width = 1120;
  float height = 780;
  float scale = 1;
};

// Logical pixels of a dialog box: at most BOX_HEIGHT high and BOX_MARGIN less than the client
// area; its title and footer, the pitch of a list's rows, and the room a message (a failed "Add
// engine") takes above the footer.
inline constexpr float BOX_HEIGHT = 580;
inline constexpr float BOX_MARGIN = 32;
inline constexpr float TITLE_HEIGHT = 48;
inline constexpr float FOOTER_HEIGHT = 56;
inline constexpr float ROW_PITCH = 38;
inline constexpr float MESSAGE_HEIGHT = 40;

// The box's height (device pixels) in a client area this high.
float box_height(float client_height, float scale);
// The rows a box this high shows, `reserved` logical pixels above its footer kept free.
size_t rows_in_box(float box_height, float scale, float reserved = 0);
// The rows a list shows in the client area, with or without a message under it.
size_t rows_shown(const ClientArea& area, bool message);

// The scroll position moved by `count` rows over a list of `rows` of which `shown` are drawn at
// a time, kept within [0, max(rows - shown, 0)] without wrapping: the last position still fills
// every row drawn. A list too low to show one row scrolls as if it showed one.
size_t scrolled(size_t scroll, int64_t count, size_t rows, size_t shown);

// The fields of an options dialog whose probe answered; none while waiting or after a failure.
std::vector<OptionField>* option_fields(EngineOptions& options);
const std::vector<OptionField>* option_fields(const EngineOptions& options);

bool is_spin(const OptionField& field);
// Spin and string fields take typed text.
bool is_editable(const OptionField& field);

// The field's default as text; the empty text for a kind without one.
std::string default_text(const OptionField& field);

// Spin fields only: the text without surrounding white space read as a signed 64-bit decimal
// (optional sign), the default when it does not read, clamped to the range, written back.
void commit_field(OptionField& field);

// Check: "true" becomes "false", anything else "true". Combo: the next allowed text, wrapping;
// a value not among them counts as the first. Other kinds: nothing.
void press_field(OptionField& field);

// Spin only: small ranges and values below 1 step by one, wide ranges halve and double.
void step_field(OptionField& field, bool up);

// What the options dialog's actions do first: an edited field inside the list is committed, and
// the edit ends in every case. The fields, or none when they have not arrived.
std::vector<OptionField>* begin_options_action(EngineOptions& options);

// Every field back to its default text.
void reset_to_defaults(std::vector<OptionField>& fields);

// Every field committed, then (name, value) for each value that differs from its default text.
std::vector<std::pair<std::string, std::string>> changed_values(std::vector<OptionField>& fields);

// One typed character into the edited field: Backspace removes the last character, Tab, line
// feed and carriage return commit and end the edit, other characters are appended as the field's
// kind allows. Surrogate halves and values beyond Unicode are ignored. Nothing happens without an
// edited field.
void type_character(EngineOptions& options, char32_t c);

// Pasted text typed character by character, control characters left out.
void paste_text(EngineOptions& options, std::string_view text);

}  // namespace dialog
