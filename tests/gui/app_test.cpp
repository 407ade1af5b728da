/*
 * Checks App::from_options and the settings saves that follow it, each test working in a fresh
 * temporary folder that holds an engines folder and a settings path under cfg. The built-in engine
 * is found as a program in the engines folder and put first, and every stored engine index in
 * players and match moves with it; command-line choices then override the file. A file that cannot
 * be read is kept once as a .bad copy under the next free number at the first save, and each save
 * merges only its own window's changes. Dropping the state, not moving it, stops the match and
 * cancels every session.
 */
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "chess/san.h"
#include "gui/app/actions.h"
#include "gui/app/app.h"
#include "gui/app/game.h"
#include "gui/app/stored.h"
#include "pump.h"
#include "support/temp_folder.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using chess::Color;
using settings::BuiltinBuild;

// Writes the bytes as given, replacing any file at the path; a missing parent folder is not made,
// so callers create it first.
void write_file(const fs::path& p, std::string_view bytes) {
  std::ofstream out(p, std::ios::binary);
  out << bytes;
}

class FromOptions : public ::testing::Test {
 protected:
  // The settings path lies in a cfg folder that does not exist yet, so a test that writes no
  // settings starts with no file; avx2 is on unless a row turns it off.
  FromOptions() : dir_("velmora-app-options") {
    engines_ = dir_.path() / "engines";
    fs::create_directory(engines_);
    options.settings_path = settings_path();
    options.engines_folder = engines_;
    options.avx2 = true;
  }
  fs::path settings_path() const { return dir_.path() / "cfg" / "settings.json"; }
  fs::path engine_file(std::string_view name) const { return engines_ / name; }
  // Only a regular file of that name is needed; a folder of the same name is shown below to be
  // passed over.
  void add_program(std::string_view name) { write_file(engine_file(name), "#!/bin/sh\n"); }
  void write_settings(std::string_view text) {
    fs::create_directories(settings_path().parent_path());
    write_file(settings_path(), text);
  }
  std::string settings_text() const { return test_support::read_file(settings_path()); }
  App build() {
    // Builds from the current options and reports the error text on failure; tests that expect an
    // error call from_options themselves.
    auto app = App::from_options(options, {});
    EXPECT_TRUE(app) << app.error();
    return std::move(*app);
  }

  LaunchOptions options;

 private:
  test_support::TempFolder dir_;
  fs::path engines_;
};

TEST_F(FromOptions, BuiltInEngineComesFromTheEnginesFolder) {
  struct Row {
    // Each row gives which of the two programs exist, the avx2 option, and the program and build
    // expected.
    bool avx2_file, base_file, avx2;
    std::optional<std::string> program;
    BuiltinBuild build;
  };
  // The avx2 program is chosen only when the option allows it; otherwise, or when it is absent,
  // the base program is used, and with no base program no built-in entry is made even if the avx2
  // one exists.
  const Row rows[] = {
      {true, true, true, "korvane-avx2", BuiltinBuild::Avx2},
      {true, true, false, "korvane-base", BuiltinBuild::Base},
      {false, true, true, "korvane-base", BuiltinBuild::Base},
      {true, false, false, std::nullopt, BuiltinBuild::None},
      {false, false, true, std::nullopt, BuiltinBuild::None},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(::testing::Message() << r.avx2_file << r.base_file << r.avx2);
    // Both programs are removed each round so one row's files never carry into the next.
    fs::remove(engine_file("korvane-avx2"));
    fs::remove(engine_file("korvane-base"));
    if (r.avx2_file) add_program("korvane-avx2");
    if (r.base_file) add_program("korvane-base");
    options.avx2 = r.avx2;
    const App app = build();
    if (!r.program) {
      EXPECT_TRUE(app.engines.empty());
      // Without the built-in engine Black stays human.
      EXPECT_EQ(app.players[1], PlayerChoice::human());
      continue;
    }
    ASSERT_EQ(app.engines.size(), 1u);
    const EngineEntry& e = app.engines[0];
    EXPECT_EQ(e.name, "KorvaneNNUE");
    EXPECT_EQ(e.command.path, engine_file(*r.program).string());
    EXPECT_TRUE(e.command.args.empty());
    EXPECT_FALSE(e.command.dir);
    EXPECT_EQ(e.protocol, engine::Protocol::Uci);
    EXPECT_EQ(e.builtin, r.build);
    EXPECT_EQ(app.players[0], PlayerChoice::human());
    EXPECT_EQ(app.players[1], PlayerChoice::engine_at(0));
    EXPECT_EQ(app.time_control, 0u);
    // Untimed: the engine has its 2000 ms per move, the person no clock.
    EXPECT_EQ(app.clocks[1].control.move_time_ms, 2000u);
    EXPECT_EQ(app.clocks[1].remaining, 2000);
    EXPECT_EQ(app.clocks[0].remaining, 0);
  }
  // A folder with the program's name is no program.
  fs::remove(engine_file("korvane-avx2"));
  fs::create_directory(engine_file("korvane-avx2"));
  add_program("korvane-base");
  options.avx2 = true;
  EXPECT_EQ(build().engines.at(0).builtin, BuiltinBuild::Base);
}

