#pragma once
// What velmora keeps in settings.json: its preferences, engines list, remembered match choice and
// window placement; the forgiving reader, the fixed-layout writer and the file's safe replacement.
#include <array>
#include <bitset>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/engine.h"
#include "gui/texts/texts.h"
#include "json/json.h"
#include "update/version.h"

namespace settings {

// Which build of the built-in engine an entry runs, or a user's engine.
enum class BuiltinBuild : uint8_t { Avx2 = 0, Base = 1, None = 2 };

struct EngineEntry {
  std::string name;
  engine::EngineCommand command;
  std::vector<std::pair<std::string, std::string>> options;  // saved values that differ from the defaults
  engine::Protocol protocol = engine::Protocol::Uci;
  BuiltinBuild builtin = BuiltinBuild::None;
  friend bool operator==(const EngineEntry& a, const EngineEntry& b) {
    return a.name == b.name && a.command.path == b.command.path && a.command.args == b.command.args &&
           a.command.dir == b.command.dir && a.options == b.options && a.protocol == b.protocol &&
           a.builtin == b.builtin;
  }
};

// The main window's normal rectangle; maximized 2 means nothing is known.
struct WindowPlacement {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  uint8_t maximized = 2;
  bool known() const { return maximized != 2; }
  friend bool operator==(const WindowPlacement&, const WindowPlacement&) = default;
};

// The match choice with its presets.
inline constexpr std::array<std::string_view, 6> MATCH_TIME_CONTROLS = {"1+0.01", "2+0.02", "4+0.04",
                                                                        "8+0.08", "20+0.2", "60+0.6"};
inline constexpr std::array<uint64_t, 8> MATCH_ROUNDS = {1, 5, 10, 50, 100, 500, 1000, 5000};
struct SprtPreset {
  bool on;
  double elo0;
  double elo1;
};
inline constexpr std::array<SprtPreset, 5> SPRT_PRESETS = {
    {{false, 0, 0}, {true, 0, 5}, {true, -5, 0}, {true, 0, 10}, {true, -10, 0}}};

struct MatchSettings {
  std::optional<std::filesystem::path> book;
  uint64_t first = 0;
  uint64_t second = 1;
  uint64_t tc = 3;      // into MATCH_TIME_CONTROLS
  uint64_t rounds = 4;  // into MATCH_ROUNDS
  uint64_t sprt = 0;    // into SPRT_PRESETS
  uint64_t concurrency = 1;
  bool adjudicate = true;
  friend bool operator==(const MatchSettings&, const MatchSettings&) = default;
};

// Half the logical processors (at least 1) play at once by default.
uint64_t default_concurrency(uint64_t processors);
MatchSettings match_settings_defaults(size_t engine_count, uint64_t processors);

// Everything the file holds, in the program's own terms.
struct Settings {
  texts::Language language = texts::Language::Turkish;
  uint64_t time_control = 0;
  uint64_t board_theme = 0;
  bool flipped = false;
  std::array<std::optional<uint64_t>, 2> players;  // White, Black: an engine index, or none for a person
  WindowPlacement window;
  std::optional<MatchSettings> match;
  bool check_updates = true;
  std::optional<update::Version> skipped_version;
  std::vector<EngineEntry> engines;
};

struct SettingsRead {
  Settings settings;
  // The text was not a JSON document whose root is an object (all defaults were taken), its
  // "engines" member was not a list (no engines were taken), or an engine item or one of its
  // members had the wrong type or lacked its name or path (that item or value was dropped): the
  // next save would lose what the file holds, so it is kept as settings.json.bad first.
  bool malformed = false;
  // Malformed because the text is no JSON at all (a stray comma, a comment).
  bool not_json = false;
};

// Reads a whole file's text; every missing or unusable value takes its default. A leading UTF-8
// byte-order mark, as some editors write, is skipped. `processors` is the logical processor count
// that bounds the match concurrency.
SettingsRead read_settings(std::string_view text, uint64_t processors);

// Malformed bytes of the file and where they are kept: settings.json.bad, or a later name of
// their own (settings.json.bad.2, ...) when that holds other bytes.
struct KeptCopy {
  std::filesystem::path copy;
  bool not_json = false;  // else some values cannot be read
  bool edited = false;    // a hand edit found at a save, not the bytes read at start
};

// What the status says of a kept copy, in the language shown: at start "{path}: not valid JSON;
// kept as settings.json.bad" (or "some values cannot be read"), at a save "{path}: edited
// meanwhile and not valid JSON; kept as settings.json.bad.2".
std::string malformed_notice(const std::filesystem::path& path, const KeptCopy& kept, texts::Language language);

// The values of the file that a window changes one by one.
enum class Member : uint8_t {
  Language, TimeControl, BoardTheme, Flipped, Players, Window, Match, CheckUpdates, SkippedVersion, Engines,
};
inline constexpr size_t MEMBER_COUNT = 10;
using Members = std::bitset<MEMBER_COUNT>;

// The members whose values differ.
Members differing_members(const Settings& a, const Settings& b);

// What a save writes: this window's values of the members in `ours`, the file's of the others.
// Engine numbers (the players, the match's engines) follow their engine into the list written;
// a player whose engine is not in it becomes a person.
Settings merge_settings(const Settings& mine, const Settings& file, Members ours);

// A window's record of the file: what it last read there or wrote, its own values then, and the
// members whose start-up values (an inserted built-in engine, the command line's choices) are
// still to be written unless another writer changed them meanwhile. A save writes only what this
// window changed, so two windows do not undo each other.
struct FileSync {
  std::optional<Settings> file;  // none: the file could not be read at start
  Settings own;
  Members start_values;
  // The bytes read at start and judged malformed, and the copy the start said: kept there at the
  // first save.
  struct Malformed {
    std::string bytes;
    KeptCopy kept;
  };
  std::optional<Malformed> malformed;

