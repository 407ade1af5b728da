// Writing settings.json in its fixed member order.
#include <algorithm>

#include "gui/settings/settings.h"

namespace settings {

namespace {

using json::JsonArray;
using json::JsonMember;
using json::JsonNull;
using json::JsonObject;
using json::JsonValue;

// Members are added one at a time: g++ 12 warns falsely on nested initializer lists of values.
void add(JsonObject& o, std::string_view key, JsonValue value) {
  // Members are kept in insertion order, so the order of the add calls below is the member order
  // in the written file.
  o.push_back(JsonMember{std::string(key), std::move(value)});
}

// Optional members (args, dir, builtin, options) are left out when empty or absent, so an entry
// carries only what differs from the defaults.
JsonValue engine_object(const EngineEntry& e) {
  JsonObject o;
  add(o, "name", e.name);
  add(o, "path", e.command.path);
  // Cecp is written as "xboard"; every other protocol value is written as "uci".
  add(o, "protocol", e.protocol == engine::Protocol::Cecp ? "xboard" : "uci");
  if (!e.command.args.empty()) {
    JsonArray args;
    for (const std::string& a : e.command.args) args.emplace_back(a);
    add(o, "args", std::move(args));
  }
  if (e.command.dir) add(o, "dir", *e.command.dir);
  // Only the presence of the flag is recorded, so any non-None build is written as true and the
  // build kind itself is not saved.
  if (e.builtin != BuiltinBuild::None) add(o, "builtin", true);
  if (!e.options.empty()) {
    JsonArray options;
    // Each option becomes its own {name, value} object, in the iteration order of e.options.
    for (const auto& [name, value] : e.options) {
      JsonObject option;
      add(option, "name", name);
      add(option, "value", value);
      options.emplace_back(std::move(option));
    }
    add(o, "options", std::move(options));
  }
  return o;
}

JsonValue match_object(const MatchSettings& m) {
  JsonObject o;
  add(o, "first", m.first);
  add(o, "second", m.second);
  // Stored indices are clamped to the last table entry, so an out-of-range index still writes a
  // real preset: with 4 entries, an index of 9 writes entry 3.
  add(o, "tc", MATCH_TIME_CONTROLS[std::min<uint64_t>(m.tc, MATCH_TIME_CONTROLS.size() - 1)]);
  add(o, "rounds", MATCH_ROUNDS[std::min<uint64_t>(m.rounds, MATCH_ROUNDS.size() - 1)]);
  const SprtPreset& sprt = SPRT_PRESETS[std::min<uint64_t>(m.sprt, SPRT_PRESETS.size() - 1)];
  // A preset that is off is written as null rather than omitted, so the member is always present.
  if (sprt.on) {
    JsonArray elo;
    elo.emplace_back(sprt.elo0);
    elo.emplace_back(sprt.elo1);
    add(o, "sprt", std::move(elo));
  } else {
    add(o, "sprt", JsonNull{});
  }
  add(o, "concurrency", m.concurrency);
  add(o, "adjudicate", m.adjudicate);
  if (m.book) add(o, "book", m.book->string());
  return o;
}

}  // namespace

// Builds the whole document with members in a fixed order: language, time_control, board, players,
// then window and match only when known, then update and engines.
std::string settings_text(const Settings& s) {
  JsonObject root;
  // English is written as "en"; any other language is written as "tr".
  add(root, "language", s.language == texts::Language::English ? "en" : "tr");
  add(root, "time_control", s.time_control);
  JsonObject board;
  add(board, "theme", s.board_theme);
  add(board, "flipped", s.flipped);
  add(root, "board", std::move(board));
  JsonArray players;
  // Every slot is written, with null for an empty one, so player positions survive a round trip.
  for (const auto& p : s.players) {
    if (p) {
      players.emplace_back(*p);
    } else {
      players.emplace_back(JsonNull{});
    }
  }
  add(root, "players", std::move(players));
  if (s.window.known()) {
    JsonObject window;
    add(window, "x", s.window.x);
    add(window, "y", s.window.y);
    add(window, "width", s.window.width);
    add(window, "height", s.window.height);
    // True only when the stored value is exactly 1.
    add(window, "maximized", s.window.maximized == 1);
    add(root, "window", std::move(window));
  }
  if (s.match) add(root, "match", match_object(*s.match));
  JsonObject upd;
  add(upd, "check", s.check_updates);
  if (s.skipped_version) add(upd, "skip", update::version_text(*s.skipped_version));
  add(root, "update", std::move(upd));
  JsonArray engines;
  for (const EngineEntry& e : s.engines) engines.push_back(engine_object(e));
  add(root, "engines", std::move(engines));

  std::string out;
  json::write_value(JsonValue(std::move(root)), out, 0);
  // The text ends with a newline after the closing brace.
  out += '\n';
  return out;
}

}  // namespace settings