TEST_F(FromOptions, InsertedBuiltInMovesEveryEngineIndexUp) {
  add_program("korvane-avx2");
  // Stored indexes 0 and 1 name A and B; with the built-in entry put first both shift to 1 and 2,
  // in players and in the match choice alike.
  const std::string text = R"({"players": [0, 1], "match": {"first": 0, "second": 1},
    "engines": [{"name": "A", "path": "/a"}, {"name": "B", "path": "/b"}]})";
  write_settings(text);
  const App app = build();
  ASSERT_EQ(app.engines.size(), 3u);
  EXPECT_EQ(app.engines[0].builtin, BuiltinBuild::Avx2);
  EXPECT_EQ(app.engines[1].name, "A");
  EXPECT_EQ(app.players[0], PlayerChoice::engine_at(1));
  EXPECT_EQ(app.players[1], PlayerChoice::engine_at(2));
  EXPECT_EQ(app.match_settings->first, 1u);
  EXPECT_EQ(app.match_settings->second, 2u);
  // Inserted entries wait for the next save.
  EXPECT_EQ(settings_text(), text);
}

TEST_F(FromOptions, BuiltInEntryKeepsItsOptionsAndSwitchesBuild) {
  add_program("korvane-base");
  // A stored built-in entry whose program is gone takes the present base program, the built-in
  // name and build, and keeps its stored options; Black's index 0 still points to it.
  write_settings(R"({"engines": [{"name": "Old", "path": "/gone/korvane-avx2", "builtin": true,
    "options": [{"name": "Hash", "value": "64"}]}], "players": [null, 0]})");
  const App app = build();
  ASSERT_EQ(app.engines.size(), 1u);
  EXPECT_EQ(app.engines[0].name, "KorvaneNNUE");
  EXPECT_EQ(app.engines[0].command.path, engine_file("korvane-base").string());
  EXPECT_EQ(app.engines[0].builtin, BuiltinBuild::Base);
  EXPECT_EQ(app.engines[0].options, (std::vector<std::pair<std::string, std::string>>{{"Hash", "64"}}));
  EXPECT_EQ(app.players[1], PlayerChoice::engine_at(0));
}

TEST_F(FromOptions, VanishedBuiltInProgramRemovesTheEntryAndSaves) {
  // Index 1 is the built-in entry and no program is in the engines folder, so it is dropped:
  // White's 2 (C) becomes 1, and Black's 1 (K) becomes a person.
  write_settings(R"({"players": [2, 1], "engines": [{"name": "A", "path": "/a"},
    {"name": "K", "path": "/k", "builtin": true}, {"name": "C", "path": "/c"}]})");
  // In render mode the app has no settings path and the file keeps K.
  options.render = true;
  {
    const App app = build();
    EXPECT_EQ(app.engines.size(), 2u);
    EXPECT_FALSE(app.settings_path);
  }
  EXPECT_NE(settings_text().find("\"K\""), std::string::npos) << "a render never writes the settings";

  options.render = false;
  const App app = build();
  ASSERT_EQ(app.engines.size(), 2u);
  EXPECT_EQ(app.engines[1].name, "C");
  EXPECT_EQ(app.players[0], PlayerChoice::engine_at(1));
  EXPECT_EQ(app.players[1], PlayerChoice::human());
  // The saved list lacks K, and Black is stored with no engine.
  const auto saved = settings::read_settings(settings_text(), 4).settings;
  ASSERT_EQ(saved.engines.size(), 2u);
  EXPECT_EQ(saved.players[0], 1u);
  EXPECT_FALSE(saved.players[1]);
}