  // After start-up: what differs from `own` now is among the start-up values.
  void take_start_values(const Settings& mine);
};

// Saves a window's settings under the file's lock ("settings.json.lock" beside it, removed after):
// the file is read again; malformed bytes, those read at start and a hand edit read now, are each
// kept in a copy first; then only the members this window changed since `sync` replace the file's
// (all of them when the file is missing or malformed), and `sync` records the save. The result
// lists the copies the window has not said yet: a hand edit, or start-up bytes that had to take
// another name than the start said. A file that cannot be read, or whose bytes cannot be kept, is
// not written: "{path}: {system text}", as for every failure.
std::expected<std::vector<KeptCopy>, std::string> save_settings_file(const std::filesystem::path& path,
                                                                     const Settings& mine, FileSync& sync,
                                                                     uint64_t processors);

// The engines array's valid items, one at a time.
class EngineEntryCursor {
 public:
  explicit EngineEntryCursor(const json::JsonArray* items) : items_(items) {}
  std::optional<EngineEntry> next();

 private:
  const json::JsonArray* items_;
  size_t index_ = 0;
  bool builtin_taken_ = false;
};
std::optional<EngineEntry> read_engine_entry(EngineEntryCursor& cursor);

// An entry's "options" array's valid (name, value) pairs, one at a time.
class OptionCursor {
 public:
  explicit OptionCursor(const json::JsonArray* items) : items_(items) {}
  std::optional<std::pair<std::string, std::string>> next();

 private:
  const json::JsonArray* items_;
  size_t index_ = 0;
};
std::optional<std::pair<std::string, std::string>> read_saved_option(OptionCursor& cursor);

// The document in its fixed layout, with its final line feed.
std::string settings_text(const Settings& s);

// <config home>/velmora/settings.json: $XDG_CONFIG_HOME, else $HOME/.config; none without either.
std::optional<std::filesystem::path> settings_file_path();

// The file's bytes; none when it is missing; "{path}: {system text}" when it exists but cannot be
// read (or is no regular file): then it must not be written over, since it may hold the user's
// engines and choices.
std::expected<std::optional<std::string>, std::string> read_settings_file(const std::filesystem::path& path);

// Replaces the file whole: the folder is made, the text goes to a temporary file beside it, is
// flushed to disk and renamed over the file. On failure the old file is untouched and the
// error is "{path}: {system text}".
std::expected<void, std::string> write_settings_file(const std::filesystem::path& path, std::string_view text);
// Where malformed bytes of the file are kept: the first of settings.json.bad, settings.json.bad.2,
// ... that is missing or holds these bytes already, so a copy never replaces another.
std::expected<std::filesystem::path, std::string> backup_path(const std::filesystem::path& path,
                                                              std::string_view bytes);

// Keeps malformed bytes of the file at their backup path, with the file's permissions; nothing
// is written when a copy holds them already. The result is the copy's path.
std::expected<std::filesystem::path, std::string> back_up_settings_file(const std::filesystem::path& path,
                                                                        std::string_view bytes);

}  // namespace settings
