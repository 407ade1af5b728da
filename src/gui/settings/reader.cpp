// Reading settings.json: each value on its own, a bad one taking its default alone.
#include <algorithm>
#include <cmath>

#include "gui/settings/settings.h"

namespace settings {

namespace {

using json::JsonValue;

// A number below 1e9 in size with no fraction.
std::optional<int64_t> whole_number(const JsonValue* v) {
  // Gives a whole number only for a JSON number with no fraction and a size below 1e9, so the cast
  // below cannot overflow: 3.0 gives 3, while 2.5 or 1e9 give none.
  if (!v) return std::nullopt;
  const double* d = v->as_number();
  // NaN and infinity fail the negated comparison, since no comparison with NaN holds and infinity
  // is not below 1e9.
  if (!d || !(std::fabs(*d) < 1e9) || std::trunc(*d) != *d) return std::nullopt;
  return static_cast<int64_t>(*d);
}

// A value of any other type takes the fallback, just as a missing one does.
bool bool_or(const JsonValue* v, bool fallback) {
  const bool* b = v ? v->as_bool() : nullptr;
  return b ? *b : fallback;
}

const std::string* text_of(const JsonValue* v) { return v ? v->as_string() : nullptr; }

// Missing, non-numeric, zero, negative or NaN values give 0; others are cut to a whole number and
// capped at 5, so 2.7 gives 2, 0.5 gives 0 and 9 gives 5.
uint64_t read_time_control(const JsonValue* v) {
  const double* d = v ? v->as_number() : nullptr;
  if (!d || !(*d > 0)) return 0;
  return *d >= 5 ? 5 : static_cast<uint64_t>(*d);
}

// The index must fall within the engines already read, which is why read_settings reads the
// engines first; with two engines, 2 or -1 gives none, a person.
std::optional<uint64_t> read_player(const JsonValue* v, size_t engine_count) {
  auto n = whole_number(v);
  if (!n || *n < 0 || static_cast<uint64_t>(*n) >= engine_count) return std::nullopt;
  return static_cast<uint64_t>(*n);
}

// Taken all or nothing: a missing coordinate, a width below 200 or a height below 150 gives the
// default placement, whose maximized of 2 means unknown, while a kept one always gets 0 or 1 and
// so counts as known.
WindowPlacement read_window(const JsonValue* v) {
  const JsonValue* o = v && v->as_object() ? v : nullptr;
  if (!o) return {};
  auto x = whole_number(json::json_get(*o, "x"));
  auto y = whole_number(json::json_get(*o, "y"));
  auto w = whole_number(json::json_get(*o, "width"));
  auto h = whole_number(json::json_get(*o, "height"));
  if (!x || !y || !w || !h || *w < 200 || *h < 150) return {};
  const bool maximized = bool_or(json::json_get(*o, "maximized"), false);
  return {static_cast<int32_t>(*x), static_cast<int32_t>(*y), static_cast<int32_t>(*w), static_cast<int32_t>(*h),
          static_cast<uint8_t>(maximized ? 1 : 0)};
}

// The loop starts at 1 because preset 0 is SPRT off; a short array, non-numbers or a pair matching
// no preset exactly also give 0, while [0, 5] gives 1.
uint64_t read_sprt(const JsonValue* v) {
  const json::JsonArray* a = v ? v->as_array() : nullptr;
  if (!a || a->size() < 2) return 0;
  const double* elo0 = (*a)[0].as_number();
  const double* elo1 = (*a)[1].as_number();
  if (!elo0 || !elo1) return 0;
  for (uint64_t i = 1; i < SPRT_PRESETS.size(); ++i) {
    if (SPRT_PRESETS[i].elo0 == *elo0 && SPRT_PRESETS[i].elo1 == *elo1) return i;
  }
  return 0;
}

// A missing or non-object member means no match choice was remembered.
std::optional<MatchSettings> read_match(const JsonValue* v, uint64_t processors) {
  if (!v || !v->as_object()) return std::nullopt;
  MatchSettings m;
  // A negative first engine becomes 0, while a negative or unusable second keeps 1; the range
  // against the engines list is not checked here.
  if (auto first = whole_number(json::json_get(*v, "first"))) m.first = *first < 0 ? 0 : static_cast<uint64_t>(*first);
  m.second = 1;
  if (auto second = whole_number(json::json_get(*v, "second")); second && *second >= 0) m.second = static_cast<uint64_t>(*second);
  // Unknown time-control text keeps index 3, "8+0.08".
  m.tc = 3;
  if (const std::string* tc = text_of(json::json_get(*v, "tc"))) {
    auto it = std::find(MATCH_TIME_CONTROLS.begin(), MATCH_TIME_CONTROLS.end(), *tc);
    if (it != MATCH_TIME_CONTROLS.end()) m.tc = static_cast<uint64_t>(it - MATCH_TIME_CONTROLS.begin());
  }
  // Rounds are stored as an index into MATCH_ROUNDS, found by value: 100 gives 4, while a count
  // not in the list, such as 7, keeps index 4.
  m.rounds = 4;
  if (auto rounds = whole_number(json::json_get(*v, "rounds")); rounds && *rounds > 0) {
    auto it = std::find(MATCH_ROUNDS.begin(), MATCH_ROUNDS.end(), static_cast<uint64_t>(*rounds));
    if (it != MATCH_ROUNDS.end()) m.rounds = static_cast<uint64_t>(it - MATCH_ROUNDS.begin());
  }
  m.sprt = read_sprt(json::json_get(*v, "sprt"));
  // Zero means 1, larger values are capped at the processor count (at least 1), and missing or
  // negative values take the default: with 8 processors, 12 gives 8 and none gives 4.
  auto concurrency = whole_number(json::json_get(*v, "concurrency"));
  if (concurrency && *concurrency >= 0) {
    m.concurrency = *concurrency == 0 ? 1 : std::min(static_cast<uint64_t>(*concurrency), std::max<uint64_t>(processors, 1));
  } else {
    m.concurrency = default_concurrency(processors);
  }
  m.adjudicate = bool_or(json::json_get(*v, "adjudicate"), true);
  if (const std::string* book = text_of(json::json_get(*v, "book"))) m.book = std::filesystem::path(*book);
  return m;
}

// Whether every member of an engine item is there with its type: what is not would be dropped at
// the next save. A text protocol the program does not know is a value, read as UCI.
bool engine_item_sound(const JsonValue& item) {
  // Name and path must be text; protocol and dir may be missing but not of another type.
  if (!item.as_object() || !text_of(json::json_get(item, "name")) || !text_of(json::json_get(item, "path")))
    return false;
  auto text_or_missing = [&](const char* key) {
    const JsonValue* v = json::json_get(item, key);
    return !v || v->as_string();
  };
  if (!text_or_missing("protocol") || !text_or_missing("dir")) return false;
  // A builtin member that is present but not a boolean makes the item unsound.
  if (const JsonValue* builtin = json::json_get(item, "builtin"); builtin && !builtin->as_bool()) return false;
  // Every argument must be text, and every option an object with text name and value, or the
  // reader would drop it silently.
  if (const JsonValue* args = json::json_get(item, "args")) {
    if (!args->as_array()) return false;
    for (const JsonValue& a : *args->as_array())
      if (!a.as_string()) return false;
  }
  if (const JsonValue* options = json::json_get(item, "options")) {
    if (!options->as_array()) return false;
    for (const JsonValue& o : *options->as_array())
      if (!o.as_object() || !text_of(json::json_get(o, "name")) || !text_of(json::json_get(o, "value"))) return false;
  }
  return true;
}

}  // namespace

// One valid engine entry per call; none once the array is used up or absent.
std::optional<EngineEntry> read_engine_entry(EngineEntryCursor& cursor) { return cursor.next(); }

std::optional<EngineEntry> EngineEntryCursor::next() {
  if (!items_) return std::nullopt;
  while (index_ < items_->size()) {
    const JsonValue& item = (*items_)[index_++];
    const std::string* path = text_of(json::json_get(item, "path"));
    const bool* builtin = json::json_get(item, "builtin") ? json::json_get(item, "builtin")->as_bool() : nullptr;
    // Only the first item marked built-in takes the mark, even when it is then skipped.
    bool is_builtin = false;
    if (path && builtin && *builtin && !builtin_taken_) {
      builtin_taken_ = true;
      is_builtin = true;
    }
    const std::string* name = text_of(json::json_get(item, "name"));
    // An item without a text name or path is skipped, but it may already have consumed the
    // built-in mark above.
    if (!name || !path) continue;
    EngineEntry e;
    e.name = *name;
    e.command.path = *path;
    const std::string* protocol = text_of(json::json_get(item, "protocol"));
    // Only "xboard" selects CECP; any other text or a missing protocol reads as UCI.
    e.protocol = protocol && *protocol == "xboard" ? engine::Protocol::Cecp : engine::Protocol::Uci;
    if (const json::JsonArray* args = json::json_get(item, "args") ? json::json_get(item, "args")->as_array() : nullptr) {
      for (const JsonValue& a : *args) {
        // Non-text arguments are skipped, the same ones engine_item_sound flags.
        if (const std::string* s = a.as_string()) e.command.args.push_back(*s);
      }
    }
    if (const std::string* dir = text_of(json::json_get(item, "dir"))) e.command.dir = *dir;
    // The build is settled at start-up from the engines folder; until then the mark is AVX2.
    e.builtin = is_builtin ? BuiltinBuild::Avx2 : BuiltinBuild::None;
    if (const json::JsonArray* options = json::json_get(item, "options") ? json::json_get(item, "options")->as_array() : nullptr) {
      // Only options with both a text name and a text value are kept.
      OptionCursor cursor(options);
      while (auto option = read_saved_option(cursor)) e.options.push_back(std::move(*option));
    }
    return e;
  }
  return std::nullopt;
}

// Items lacking a text name or value are passed over, so one bad option does not end the list.
std::optional<std::pair<std::string, std::string>> OptionCursor::next() {
  if (!items_) return std::nullopt;
  while (index_ < items_->size()) {
    const JsonValue& item = (*items_)[index_++];
    const std::string* name = text_of(json::json_get(item, "name"));
    const std::string* value = text_of(json::json_get(item, "value"));
    if (name && value) return std::pair{*name, *value};
  }
  return std::nullopt;
}

std::optional<std::pair<std::string, std::string>> read_saved_option(OptionCursor& cursor) { return cursor.next(); }

SettingsRead read_settings(std::string_view text, uint64_t processors) {
  SettingsRead out;
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  auto parsed = json::parse_json(text);
  // not_json is set only when parsing failed, so a valid document whose root is an array or a
  // number is malformed but still JSON; either way every value stays at its default.
  if (!parsed || !parsed->as_object()) {
    out.malformed = true;
    out.not_json = !parsed;
    return out;
  }
  const JsonValue& root = *parsed;
  Settings& s = out.settings;

  // Even when flagged, the sound items are still read, so the window starts with every engine it
  // can use.
  const JsonValue* engines = json::json_get(root, "engines");
  // An engines member that is no list, or an item the next save would lose in whole or in part:
  // the file is kept as one with bad JSON is.
  if (engines && !engines->as_array()) out.malformed = true;
  if (engines && engines->as_array()) {
    for (const JsonValue& item : *engines->as_array())
      if (!engine_item_sound(item)) out.malformed = true;
  }
  // A missing or non-list engines member gives the cursor null, so no engines are taken.
  EngineEntryCursor cursor(engines ? engines->as_array() : nullptr);
  while (auto entry = read_engine_entry(cursor)) s.engines.push_back(std::move(*entry));

  const std::string* language = text_of(json::json_get(root, "language"));
  // Only "en" selects English; any other text or a missing value gives Turkish.
  s.language = language && *language == "en" ? texts::Language::English : texts::Language::Turkish;
  s.time_control = read_time_control(json::json_get(root, "time_control"));
  // A missing board object leaves theme 0 and not flipped; a theme outside 0 to 3 falls back to 0.
  if (const JsonValue* board = json::json_get(root, "board"); board && board->as_object()) {
    auto theme = whole_number(json::json_get(*board, "theme"));
    s.board_theme = theme && *theme >= 0 && *theme <= 3 ? static_cast<uint64_t>(*theme) : 0;
    s.flipped = bool_or(json::json_get(*board, "flipped"), false);
  }
  if (const JsonValue* players = json::json_get(root, "players"); players && players->as_array()) {
    const json::JsonArray& items = *players->as_array();
    // At most the first two items are read; a side with no item stays a person.
    for (size_t side = 0; side < 2 && side < items.size(); ++side) s.players[side] = read_player(&items[side], s.engines.size());
  }
  s.window = read_window(json::json_get(root, "window"));
  s.match = read_match(json::json_get(root, "match"), processors);
  if (const JsonValue* upd = json::json_get(root, "update"); upd && upd->as_object()) {
    // Update checks stay on unless "check" is a boolean false.
    s.check_updates = bool_or(json::json_get(*upd, "check"), true);
    if (const std::string* skip = text_of(json::json_get(*upd, "skip"))) s.skipped_version = update::parse_version(*skip);
  }
  return out;
}

}  // namespace settings
