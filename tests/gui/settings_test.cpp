/*
 * Checks how settings turn from text into values and back, and how their file is read, written and
 * kept. read_settings takes the text and a processor count, and each member falls back to its
 * default on its own. It returns Settings plus two flags: malformed when an item had to be skipped
 * for its type or the document is no object, and not_json when the text does not parse at all.
 * settings_text writes a fixed layout that reads back to the same bytes under any locale. The file
 * helpers pick a default path from environment variables and replace a file whole through a
 * temporary sibling. They report failures with the path and the system's message, and keep
 * unusable text as numbered .bad copies that never overwrite one another.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <locale>
#include <string>

#include "gui/settings/settings.h"
#include "support/temp_folder.h"

namespace settings {
namespace {

namespace fs = std::filesystem;
using engine::Protocol;
using texts::Language;

// With 8 processors the default concurrency is 4, and a stored concurrency is capped at 8.
constexpr uint64_t PROCESSORS = 8;

// Fails the case if the text is marked malformed, so only well-formed documents go through this
// helper.
Settings read(std::string_view text) {
  auto r = read_settings(text, PROCESSORS);
  EXPECT_FALSE(r.malformed) << text;
  return r.settings;
}

// Binary mode writes the bytes unchanged, with no newline translation.
void write_file(const fs::path& p, std::string_view bytes) {
  std::ofstream out(p, std::ios::binary);
  out << bytes;
}

struct Case {
  const char* json;
  std::function<void(const Settings&)> check;
};

// Each check runs under a trace naming its JSON, so a failure shows which document it came from.
void run_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    c.check(read(c.json));
  }
}

// Each preference falls back on its own. Language is English only for exactly "en". time_control
// keeps whole numbers and rounds fractions down (2.5 → 2). It clamps large values such as 7.9 or
// 1e300 to the last preset, 5, and gives 0 for negatives and strings. When a key repeats, the
// first one wins. A theme outside 0 to 3, or one that is not whole, goes to 0 rather than being
// clamped. A skipped version needs exactly three parts.
TEST(SettingsRead, PreferencesTakeTheirDefaultsOneByOne) {
  const auto tc = [](uint64_t want) { return [want](const Settings& s) { EXPECT_EQ(s.time_control, want); }; };
  const auto theme = [](uint64_t want) { return [want](const Settings& s) { EXPECT_EQ(s.board_theme, want); }; };
  const auto lang = [](Language want) { return [want](const Settings& s) { EXPECT_EQ(s.language, want); }; };
  run_cases({
      {R"({})", [](const Settings& s) {
         EXPECT_EQ(s.language, Language::Turkish);
         EXPECT_EQ(s.time_control, 0u);
         EXPECT_EQ(s.board_theme, 0u);
         EXPECT_FALSE(s.flipped);
         EXPECT_FALSE(s.window.known());
         EXPECT_FALSE(s.match);
         EXPECT_TRUE(s.check_updates);
         EXPECT_FALSE(s.skipped_version);
         EXPECT_TRUE(s.engines.empty());
       }},
      {R"({"language": "en"})", lang(Language::English)},
      {R"({"language": "EN"})", lang(Language::Turkish)},
      {R"({"language": 1})", lang(Language::Turkish)},
      {R"({"time_control": 3})", tc(3)},
      {R"({"time_control": 7.9})", tc(5)},
      {R"({"time_control": 2.5})", tc(2)},
      {R"({"time_control": -2})", tc(0)},
      {R"({"time_control": 1e300})", tc(5)},
      {R"({"time_control": "3"})", tc(0)},
      {R"({"time_control": 4, "time_control": 1})", tc(4)},
      {R"({"board": {"theme": 3, "flipped": true}})", [](const Settings& s) {
         EXPECT_EQ(s.board_theme, 3u);
         EXPECT_TRUE(s.flipped);
       }},
      {R"({"board": {"theme": 2.5}})", theme(0)},
      {R"({"board": {"theme": 4}})", theme(0)},
      {R"({"board": {"theme": -1}})", theme(0)},
      {R"({"board": {"theme": "1"}})", theme(0)},
      {R"({"board": {"flipped": 1}})", [](const Settings& s) { EXPECT_FALSE(s.flipped); }},
      {R"({"board": [2, true]})", theme(0)},
      {R"({"update": {"check": false, "skip": "1.2.3"}})", [](const Settings& s) {
         EXPECT_FALSE(s.check_updates);
         EXPECT_EQ(s.skipped_version, (update::Version{1, 2, 3}));
       }},
      {R"({"update": {"check": "no", "skip": "1.2"}})", [](const Settings& s) {
         EXPECT_TRUE(s.check_updates);
         EXPECT_FALSE(s.skipped_version);
       }},
      {R"({"update": false})", [](const Settings& s) { EXPECT_TRUE(s.check_updates); }},
      {R"({"update": {"skip": 1.2}})", [](const Settings& s) { EXPECT_FALSE(s.skipped_version); }},
      {R"({"update": {"skip": "1.2.3.4"}})", [](const Settings& s) { EXPECT_FALSE(s.skipped_version); }},
  });
}

// A player is an index into the engines read from this same file: index 1 is dropped when only one
// engine is read. Fractions, negatives, 1e10, strings or an object give no engine. Key order does
// not matter, as the last row puts players before engines.
TEST(SettingsRead, PlayersCountOnlyEnginesReadFromTheFile) {
  const char* two = R"({"engines": [{"name": "a", "path": "/a"}, {"name": "b", "path": "/b"}], "players": )";
  const char* one = R"({"engines": [{"name": "a", "path": "/a"}], "players": )";
  struct Row {
    std::string json;
    std::optional<uint64_t> white, black;
  };
  const Row rows[] = {
      {std::string(two) + "[1, null]}", 1, std::nullopt},
      {std::string(one) + "[1, null]}", std::nullopt, std::nullopt},
      {std::string(two) + "[0]}", 0, std::nullopt},
      {std::string(two) + "[0.5, -1]}", std::nullopt, std::nullopt},
      {std::string(two) + "[1e10, \"1\"]}", std::nullopt, std::nullopt},
      {std::string(two) + "{\"0\": 1}}", std::nullopt, std::nullopt},
      {R"({"players": [0, 1], "engines": [{"name": "a", "path": "/a"}, {"name": "b", "path": "/b"}]})", 0, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.json);
    const Settings s = read(r.json);
    EXPECT_EQ(s.players[0], r.white);
    EXPECT_EQ(s.players[1], r.black);
  }
}

// A placement is taken only whole. All four numbers must be integers, width at least 200 and
// height at least 150, and values such as 1e9 or 1e12 are refused. A maximized value that is not a
// boolean just reads as 0.
TEST(SettingsRead, WindowNeedsWholeNumbersAndAUsableSize) {
  const auto none = [](const Settings& s) { EXPECT_FALSE(s.window.known()); };
  run_cases({
      {R"({"window": {"x": -8, "y": 20, "width": 1200, "height": 800, "maximized": true}})", [](const Settings& s) {
         EXPECT_EQ(s.window, (WindowPlacement{-8, 20, 1200, 800, 1}));
       }},
      {R"({"window": {"x": 0, "y": 0, "width": 200, "height": 150}})", [](const Settings& s) {
         EXPECT_EQ(s.window, (WindowPlacement{0, 0, 200, 150, 0}));
       }},
      {R"({"window": {"x": 0, "y": 0, "width": 200, "height": 150, "maximized": "yes"}})",
       [](const Settings& s) { EXPECT_EQ(s.window.maximized, 0); }},
      {R"({"window": {"x": 0, "y": 0, "width": 199, "height": 800}})", none},
      {R"({"window": {"x": 0, "y": 0, "width": 800, "height": 149}})", none},
      {R"({"window": {"y": 0, "width": 800, "height": 600}})", none},
      {R"({"window": {"x": 1.5, "y": 0, "width": 800, "height": 600}})", none},
      {R"({"window": {"x": 1e9, "y": 0, "width": 800, "height": 600}})", none},
      {R"({"window": {"x": 0, "y": 0, "width": 800, "height": 1e12}})", none},
      {R"({"window": [0, 0, 800, 600]})", none},
  });
}

// Each match member falls back alone to the defaults for two engines. Indices keep any whole
// non-negative number, even one past the engine list. tc must equal a preset's text exactly.
// rounds must equal a preset's round count: 500 is preset 5, 1 is preset 0, and 7 matches none.
// sprt must be a preset's elo pair, so [0, 5.0] is preset 1. Concurrency clamps to 1..processors,
// so 64 gives 8.
TEST(SettingsRead, MatchChoiceFallsBackFieldByField) {
  // Builds a check of one numeric member, given as a pointer to member, so each row names only the
  // field it tests.
  const auto field = [](auto member, uint64_t want) {
    return [member, want](const Settings& s) {
      ASSERT_TRUE(s.match);
      EXPECT_EQ((*s.match).*member, want);
    };
  };
  using M = MatchSettings;
  run_cases({
      {R"({"match": {}})", [](const Settings& s) {
         ASSERT_TRUE(s.match);
         EXPECT_EQ(*s.match, match_settings_defaults(2, PROCESSORS));
         EXPECT_EQ(s.match->concurrency, 4u);
       }},
      {R"({"match": []})", [](const Settings& s) { EXPECT_FALSE(s.match); }},
      {R"({"match": {"first": 3, "second": 0}})", [](const Settings& s) {
         EXPECT_EQ(s.match->first, 3u);
         EXPECT_EQ(s.match->second, 0u);
       }},
      {R"({"match": {"first": -2, "second": -2}})", [](const Settings& s) {
         EXPECT_EQ(s.match->first, 0u);
         EXPECT_EQ(s.match->second, 1u);
       }},
      {R"({"match": {"first": 1.5, "second": "2"}})", [](const Settings& s) {
         EXPECT_EQ(s.match->first, 0u);
         EXPECT_EQ(s.match->second, 1u);
       }},
      {R"({"match": {"tc": "20+0.2"}})", field(&M::tc, 4)},
      {R"({"match": {"tc": "20+0.20"}})", field(&M::tc, 3)},
      {R"({"match": {"tc": 5}})", field(&M::tc, 3)},
      {R"({"match": {"rounds": 500}})", field(&M::rounds, 5)},
      {R"({"match": {"rounds": 1}})", field(&M::rounds, 0)},
      {R"({"match": {"rounds": 7}})", field(&M::rounds, 4)},
      {R"({"match": {"rounds": 500.5}})", field(&M::rounds, 4)},
      {R"({"match": {"sprt": [0, 5.0]}})", field(&M::sprt, 1)},
      {R"({"match": {"sprt": [-10, 0, 3]}})", field(&M::sprt, 4)},
      {R"({"match": {"sprt": [0, 6]}})", field(&M::sprt, 0)},
      {R"({"match": {"sprt": [0]}})", field(&M::sprt, 0)},
      {R"({"match": {"sprt": "on"}})", field(&M::sprt, 0)},
      {R"({"match": {"concurrency": 0}})", field(&M::concurrency, 1)},
      {R"({"match": {"concurrency": 64}})", field(&M::concurrency, 8)},
      {R"({"match": {"concurrency": 3}})", field(&M::concurrency, 3)},
      {R"({"match": {"concurrency": -3}})", field(&M::concurrency, 4)},
      {R"({"match": {"concurrency": 2.5}})", field(&M::concurrency, 4)},
      {R"({"match": {"adjudicate": false, "book": "/b/book.pgn"}})", [](const Settings& s) {
         EXPECT_FALSE(s.match->adjudicate);
         EXPECT_EQ(s.match->book, fs::path("/b/book.pgn"));
       }},
      {R"({"match": {"adjudicate": 0, "book": 3}})", [](const Settings& s) {
         EXPECT_TRUE(s.match->adjudicate);
         EXPECT_FALSE(s.match->book);
       }},
  });
  // One processor, or none reported: still one game at a time.
  EXPECT_EQ(read_settings(R"({"match": {}})", 1).settings.match->concurrency, 1u);
  EXPECT_EQ(read_settings(R"({"match": {"concurrency": 5}})", 0).settings.match->concurrency, 1u);
}

// An item that is not an object, or lacks a name or path, is skipped. Wrongly typed args, dir or
// options are dropped or filtered. Any such skip marks the file malformed. Protocol text is
// matched exactly, so "XBOARD" stays UCI while "xboard" gives CECP.
TEST(SettingsRead, EnginesKeepOnlyUsableItems) {
  const auto r = read_settings(R"({"engines": [
    {"path": "/no/name"},
    {"name": "no path"},
    7,
    {"name": "Caps", "path": "/caps", "protocol": "XBOARD"},
    {"name": "Crafty", "path": "/usr/games/crafty", "protocol": "xboard", "args": ["-a", 3, "b"], "dir": "/tmp",
     "options": [{"name": "Hash", "value": "64"}, {"name": "Bad", "value": 1}, "x", {"value": "v"},
                 {"name": "Threads", "value": "2"}]},
    {"name": "Odd", "path": "/odd", "args": "-a", "dir": 5, "options": {}}
  ]})", PROCESSORS);
  EXPECT_TRUE(r.malformed) << "what was skipped is kept as settings.json.bad";
  const Settings& s = r.settings;
  ASSERT_EQ(s.engines.size(), 3u);
  EXPECT_EQ(s.engines[0].name, "Caps");
  EXPECT_EQ(s.engines[0].protocol, Protocol::Uci);
  const EngineEntry& crafty = s.engines[1];
  EXPECT_EQ(crafty.protocol, Protocol::Cecp);
  EXPECT_EQ(crafty.command.path, "/usr/games/crafty");
  EXPECT_EQ(crafty.command.args, (std::vector<std::string>{"-a", "b"}));
  EXPECT_EQ(crafty.command.dir, "/tmp");
  EXPECT_EQ(crafty.options, (std::vector<std::pair<std::string, std::string>>{{"Hash", "64"}, {"Threads", "2"}}));
  EXPECT_EQ(crafty.builtin, BuiltinBuild::None);
  EXPECT_TRUE(s.engines[2].command.args.empty());
  EXPECT_FALSE(s.engines[2].command.dir);
  EXPECT_TRUE(s.engines[2].options.empty());
  // An engines member that is no list gives no engines, and marks the file to be kept.
  const auto object = read_settings(R"({"engines": {"name": "a", "path": "/a"}, "language": "en"})", PROCESSORS);
  EXPECT_TRUE(object.settings.engines.empty());
  EXPECT_EQ(object.settings.language, Language::English);
  EXPECT_TRUE(object.malformed);
}

TEST(SettingsRead, OnlyTheFirstBuiltInMarkCounts) {
  // The mark goes to the first item with a text path, even one skipped for lack of a name.
  const Settings skipped = read_settings(R"({"engines": [
    {"path": "/x", "builtin": true}, {"name": "b", "path": "/b", "builtin": true}]})", PROCESSORS).settings;
  ASSERT_EQ(skipped.engines.size(), 1u);
  EXPECT_EQ(skipped.engines[0].builtin, BuiltinBuild::None);

  // An item with no path cannot take the mark, so it falls to "a", and "b", being later, stays
  // unmarked.
  const Settings two = read_settings(R"({"engines": [
    {"name": "n", "builtin": true}, {"name": "a", "path": "/a", "builtin": true}, {"name": "b", "path": "/b", "builtin": true}]})",
                                     PROCESSORS).settings;
  ASSERT_EQ(two.engines.size(), 2u);
  EXPECT_NE(two.engines[0].builtin, BuiltinBuild::None);
  EXPECT_EQ(two.engines[1].builtin, BuiltinBuild::None);
}

TEST(SettingsRead, AnEngineMemberOfTheWrongTypeMarksTheFile) {
  // The next save would drop it for good: the file is kept as settings.json.bad first, and the
  // sound entries are still read.
  for (std::string_view item : {
           R"(7)",
           R"({"path": "/no/name"})",
           R"({"name": "no path"})",
           R"({"name": 1, "path": "/a"})",
           R"({"name": "A", "path": ["/a"]})",
           R"({"name": "A", "path": "/a", "protocol": 1})",
           R"({"name": "A", "path": "/a", "args": "-a"})",
           R"({"name": "A", "path": "/a", "args": ["-a", 3]})",
           R"({"name": "A", "path": "/a", "dir": 5})",
           R"({"name": "A", "path": "/a", "builtin": "yes"})",
           R"({"name": "A", "path": "/a", "options": {"Hash": "64"}})",
           R"({"name": "A", "path": "/a", "options": ["Hash"]})",
           R"({"name": "A", "path": "/a", "options": [{"name": "Hash", "value": 64}]})",
           R"({"name": "A", "path": "/a", "options": [{"value": "64"}]})",
       }) {
    SCOPED_TRACE(item);
    // Each wrong item follows a sound one, so the check shows that reading goes on past it.
    const auto r = read_settings(R"({"engines": [{"name": "Kept", "path": "/kept"}, )" + std::string(item) + "]}",
                                 PROCESSORS);
    EXPECT_TRUE(r.malformed);
    ASSERT_FALSE(r.settings.engines.empty());
    EXPECT_EQ(r.settings.engines[0].name, "Kept");
  }
  // Right types with values the program does not know are read as the table says, not kept.
  EXPECT_FALSE(read_settings(R"({"engines": [{"name": "A", "path": "/a", "protocol": "XBOARD", "args": [], "dir": "/",
                                 "builtin": false, "options": [], "extra": 1}]})",
                             PROCESSORS)
                   .malformed);
}

// not_json separates text that is no JSON at all from JSON that is merely not an object. No JSON
// at all covers empty text, a trailing comma, text or a comment after the object, and a repeated
// byte-order mark. In either case the settings are all defaults.
TEST(SettingsRead, AFileThatIsNoJsonObjectIsMalformed) {
  const struct {
    std::string_view text;
    bool not_json;
  } rows[] = {{"", true},         {"not json", true},    {"[1, 2]", false},         {"\"text\"", false},
              {"{\"a\": 1,}", true}, {"{} x", true},       {"{} // note", true},      {"\xEF\xBB\xBF\xEF\xBB\xBF{}", true}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text);
    auto got = read_settings(r.text, PROCESSORS);
    EXPECT_TRUE(got.malformed);
    EXPECT_EQ(got.not_json, r.not_json);
    EXPECT_TRUE(got.settings.engines.empty());
    EXPECT_EQ(got.settings.time_control, 0u);
  }
  // Whitespace around the object, and a member whose value is null, are accepted without marking
  // the file.
  EXPECT_FALSE(read_settings(" \r\n\t{\"a\": null} \n", PROCESSORS).malformed);
  // A byte-order mark, as some editors write one, is no part of the document.
  EXPECT_EQ(read("\xEF\xBB\xBF{\"language\": \"en\", \"time_control\": 2}").time_control, 2u);
}

// Every field is set away from its default, and one name holds a quote. One builtin engine has
// options, and the other engine has args and a dir, so the writer has every member to write.
Settings full_settings() {
  Settings s;
  s.language = Language::English;
  s.time_control = 4;
  s.board_theme = 2;
  s.flipped = true;
  s.players = {std::nullopt, 1};
  s.window = {-4, 30, 1280, 900, 1};
  MatchSettings m;
  m.book = "/home/u/book.epd";
  m.first = 1;
  m.second = 0;
  m.tc = 5;
  m.rounds = 7;
  m.sprt = 2;
  m.concurrency = 6;
  m.adjudicate = false;
  s.match = m;
  s.check_updates = false;
  s.skipped_version = update::Version{0, 2, 10};
  EngineEntry builtin{"KorvaneNNUE", {"/opt/velmora/engines/korvane-avx2", {}, std::nullopt}, {{"Hash", "256"}},
                      Protocol::Uci, BuiltinBuild::Avx2};
  EngineEntry crafty{"Crafty \"23\"", {"/usr/games/crafty", {"xboard", "bookpath=/b"}, "/tmp"}, {}, Protocol::Cecp,
                     BuiltinBuild::None};
  s.engines = {builtin, crafty};
  return s;
}

// Keys come in a fixed order with two-space indents and a final newline. Presets are written as
// the values they give: tc 5 as "60+0.6", rounds 7 as 5000, sprt 2 as its elo pair. builtin is
// written only when set, and empty args or options and an unset dir are left out.
TEST(SettingsWrite, DocumentHasItsFixedLayout) {
  const std::string expected = R"({
  "language": "en",
  "time_control": 4,
  "board": {
    "theme": 2,
    "flipped": true
  },
  "players": [
    null,
    1
  ],
  "window": {
    "x": -4,
    "y": 30,
    "width": 1280,
    "height": 900,
    "maximized": true
  },
  "match": {
    "first": 1,
    "second": 0,
    "tc": "60+0.6",
    "rounds": 5000,
    "sprt": [
      -5,
      0
    ],
    "concurrency": 6,
    "adjudicate": false,
    "book": "/home/u/book.epd"
  },
  "update": {
    "check": false,
    "skip": "0.2.10"
  },
  "engines": [
    {
      "name": "KorvaneNNUE",
      "path": "/opt/velmora/engines/korvane-avx2",
      "protocol": "uci",
      "builtin": true,
      "options": [
        {
          "name": "Hash",
          "value": "256"
        }
      ]
    },
    {
      "name": "Crafty \"23\"",
      "path": "/usr/games/crafty",
      "protocol": "xboard",
      "args": [
        "xboard",
        "bookpath=/b"
      ],
      "dir": "/tmp"
    }
  ]
}
)";
  EXPECT_EQ(settings_text(full_settings()), expected);

  // With defaults, the window, match and skip members are absent, while players still lists two
  // nulls.
  const std::string defaults = R"({
  "language": "tr",
  "time_control": 0,
  "board": {
    "theme": 0,
    "flipped": false
  },
  "players": [
    null,
    null
  ],
  "update": {
    "check": true
  },
  "engines": []
}
)";
  EXPECT_EQ(settings_text(Settings{}), defaults);
}

// Reading with 64 processors keeps the concurrency of 6 as written, and the second write must
// match the first byte for byte.
TEST(SettingsWrite, WhatIsWrittenReadsBackTheSame) {
  Settings s = full_settings();
  // Names and paths are bytes to the file: invalid UTF-8 must survive, not break the document.
  s.engines[1].name = "ba\xFF\xFE" "d";
  s.engines[1].command.path = "/opt/\xC3(/engine";
  s.match->book = "/b\xE9.pgn";
  const std::string text = settings_text(s);
  auto back = read_settings(text, 64);
  ASSERT_FALSE(back.malformed);
  EXPECT_EQ(settings_text(back.settings), text);
  EXPECT_EQ(back.settings.engines, s.engines);
  EXPECT_EQ(back.settings.match, s.match);
  EXPECT_EQ(back.settings.window, s.window);
  EXPECT_EQ(back.settings.players, s.players);
}

// A user's locale with a decimal comma and digit grouping must change no byte of the file.
struct CommaDecimals : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  // This locale groups digits by three with a dot, so it would write -12345 as -12.345; the check
  // below shows the writer does not use it.
  std::string do_grouping() const override { return "\3"; }
};

TEST(SettingsWrite, NumbersIgnoreTheUsersLocale) {
  // The locale built here owns the new facet. The old global locale is put back before any check.
  const std::locale before = std::locale::global(std::locale(std::locale::classic(), new CommaDecimals));
  Settings s = full_settings();
  s.window = {-12345, 2000, 1920, 1080, 0};
  const std::string text = settings_text(s);
  auto back = read_settings(text, 8);
  // Read under the comma locale, 2.5 must still give 2, [0, 5.0] preset 1, and 1000 rounds preset
  // 6.
  const Settings odd = read(R"({"time_control": 2.5, "match": {"sprt": [0, 5.0], "rounds": 1000}})");
  std::locale::global(before);
  EXPECT_NE(text.find("\"x\": -12345,"), std::string::npos) << text;
  EXPECT_EQ(back.settings.window, s.window);
  EXPECT_EQ(odd.time_control, 2u);
  EXPECT_EQ(odd.match->sprt, 1u);
  EXPECT_EQ(odd.match->rounds, 6u);
}

// Saves a variable's value when built, and restores it when destroyed, or unsets it if it had
// none. set(nullptr) unsets it. name_ is kept only as a pointer, so the name must outlive the
// object, as string literals do.
class ScopedEnv {
 public:
  explicit ScopedEnv(const char* name) : name_(name) {
    if (const char* v = std::getenv(name)) old_ = v;
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  void set(const char* value) {
    if (value) {
      setenv(name_, value, 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// XDG_CONFIG_HOME counts only when it is an absolute path. Otherwise the .config folder under HOME
// is used, and with neither usable there is no path. An empty value counts as unset.
TEST(SettingsFile, DefaultPathFollowsTheConfigFolder) {
  ScopedEnv config("XDG_CONFIG_HOME"), home("HOME");
  struct Row {
    const char* config;
    const char* home;
    std::optional<fs::path> want;
  };
  const Row rows[] = {
      {"/cfg", "/home/u", fs::path("/cfg/velmora/settings.json")},
      {"", "/home/u", fs::path("/home/u/.config/velmora/settings.json")},
      {nullptr, "/home/u", fs::path("/home/u/.config/velmora/settings.json")},
      {"relative/cfg", "/home/u", fs::path("/home/u/.config/velmora/settings.json")},
      {"/cfg", nullptr, fs::path("/cfg/velmora/settings.json")},
      {nullptr, nullptr, std::nullopt},
      {"", "", std::nullopt},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.config ? r.config : "(unset)") + " " + (r.home ? r.home : "(unset)"));
    config.set(r.config);
    home.set(r.home);
    EXPECT_EQ(settings_file_path(), r.want);
  }
}

// The second write replaces the first whole, after the missing parent folders a and b are made.
// Only settings.json is left behind.
TEST(SettingsFile, WriteReplacesTheFileWholeAndMakesItsFolder) {
  test_support::TempFolder dir("velmora-settings-write");
  const fs::path path = dir.path() / "a" / "b" / "settings.json";
  ASSERT_TRUE(write_settings_file(path, "{\n  \"x\": 1\n}\n"));
  ASSERT_TRUE(write_settings_file(path, "{}\n"));
  EXPECT_EQ(test_support::read_file(path), "{}\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(path.parent_path()), {}), 1) << "no temporary file is left";
  EXPECT_EQ(read_settings_file(path), "{}\n");
  // Only a missing file means "no settings"; any other failure is an error to show.
  EXPECT_EQ(read_settings_file(dir.path() / "missing.json"), std::nullopt);
  // Read errors give the path followed by the system's message and its number.
  EXPECT_EQ(read_settings_file(dir.path()).error(), dir.path().string() + ": Is a directory (os error 21)");
  const fs::path fifo = dir.path() / "fifo.json";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(read_settings_file(fifo).error(), fifo.string() + ": not a regular file") << "a FIFO would block the start";
  EXPECT_EQ(read_settings_file("/dev/zero").error(), "/dev/zero: not a regular file");
}

// The temporary file is named after the target plus ".tmp" and the process id, so a folder with
// that name makes the write fail. The error names the target, and the old file stays as it was.
TEST(SettingsFile, AFailedWriteNamesThePathAndLeavesTheOldFile) {
  test_support::TempFolder dir("velmora-settings-fail");
  // The temporary file's place is taken by a folder: nothing can be written.
  const fs::path path = dir.path() / "settings.json";
  write_file(path, "{\"old\": true}\n");
  fs::create_directory(path.string() + ".tmp" + std::to_string(getpid()));
  auto failed = write_settings_file(path, "{}\n");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), path.string() + ": Is a directory (os error 21)");
  EXPECT_EQ(test_support::read_file(path), "{\"old\": true}\n");

  // The settings folder cannot be made: a file has its name.
  const fs::path blocked = dir.path() / "file" / "settings.json";
  write_file(dir.path() / "file", "x");
  auto no_folder = write_settings_file(blocked, "{}\n");
  ASSERT_FALSE(no_folder);
  EXPECT_TRUE(no_folder.error().starts_with(blocked.string() + ": ")) << no_folder.error();
  EXPECT_TRUE(no_folder.error().ends_with(")")) << no_folder.error();

  // Root ignores permission bits, so the locked case runs only for other users. The folder is made
  // writable again before the assertion, so the temporary folder can still be removed if the
  // assertion returns early.
  if (geteuid() != 0) {
    const fs::path locked = dir.path() / "locked";
    fs::create_directory(locked);
    write_file(locked / "settings.json", "{\"old\": 1}\n");
    chmod((locked / "settings.json").c_str(), 0444);  // a writable file would be rewritten in place
    chmod(locked.c_str(), 0555);
    auto denied = write_settings_file(locked / "settings.json", "{}\n");
    chmod(locked.c_str(), 0755);
    ASSERT_FALSE(denied);
    EXPECT_EQ(denied.error(), (locked / "settings.json").string() + ": Permission denied (os error 13)");
    EXPECT_EQ(test_support::read_file(locked / "settings.json"), "{\"old\": 1}\n");
  }
}

// A copy goes to the first free name in the order .bad, .bad.2, .bad.3 and so on. If a copy
// already holds the same bytes, its name is returned and nothing is written. The folder therefore
// ends with the file and three copies.
TEST(SettingsFile, ACopyNeverReplacesAnotherCopy) {
  test_support::TempFolder dir("velmora-settings-backup");
  const fs::path path = dir.path() / "settings.json";
  const fs::path bad = path.string() + ".bad";
  write_file(bad, "older");
  write_file(path, "{\"engines\": [,]}");
  const struct {
    std::string_view bytes;
    std::string copy;
  } rows[] = {
      {"{\"engines\": [,]}", ".bad.2"},
      {"{\"engines\": [,]}", ".bad.2"},  // held already: written once
      {"older", ".bad"},
      {"[]", ".bad.3"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.bytes);
    auto kept = back_up_settings_file(path, r.bytes);
    ASSERT_TRUE(kept) << kept.error();
    EXPECT_EQ(*kept, path.string() + r.copy);
    EXPECT_EQ(test_support::read_file(*kept), r.bytes);
  }
  EXPECT_EQ(test_support::read_file(bad), "older");
  EXPECT_EQ(test_support::read_file(path), "{\"engines\": [,]}");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 4);

  // A name taken by something that is no copy is passed over, never written into.
  fs::create_directory(path.string() + ".bad.4");
  auto kept = back_up_settings_file(path, "{,}");
  ASSERT_TRUE(kept) << kept.error();
  EXPECT_EQ(*kept, path.string() + ".bad.5");
}

}  // namespace
}  // namespace settings