TEST_F(FromOptions, EnginePathsAreNamedByTheirStems) {
  options.engines_folder.reset();
  // Each path is named by its stem: only the last extension goes, a name starting with a dot is
  // kept whole, .. gives an empty name, and a byte that is not UTF-8 is kept as it is.
  const std::pair<const char*, const char*> rows[] = {
      {"/e/stock.fish", "stock"}, {"/e/stock.fish.exe", "stock.fish"}, {"/e/plain", "plain"},
      {"/e/.hidden", ".hidden"}, {"/e/..", ""},  {"relative/crafty-23.1", "crafty-23"},
      {"/e/bad\xFF.x", "bad\xFF"},
  };
  for (const auto& [path, _] : rows) options.engine_paths.emplace_back(path);
  const App app = build();
  ASSERT_EQ(app.engines.size(), std::size(rows));
  for (size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_EQ(app.engines[i].name, rows[i].second) << rows[i].first;
    EXPECT_EQ(app.engines[i].command.path, rows[i].first);
    EXPECT_EQ(app.engines[i].builtin, BuiltinBuild::None);
    EXPECT_EQ(app.engines[i].protocol, engine::Protocol::Uci);
  }
}

TEST_F(FromOptions, WhiteAndBlackNumberTheEnginesFromOne) {
  options.engines_folder.reset();
  options.engine_paths = {"/e/one", "/e/two"};
  struct Row {
    std::optional<uint64_t> white, black;
    std::optional<std::string> error;
  };
  // Engines are numbered from 1 on the command line: 0 or a number past the two engines is refused
  // with the message shown, and 2 and 1 give White the second engine (index 1) and Black the first
  // (index 0).
  const Row rows[] = {
      {3, std::nullopt, "--white/--black: there is no engine 3"},
      {0, std::nullopt, "--white/--black: engines are numbered from 1"},
      {1, 0, "--white/--black: engines are numbered from 1"},
      {std::nullopt, 9, "--white/--black: there is no engine 9"},
      {2, 1, std::nullopt},
  };
  for (const Row& r : rows) {
    options.white = r.white;
    options.black = r.black;
    auto app = App::from_options(options, {});
    if (r.error) {
      ASSERT_FALSE(app);
      EXPECT_EQ(app.error(), *r.error);
    } else {
      ASSERT_TRUE(app) << app.error();
      EXPECT_EQ(app->players[0], PlayerChoice::engine_at(1));
      EXPECT_EQ(app->players[1], PlayerChoice::engine_at(0));
    }
  }
}

TEST_F(FromOptions, CommandLineChoicesOverrideTheFile) {
  // The file sets English, time control 1, theme 2 and flipping; the options replace the first
  // three.
  write_settings(R"({"language": "en", "time_control": 1, "board": {"theme": 2, "flipped": true}})");
  options.time_control = 3;
  options.language = texts::Language::Turkish;
  options.theme = 1;
  App app = build();
  EXPECT_EQ(app.time_control, 3u);
  // Time control 3 gives each side 300000 ms with a 3000 ms increment.
  EXPECT_EQ(app.clocks[0].remaining, 300000);
  EXPECT_EQ(app.clocks[1].control.increment_ms, 3000u);
  EXPECT_EQ(app.language, texts::Language::Turkish);
  EXPECT_EQ(app.board_theme, 1u);
  EXPECT_TRUE(app.flipped) << "--flip can only turn flipping on";

  // Every launch option is reset, and flipping is then set by the option alone.
  options = {};
  options.flip = true;
  EXPECT_TRUE(build().flipped);
}

TEST_F(FromOptions, StartUpStepsRunAfterTheGameIsSet) {
  chess::Game game(chess::start_position());
  for (const char* san : {"e4", "e5", "Nf3"}) ASSERT_TRUE(chess::play_move(game, *chess::parse_san(game.current(), san)));
  options.game = game;
  options.analysis_lines = 9;
  // Ply 1 shows the game after its first move, and nine lines are cut to 4; the analysis line
  // holds all three moves.
  options.ply = 1;
  options.rollback_notice = update::Version{0, 2, 0};
  options.language = texts::Language::English;
  App app = build();
  ASSERT_TRUE(app.analysis);
  EXPECT_EQ(app.analysis->line_count, 4u);
  EXPECT_EQ(app.analysis->line.size(), 3u);
  EXPECT_EQ(app.game.moves.size(), 1u);
  // The rollback notice names the version that failed to start and is shown as the status.
  EXPECT_EQ(app.status, "0.2.0 could not start; the previous version was restored.");

  options = {};
  // Zero lines are raised to 1, and PGN text holding two games opens the chooser instead of
  // loading either.
  options.analysis_lines = 0;
  options.pgn_text = "[Event \"a\"]\n\n1. e4 *\n\n[Event \"b\"]\n\n1. d4 *\n";
  app = build();
  ASSERT_TRUE(app.analysis);
  EXPECT_EQ(app.analysis->line_count, 1u);
  ASSERT_TRUE(app.dialog);
  const auto* chooser = std::get_if<dialog::GameChooser>(&*app.dialog);
  ASSERT_TRUE(chooser);
  EXPECT_EQ(chooser->games.size(), 2u);
}

