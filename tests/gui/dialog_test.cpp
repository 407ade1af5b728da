// The engine-options dialog's editing rules: pressing, stepping, typing, committing, defaults.
#include <gtest/gtest.h>

#include <limits>

#include "gui/dialog/dialog.h"

namespace {

using dialog::OptionField;
using Kind = engine::EngineOptionKind;

// Builds a field named "Spin" with its default, bounds and current text. `changed_values` compares
// that text against the default.
OptionField spin(int64_t def, int64_t min, int64_t max, std::string value) {
  return {"Spin", {Kind::Spin{def, min, max}}, std::move(value)};
}
OptionField combo(std::vector<std::string> vars, std::string value) {
  // A combo's default is its first variant, or "" when there are none.
  return {"Combo", {Kind::Combo{vars.empty() ? "" : vars[0], vars}}, std::move(value)};
}
OptionField check(std::string value) { return {"Check", {Kind::Check{false}}, std::move(value)}; }
// The string default "book.bin" lets a test give a value equal to the default.
OptionField text(std::string value) { return {"Text", {Kind::String{"book.bin"}}, std::move(value)}; }

// The probe has already delivered its fields. `edited` names the field being typed into.
dialog::EngineOptions editing(std::vector<OptionField> fields, size_t edited) {
  dialog::EngineOptions d;
  d.probe.value = dialog::OptionsProbe::Fields{std::move(fields)};
  d.edited = edited;
  return d;
}

// Dereferences the fields without a check. Use it only on dialogs built by `editing`.
const std::string& value_of(const dialog::EngineOptions& d, size_t i) { return (*dialog::option_fields(d))[i].value; }

// Pressing a combo steps to the next variant and wraps from the last back to the first. An unknown
// value counts as index 0, so "X" becomes "B". An empty list leaves the value alone. A check
// toggles, spin and string fields are unchanged.
TEST(OptionEditing, PressCyclesCombosAndTogglesChecks) {
  struct Row {
    OptionField field;
    const char* after;
  } rows[] = {
      {combo({"A", "B", "C"}, "C"), "A"},
      {combo({"A", "B", "C"}, "X"), "B"},  // an unknown value counts as the first
      {combo({"A"}, "A"), "A"},
      {combo({}, "Q"), "Q"},
      {check("true"), "false"},
      {check("false"), "true"},
      {check("TRUE"), "true"},  // only the exact word counts as on
      {spin(5, 0, 10, "7"), "7"},
      {text("x"), "x"},
  };
  for (Row& r : rows) {
    dialog::press_field(r.field);
    EXPECT_EQ(r.field.value, r.after) << r.field.name;
  }
}

// Spin text is trimmed and may carry a plus sign, then clamped: "-5" in 0..1024 gives "0".
// Unreadable text ("", "-", "12a") or text beyond int64 falls back to the default. The int64
// minimum reads as it is.
TEST(OptionEditing, CommitReadsClampsAndDefaultsSpinText) {
  constexpr int64_t MAX = std::numeric_limits<int64_t>::max();
  struct Row {
    const char* text;
    int64_t def, min, max;
    const char* after;
  } rows[] = {
      {"", 16, 1, 1024, "16"},     {"+7", 16, 1, 1024, "7"},         {" 7 ", 16, 1, 1024, "7"},
      {"-", 16, 1, 1024, "16"},    {"12a", 16, 1, 1024, "16"},       {"-5", 16, 0, 1024, "0"},
      {"99999", 16, 1, 1024, "1024"}, {"99999999999999999999", 3, 0, MAX, "3"},
      {"-9223372036854775808", 0, std::numeric_limits<int64_t>::min(), MAX, "-9223372036854775808"},
      {"50", 5, 10, 0, "50"},      // a maximum below the minimum bounds nothing
  };
  for (const Row& r : rows) {
    OptionField f = spin(r.def, r.min, r.max, r.text);
    dialog::commit_field(f);
    EXPECT_EQ(f.value, r.after) << '"' << r.text << '"';
  }
  // String fields commit exactly as typed, spaces included.
  OptionField s = text(" as typed ");
  dialog::commit_field(s);
  EXPECT_EQ(s.value, " as typed ");
}

// A span of 1000 (1..1001) steps by one, while 1001 (1..1002) doubles and halves. Values below 1
// step by one on every range. Results clamp: 32769 doubled is 65538, cut to 65536. 3 halved is 1.
// 2^62 doubled would overflow and saturates at the int64 maximum.
TEST(OptionEditing, StepByOneOnSmallRangesHalveAndDoubleOnWideOnes) {
  constexpr int64_t MAX = std::numeric_limits<int64_t>::max();
  constexpr int64_t MIN = std::numeric_limits<int64_t>::min();
  struct Row {
    int64_t min, max;
    const char* value;
    bool up;
    const char* after;
  } rows[] = {
      {1, 65536, "64", true, "128"},      {1, 65536, "64", false, "32"},  {1, 65536, "1", false, "1"},
      {1, 65536, "32769", true, "65536"}, {1, 65536, "3", false, "1"},    {1, 256, "64", true, "65"},
      {1, 256, "256", true, "256"},       {1, 1001, "100", true, "101"},  {1, 1002, "100", true, "200"},
      {-100, 100000, "0", true, "1"},     {-100, 100000, "-50", false, "-51"},  // below 1 steps by one
      {-100, 100000, "junk", true, "1"},  // unreadable: the default (0) first
      {MIN, MAX, "4611686018427387904", true, "9223372036854775807"},
      {MIN, MAX, "9223372036854775807", true, "9223372036854775807"},
      {MIN, MAX, "-9223372036854775808", false, "-9223372036854775808"},
  };
  for (const Row& r : rows) {
    OptionField f = spin(0, r.min, r.max, r.value);
    dialog::step_field(f, r.up);
    EXPECT_EQ(f.value, r.after) << r.min << ".." << r.max << " " << r.value << (r.up ? " up" : " down");
  }
}

// A spin field accepts digits and one leading minus. '\r' commits the field and clears `edited`,
// after which typing changes nothing.
TEST(OptionEditing, TypingFollowsTheFieldKind) {
  auto d = editing({spin(16, 0, 1024, ""), text("")}, 0);
  for (char32_t c : U"-5a-") dialog::type_character(d, c);
  EXPECT_EQ(value_of(d, 0), "-5");  // letters and a second sign are refused
  dialog::type_character(d, '\r');   // commits: -5 clamps to 0
  EXPECT_EQ(value_of(d, 0), "0");
  EXPECT_FALSE(d.edited);
  dialog::type_character(d, '7');  // no edited field: nothing
  EXPECT_EQ(value_of(d, 0), "0");

  d.edited = 1;
  // U+0085 is a control character too. 'é' takes two bytes, yet one backspace removes it whole. A
  // backspace on an empty field does nothing.
  for (char32_t c : U"é\x01\x85x\xD800") dialog::type_character(d, c);
  EXPECT_EQ(value_of(d, 1), "éx");  // control characters and surrogate halves are refused
  dialog::type_character(d, '\b');
  dialog::type_character(d, '\b');
  EXPECT_EQ(value_of(d, 1), "");
  dialog::type_character(d, '\b');
  EXPECT_EQ(value_of(d, 1), "");
  dialog::paste_text(d, "one\ntwo\t🙂");
  // The tab is dropped along with the newline.
  EXPECT_EQ(value_of(d, 1), "onetwo🙂");  // pasting drops the line breaks and keeps wide characters
  EXPECT_EQ(d.edited, 1u);

  d.edited = 7;  // outside the list: nothing happens
  dialog::type_character(d, 'z');
  EXPECT_EQ(value_of(d, 1), "onetwo🙂");
}

// The limit counts characters, not bytes. 'ş' is two UTF-8 bytes, so after 300 presses the text
// holds MAX_FIELD_CHARS characters and twice as many bytes.
TEST(OptionEditing, AFieldHoldsAtMost260Characters) {
  auto d = editing({text("")}, 0);
  for (int i = 0; i < 300; ++i) dialog::type_character(d, U'ş');
  EXPECT_EQ(value_of(d, 0).size(), 2 * dialog::MAX_FIELD_CHARS);
}

TEST(OptionEditing, ChangedValuesCommitAndKeepOnlyDifferences) {
  std::vector<OptionField> fields = {spin(16, 1, 1024, " 16"), spin(16, 1, 1024, "64"), check("false"),
                                     combo({"A", "B"}, "B"), text("book.bin"),
                                     {"Odd", {Kind::Button{}}, ""}};
  // " 16" commits to the default 16 and is not listed. The check, the string equal to its default
  // and the button field are left out too.
  const auto changed = dialog::changed_values(fields);
  using Pair = std::pair<std::string, std::string>;
  EXPECT_EQ(changed, (std::vector<Pair>{{"Spin", "64"}, {"Combo", "B"}}));
  // Resetting restores each default, which trims " 16" and returns the combo to "A".
  dialog::reset_to_defaults(fields);
  EXPECT_TRUE(dialog::changed_values(fields).empty());
  EXPECT_EQ(fields[0].value, "16");
  EXPECT_EQ(fields[3].value, "A");
}

// With fields present, `begin_options_action` first commits the edited field (5000 clamps to 1024)
// and clears `edited`.
TEST(OptionEditing, ActionsCommitTheEditFirstOnlyWhenFieldsArrived) {
  auto d = editing({spin(16, 1, 1024, "5000")}, 0);
  auto* fields = dialog::begin_options_action(d);
  ASSERT_TRUE(fields);
  EXPECT_EQ((*fields)[0].value, "1024");
  EXPECT_FALSE(d.edited);

  dialog::EngineOptions waiting;
  waiting.edited = 0;
  // A dialog whose probe has no fields yields nullptr and leaves `edited` as it was.
  EXPECT_EQ(dialog::begin_options_action(waiting), nullptr);
  EXPECT_EQ(waiting.edited, 0u);
}

// `scrolled` adds `count` and clamps to 0..rows−shown, or to 0 when rows ≤ shown. The int64
// extremes saturate without overflow. A scroll past the end (9 of 16 with 12 shown) is pulled back
// to 4 even with count 0. With 0 shown the limit is rows−1: 15 of 16.
TEST(Scrolling, SaturatesAtBothEnds) {
  constexpr int64_t MIN = std::numeric_limits<int64_t>::min();
  struct Row {
    size_t scroll;
    int64_t count;
    size_t rows;
    size_t shown;
    size_t after;
  } rows[] = {{1, -3, 10, 6, 0},  {3, 3, 10, 6, 4},  {0, 127, 20, 6, 14}, {5, -128, 20, 6, 0},
              {0, 8, 4, 6, 0},    {2, MIN, 9, 6, 0}, {2, std::numeric_limits<int64_t>::max(), 9, 6, 3},
              {0, 127, 16, 12, 4}, {0, 127, 16, 5, 11}, {9, 0, 16, 12, 4}, {0, 127, 16, 0, 15}};
  for (const Row& r : rows)
    EXPECT_EQ(dialog::scrolled(r.scroll, r.count, r.rows, r.shown), r.after) << r.scroll << " " << r.count;
}

// The rows a list draws: twelve in the default window, eleven with a message under them, six and
// five at the smallest window, the same at twice the scale.
TEST(Scrolling, RowsShownFollowTheWindowAndTheMessage) {
  // 1040×800 at scale 2 is 520×400 in logical units, so it shows the same 6 rows. A 100×100 window
  // shows none.
  struct Row {
    dialog::ClientArea area;
    bool message;
    size_t shown;
  } rows[] = {{{1120, 780, 1}, false, 12}, {{1120, 780, 1}, true, 11}, {{520, 400, 1}, false, 6},
              {{520, 400, 1}, true, 5},    {{1040, 800, 2}, false, 6}, {{100, 100, 1}, false, 0}};
  for (const Row& r : rows)
    EXPECT_EQ(dialog::rows_shown(r.area, r.message), r.shown) << r.area.width << "x" << r.area.height << " " << r.message;
}

}  // namespace