TEST_F(FromOptions, MalformedFileIsKeptAsBadBeforeTheFirstSave) {
  const std::string broken = R"({"engines": [{"name": "A", "path": "/a", "args": ["--token=s3cret"]},], "time_control": 3})";
  write_settings(broken);
  // The file hides an engine's token from others: so must its copy. An older copy of other bytes
  // stays as it is; this one takes the next name.
  ::chmod(settings_path().c_str(), 0600);
  const fs::path older = settings_path().string() + ".bad";
  write_file(older, "an older copy");
  const fs::path bad = settings_path().string() + ".bad.2";
  App app = build();
  // The broken file yields no engines and the default time control, not its 3.
  EXPECT_TRUE(app.engines.empty());
  EXPECT_EQ(app.time_control, 0u);
  EXPECT_EQ(settings_text(), broken) << "reading never touches the file";
  // Said at start, in the language shown.
  EXPECT_EQ(app.status,
            settings_path().string() + ": ge\u00e7erli JSON de\u011fil; settings.json.bad.2 olarak saklan\u0131r");
  // With no language chosen the message above came in Turkish; choosing English gives the same
  // message in English.
  options.language = Language::English;
  EXPECT_EQ(build().status, settings_path().string() + ": not valid JSON; kept as settings.json.bad.2");

  app.time_control = 2;
  app.status.reset();
  // The first save copies the start-up bytes to .bad.2 with the original file's 0600 mode, leaves
  // the older copy, and writes the new settings.
  save_settings(app);
  EXPECT_FALSE(app.status) << *app.status;
  EXPECT_EQ(test_support::read_file(bad), broken);
  EXPECT_EQ(test_support::read_file(older), "an older copy");
  struct stat st {};
  ASSERT_EQ(::stat(bad.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(settings::read_settings(settings_text(), 1).settings.time_control, 2u);

  // Later saves leave the kept copy alone.
  app.time_control = 4;
  save_settings(app);
  EXPECT_EQ(test_support::read_file(bad), broken);

  // A sound file is never copied.
  fs::remove(older);
  fs::remove(bad);
  // Both copies are gone and the file is now sound, so a further save makes no copy.
  App again = build();
  save_settings(again);
  EXPECT_FALSE(fs::exists(older));
}

TEST_F(FromOptions, EnginesThatAreNoListAreKeptAsBadBeforeTheFirstSave) {
  // The engines cannot be read back, but the next save would drop them for good.
  options.language = Language::English;
  // Engines given as an object, a number, null or a string cannot be read as a list; each time the
  // other keys are still applied and the file is copied at the first save.
  for (std::string_view engines : {R"({"name": "A", "path": "/a", "options": [{"name": "Hash", "value": "64"}]})",
                                   "5", "null", R"("/a")"}) {
    SCOPED_TRACE(engines);
    const std::string text = R"({"engines": )" + std::string(engines) + R"(, "time_control": 3})";
    write_settings(text);
    const fs::path bad = settings_path().string() + ".bad";
    // The copy is removed each round so every text takes the plain .bad name.
    fs::remove(bad);
    App app = build();
    EXPECT_TRUE(app.engines.empty());
    EXPECT_EQ(app.time_control, 3u) << "the other keys are still read";
    EXPECT_EQ(app.status, settings_path().string() + ": some values cannot be read; kept as settings.json.bad");
    app.time_control = 2;
    app.status.reset();
    save_settings(app);
    EXPECT_FALSE(app.status) << *app.status;
    EXPECT_EQ(test_support::read_file(bad), text);
  }
}

// A hand edit that breaks the file while the window runs: the next save keeps it under a name of
// its own, never over the copy kept from the start, and says so as the start does.
TEST_F(FromOptions, AHandEditWhileTheWindowRunsIsKeptBesideTheStartUpCopy) {
  // The start-up bytes hold an engine found nowhere else, with a trailing comma making them
  // invalid JSON.
  const std::string at_start = R"({"engines": [{"name": "Only here", "path": "/only/here"},]})";
  const std::string not_json = R"({"time_control": 1 "engines": []})";
  // The not-JSON text lacks a comma between keys; the unreadable text is valid JSON whose args is
  // a string, not a list.
  const std::string unreadable = R"({"engines": [{"name": "Args", "path": "/args", "args": "-x"}]})";
  const fs::path bad = settings_path().string() + ".bad";
  const std::string path = settings_path().string();
  const struct {
    Language language;
    std::string start, not_json, unreadable;
  } rows[] = {
      {Language::English, path + ": not valid JSON; kept as settings.json.bad",
       path + ": edited meanwhile and not valid JSON; kept as settings.json.bad.2",
       path + ": edited meanwhile and some values cannot be read; kept as settings.json.bad.3"},
      {Language::Turkish, path + ": ge\u00e7erli JSON de\u011fil; settings.json.bad olarak saklan\u0131r",
       path + ": bu arada d\u00fczenlenmi\u015f ve ge\u00e7erli JSON de\u011fil; settings.json.bad.2 olarak "
              "sakland\u0131",
       path + ": bu arada d\u00fczenlenmi\u015f ve baz\u0131 de\u011ferler okunam\u0131yor; settings.json.bad.3 olarak "
              "sakland\u0131"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(static_cast<int>(r.language));
    // Each language starts from an empty cfg folder so copy numbers begin again at .bad.
    fs::remove_all(settings_path().parent_path());
    write_settings(at_start);
    options.language = r.language;
    App app = build();
    EXPECT_EQ(app.status, r.start);
    // Each change saves and then checks that the new time control reached the file, whatever else
    // the save reports.
    auto change = [&](uint64_t time_control) {
      app.time_control = time_control;
      app.status.reset();
      save_settings(app);
      EXPECT_EQ(settings::read_settings(settings_text(), 1).settings.time_control, time_control) << settings_text();
    };
    // The first save copies the start-up bytes to .bad.
    change(2);
    EXPECT_FALSE(app.status) << *app.status;
    EXPECT_EQ(test_support::read_file(bad), at_start);

    // Bytes edited by hand after start are kept under .bad.2 and the status says so.
    write_settings(not_json);
    change(3);
    EXPECT_EQ(app.status, r.not_json);
    EXPECT_EQ(test_support::read_file(bad), at_start) << "the engine only the start-up bytes held is gone";
    EXPECT_EQ(test_support::read_file(bad.string() + ".2"), not_json);

    write_settings(unreadable);
    change(4);
    EXPECT_EQ(app.status, r.unreadable);
    EXPECT_EQ(test_support::read_file(bad.string() + ".3"), unreadable);

    change(5);  // a change after a sound save is said by no one
    EXPECT_FALSE(app.status) << *app.status;
    // The folder holds the settings file and its three copies.
    EXPECT_EQ(std::distance(fs::directory_iterator(settings_path().parent_path()), {}), 4);
  }
}

// Two windows that started on a malformed file, and a hand edit before either saved: each set of
// bytes is kept once, and the window whose save found the edit says so.
TEST_F(FromOptions, TwoWindowsKeepTheStartUpBytesAndTheHandEditOnce) {
  options.language = Language::English;
  // A trailing comma makes the start-up file invalid JSON for both windows.
  const std::string at_start = "{\"language\": \"en\",}";
  const std::string edited = "{\"language\": \"en\", \"engines\": [{\"name\": \"B\", \"path\": \"/b\"},]}";
  write_settings(at_start);
  App first = build();
  App second = build();
  write_settings(edited);
  // The second window's save finds the hand edit, keeps it as .bad.2 beside the start-up bytes in
  // .bad, and writes its flip.
  perform_action(second, {ActionCode::FlipBoard});
  EXPECT_EQ(second.status,
            settings_path().string() + ": edited meanwhile and not valid JSON; kept as settings.json.bad.2");
  EXPECT_EQ(test_support::read_file(settings_path().string() + ".bad"), at_start);
  EXPECT_EQ(test_support::read_file(settings_path().string() + ".bad.2"), edited);

  // The first window then finds a sound file, copies nothing, says nothing, and keeps the second
  // window's flip beside its own theme change.
  perform_action(first, {ActionCode::NextBoardTheme});
  EXPECT_FALSE(first.status) << *first.status;
  EXPECT_EQ(std::distance(fs::directory_iterator(settings_path().parent_path()), {}), 3);
  const auto stored = settings::read_settings(settings_text(), 1).settings;
  EXPECT_TRUE(stored.flipped);
  EXPECT_EQ(stored.board_theme, 1u);
}

// A user's settings file is made as any of their files is: under umask 077 nobody else may read it.
TEST_F(FromOptions, ANewSettingsFileFollowsTheUmask) {
  // The file's mode is 0666 less the umask: 0600 under 077, 0644 under 022; the old umask is
  // restored before checking.
  for (const mode_t mask : {mode_t{077}, mode_t{022}}) {
    fs::remove_all(settings_path().parent_path());
    const mode_t before = ::umask(mask);
    App app = build();
    app.time_control = 2;
    save_settings(app);
    ::umask(before);
    struct stat st {};
    ASSERT_EQ(::stat(settings_path().c_str(), &st), 0) << app.status.value_or("");
    EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask) << "umask " << mask;
  }
}

TEST_F(FromOptions, ASettingsFileThatCannotBeReadIsShownAtEveryChangeAndNeverOverwritten) {
  const std::string kept = R"({"language": "en", "engines": [{"name": "A", "path": "/a"}]})";
  const fs::path path = settings_path();
  // The status after start-up, then after a change that would save.
  auto start_and_change = [&] {
    App app = build();
    std::string report = app.status.value_or("(no status)");
    app.time_control = 4;
    app.status.reset();
    save_settings(app);
    return report + "\n" + app.status.value_or("(no status)");
  };
  const struct {
    const char* what;
    std::function<void()> make;
    mode_t kind;
    std::string status;
  } rows[] = {
      {"a folder", [&] { fs::create_directories(path); }, S_IFDIR, path.string() + ": Is a directory (os error 21)"},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, S_IFIFO, path.string() + ": not a regular file"},
      // As a run under sudo with umask 077 leaves it: root's file in the user's own folder, where
      // a save could rename a new file over it.
      {"a file the user may not read",
       [&] {
         write_settings(kept);
         // Without read rights for a normal user; run as root, the file stays root's own and the
         // cfg folder is given to user 65534, who runs the check below.
         fs::permissions(path, ::geteuid() == 0 ? fs::perms::owner_read | fs::perms::owner_write : fs::perms::none);
         if (::geteuid() == 0) {
           ASSERT_EQ(::chown(path.parent_path().c_str(), 65534, 65534), 0);
         }
       },
       S_IFREG, path.string() + ": Permission denied (os error 13)"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    fs::remove_all(path);
    fs::create_directories(path.parent_path());
    r.make();
    std::string report;
    if (::geteuid() == 0 && r.kind == S_IFREG) {
      // Root reads any file: the user's run is a child as an unprivileged user.
      int channel[2];
      ASSERT_EQ(::pipe(channel), 0);
      // The child drops its groups, group and user to 65534; exit code 2 means the drop failed and
      // the row is skipped, 3 that the report could not be sent.
      const pid_t child = ::fork();
      if (child == 0) {
        ::close(channel[0]);
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        const std::string text = start_and_change();
        ::_exit(::write(channel[1], text.data(), text.size()) < 0 ? 3 : 0);
      }
      ::close(channel[1]);
      char buffer[1024];
      // Reads until the child's end of the pipe closes at its exit, so the whole report arrives.
      for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;) report.append(buffer, static_cast<size_t>(n));
      ::close(channel[0]);
      int status = 0;
      ::waitpid(child, &status, 0);
      if (WIFEXITED(status) && WEXITSTATUS(status) == 2) continue;  // no unprivileged user here
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << report;
    } else {
      report = start_and_change();
    }
    EXPECT_EQ(report, r.status + "\n" + r.status) << "shown at start, and again at a change that cannot be stored";
    struct stat st {};
    // lstat checks that the path itself is still the folder, FIFO or regular file made for the
    // row, not a new file put in its place.
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & S_IFMT, r.kind);
    if (r.kind == S_IFREG) {
      // Owner read is added back so the kept bytes can be compared.
      fs::permissions(path, fs::perms::owner_read, fs::perm_options::add);
      EXPECT_EQ(settings_text(), kept);
    }
    EXPECT_FALSE(fs::exists(path.string() + ".bad"));
    EXPECT_EQ(std::distance(fs::directory_iterator(path.parent_path()), {}), 1) << "nothing else was written";
  }
}

TEST_F(FromOptions, AStartUpNoticeComesBeforeTheSettingsErrorNotInstead) {
  // A folder at the settings path makes reading fail, and an unterminated PGN tag makes the PGN
  // text fail as well.
  fs::create_directories(settings_path());  // a settings file that cannot be read
  options.pgn_text = "[Event \"no moves\"";
  App app = build();
  ASSERT_TRUE(app.status);
  EXPECT_NE(*app.status, settings_path().string() + ": Is a directory (os error 21)") << "the --pgn error first";
  // Each action shows the next waiting message: the settings error after the PGN notice, then
  // nothing.
  perform_action(app, {ActionCode::StepPly, -1});
  EXPECT_EQ(app.status, settings_path().string() + ": Is a directory (os error 21)");
  perform_action(app, {ActionCode::StepPly, -1});
  EXPECT_FALSE(app.status);
}

// Two windows on one settings file: each save writes only what its own window changed since it
// last read or wrote the file, so neither undoes the other.
TEST_F(FromOptions, TwoWindowsDoNotUndoEachOthersChanges) {
  add_program("korvane-avx2");  // both windows put the built-in engine first, not yet saved
  write_settings(R"({"language": "tr", "engines": [{"name": "A", "path": "/a"}]})");
  App first = build();
  App second = build();
  // Reads the file as it is stored now.
  auto stored = [&] { return settings::read_settings(settings_text(), 1).settings; };

  // An engine added in the first window, as the engine detection adds one.
  EngineEntry added;
  added.name = "Added";
  added.command.path = "/added";
  // The first window's list becomes the built-in entry, A and the added one, saved as three
  // entries.
  first.engines.push_back(added);
  save_settings(first);
  ASSERT_EQ(stored().engines.size(), 3u) << settings_text();

  perform_action(second, {ActionCode::FlipBoard});  // the other window merely flips the board
  EXPECT_FALSE(second.status) << *second.status;
  ASSERT_EQ(stored().engines.size(), 3u) << "the added engine is gone: " << settings_text();
  EXPECT_EQ(stored().engines[2].name, "Added");
  EXPECT_TRUE(stored().flipped);

  // The first window's language save keeps the second window's flip.
  perform_action(first, {ActionCode::ToggleLanguage});
  EXPECT_TRUE(stored().flipped) << "the flip is gone: " << settings_text();
  EXPECT_EQ(stored().language, Language::English);
  EXPECT_EQ(stored().engines.size(), 3u);

  // White chosen in the second window is engine "A" of its list; the file's list is longer, and
  // the choice names the same engine there.
  perform_action(second, {ActionCode::NextPlayer, 0});
  // Two steps take White from a person to the built-in entry and then to A, index 1 in this
  // window.
  perform_action(second, {ActionCode::NextPlayer, 0});
  ASSERT_EQ(second.players[0], PlayerChoice::engine_at(1));
  EXPECT_EQ(stored().language, Language::English);
  ASSERT_EQ(stored().engines.size(), 3u);
  ASSERT_TRUE(stored().players[0]);
  // The stored choice resolves to A in the file's three-entry list.
  EXPECT_EQ(stored().engines[*stored().players[0]].name, "A");
}

TEST_F(FromOptions, FailedSaveShowsThePathAndKeepsTheFile) {
  write_settings("{\"time_control\": 1}\n");
  App app = build();
  // A folder where the save's temporary file, named from the process id, would go makes the save
  // fail; the status names the settings path and the old bytes stay.
  fs::create_directory(settings_path().string() + ".tmp" + std::to_string(getpid()));
  app.time_control = 5;
  save_settings(app);
  EXPECT_EQ(app.status, settings_path().string() + ": Is a directory (os error 21)");
  EXPECT_EQ(settings_text(), "{\"time_control\": 1}\n");
}

TEST_F(FromOptions, UnchangedPlacementAndMatchChoiceWriteNothing) {
  App app = build();
  // The first call writes the placement; a repeat with the same value writes nothing even after
  // the file is deleted, while a different last field writes again.
  const settings::WindowPlacement placement{10, 20, 800, 600, 0};
  remember_window_placement(app, placement);
  ASSERT_TRUE(fs::exists(settings_path()));
  fs::remove(settings_path());
  remember_window_placement(app, placement);
  EXPECT_FALSE(fs::exists(settings_path()));
  remember_window_placement(app, {10, 20, 800, 600, 1});
  EXPECT_TRUE(fs::exists(settings_path()));

  fs::remove(settings_path());
  // Match settings from the dialog follow the same rule: the same choice twice writes once, and a
  // changed book path writes again.
  app.dialog = dialog::MatchSetup{settings::match_settings_defaults(0, 4)};
  remember_match_settings(app);
  ASSERT_TRUE(fs::exists(settings_path()));
  fs::remove(settings_path());
  remember_match_settings(app);
  EXPECT_FALSE(fs::exists(settings_path()));
  std::get<dialog::MatchSetup>(*app.dialog).settings.book = "/b.pgn";
  remember_match_settings(app);
  EXPECT_TRUE(fs::exists(settings_path()));
}

TEST_F(FromOptions, RemovingAnEngineFixesThePlayers) {
  options.engines_folder.reset();
  options.engine_paths = {"/e/zero", "/e/one", "/e/two"};
  // White 3 and Black 2 are indexes 2 and 1; removing index 7 does nothing, and removing 1 moves
  // White to 1 and gives Black to a person.
  options.white = 3;
  options.black = 2;
  App app = build();
  remove_engine(app, 7);
  EXPECT_EQ(app.engines.size(), 3u);
  remove_engine(app, 1);
  ASSERT_EQ(app.engines.size(), 2u);
  EXPECT_EQ(app.players[0], PlayerChoice::engine_at(1));
  EXPECT_EQ(app.players[1], PlayerChoice::human());
  // Untimed: the person who took over Black has no clock.
  EXPECT_EQ(app.clocks[1].remaining, 0);
  EXPECT_EQ(app.clocks[1].control.move_time_ms, 0u);
  // The file already holds the shorter list and White's new index.
  const auto saved = settings::read_settings(settings_text(), 1).settings;
  EXPECT_EQ(saved.engines.size(), 2u);
  EXPECT_EQ(saved.players[0], 1u);

  // In analysis the analysing engine follows its entry, or falls to the first UCI engine.
  toggle_analysis(app);
  // Analysis starts on engine 0; with engine 1 chosen, removing entry 0 moves it to 0, and
  // removing the last UCI engine leaves none.
  ASSERT_EQ(app.analysis->engine, 0u);
  app.analysis->engine = 1;
  remove_engine(app, 0);
  EXPECT_EQ(app.analysis->engine, 0u);
  remove_engine(app, 0);
  EXPECT_FALSE(app.analysis->engine);
}

}  // namespace
}  // namespace app

namespace app {
namespace {

TEST(AppRelease, DroppingTheStateStopsTheMatchAndCancelsEverySession) {
  // Kept outside the scope so they can be checked after the state is destroyed.
  std::shared_ptr<std::atomic<bool>> stop;
  std::array<session::CancelCounter, 3> counters;
  // The sessions' own threads wake the window too (their engine cannot start), so the wakes
  // only show that one came; the sent event is looked for in the channel itself.
  gui_test::CountingWaker waker;
  {
    App app{waker.waker()};
    // One engine plays both sides and analyses, so three sessions exist after e4.
    app.engines = {EngineEntry{"E", {"/e", {}, std::nullopt}}};
    app.running_match.emplace();
    stop = app.running_match->stop;
    set_player(app, Color::White, PlayerChoice::engine_at(0));
    set_player(app, Color::Black, PlayerChoice::engine_at(0));
    play_game_move(app, *chess::parse_san(app.game.current(), "e4"), 0);
    toggle_analysis(app);
    ASSERT_TRUE(app.sessions[0] && app.sessions[1] && app.analysis_session);
    counters = {app.sessions[0]->cancel_counter(), app.sessions[1]->cancel_counter(),
                app.analysis_session->cancel_counter()};
    // A live session's counter is below UINT64_MAX; releasing the session sets it to that value.
    EXPECT_LT(counters[0]->load(), UINT64_MAX);
    App moved = std::move(app);
    EXPECT_FALSE(stop->load()) << "moving the state releases nothing";
    // The moved-to state's sender and receiver still form one channel.
    events::send_ui_event(moved.event_sender, moved.waker, events::UiEvent{events::UiEvent::Resigned{0, 1}});
    EXPECT_GE(waker.count(), 1u);
    bool resigned = false;
    // Drains every event, since session threads may have sent others first.
    while (auto event = moved.events.try_recv()) {
      const auto* r = std::get_if<events::UiEvent::Resigned>(&event->value);
      resigned = resigned || (r && r->slot == 0 && r->generation == 1);
    }
    EXPECT_TRUE(resigned) << "the moved state's channel carries the event";
  }
  // Leaving the scope destroys the moved state, which stops the match and releases all three
  // sessions.
  EXPECT_TRUE(stop->load());
  for (const auto& c : counters) EXPECT_EQ(c->load(), UINT64_MAX);
}

}  // namespace
}  // namespace app
