// velmora's command line: every option, its errors with their exact texts, and the order of the
// checks.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <limits>

#include "chess/fen.h"
#include "gui/cli/cli.h"
#include "support/temp_folder.h"

namespace {

using cli::CommandLine;

// Views into `words` stay valid for the whole call because `words` outlives `read_command_line`.
// `avx2` defaults to true, so every test sees a machine with AVX2 unless it passes false.
std::expected<CommandLine, std::string> read(std::vector<std::string> words, bool avx2 = true) {
  std::vector<std::string_view> args(words.begin(), words.end());
  return cli::read_command_line(args, avx2);
}

// Each row holds one faulty command line and the exact first error text it must yield. Numbers
// refuse a minus sign, a leading space, empty text and 18446744073709551616, which is one past the
// largest 64-bit unsigned value. Language names are case-sensitive. `--match-start` names its
// missing parts in order: rounds, concurrency, sprt.
TEST(CommandLine, ErrorsCarryTheExactTextOfTheFirstFault) {
  struct Row {
    std::vector<std::string> args;
    const char* error;
  } rows[] = {
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"flip"}, "unknown option 'flip'"},
      {{"--update-now"}, "unknown option '--update-now'"},
      {{"--FLIP"}, "unknown option '--FLIP'"},
      {{"--fen"}, "--fen: missing value"},
      {{"--theme"}, "--theme: missing value"},
      {{"--render"}, "--render: missing value"},
      {{"--theme", "-1"}, "--theme: invalid number '-1'"},
      {{"--time", " 2"}, "--time: invalid number ' 2'"},
      {{"--wait", "18446744073709551616"}, "--wait: invalid number '18446744073709551616'"},
      {{"--white", "one"}, "--white: invalid number 'one'"},
      {{"--options", ""}, "--options: invalid number ''"},
      {{"--match-start"}, "rounds: missing value"},
      {{"--match-start", "1"}, "concurrency: missing value"},
      {{"--match-start", "1", "2"}, "sprt: missing value"},
      {{"--match-start", "1", "x", "3"}, "--match-start: invalid number 'x'"},
      {{"--lang", "de"}, "--lang: unknown language 'de'"},
      {{"--lang", "EN"}, "--lang: unknown language 'EN'"},
      {{"--fen", "8/8/8/8/8/8/8/8 w - - 0 1"}, "--fen: each side must have exactly one king"},
      {{"--moves", "e4 e5 Ke3"}, "--moves: Ke3: illegal move"},
      {{"--moves", "e4 xyz"}, "--moves: xyz: not a move"},
      {{"--time", "6"}, "--time: choose 0 to 5"},
      {{"--theme", "4"}, "--theme: choose 0 to 3"},
      // Ranges are checked after the whole walk: a later unknown word is reported first.
      {{"--time", "6", "--what"}, "unknown option '--what'"},
      {{"--theme", "9", "--time", "9"}, "--time: choose 0 to 5"},
      // The moves are played before the ranges are checked.
      {{"--time", "9", "--moves", "e5"}, "--moves: e5: illegal move"},
      // Two separate words: the second is no option.
      {{"--moves", "e4", "e5"}, "unknown option 'e5'"},
      {{"--pgn", "/nonexistent/games.pgn"}, "/nonexistent/games.pgn: No such file or directory (os error 2)"},
  };
  // Every row must fail. Its first word tags the failure message so a broken row can be told
  // apart.
  for (const Row& r : rows) {
    auto line = read(r.args);
    ASSERT_FALSE(line) << r.args[0];
    EXPECT_EQ(line.error(), r.error) << r.args[0];
  }
}

// One line sets every field at once. "+3" is read as 3, while "-1" is refused above. Both
// `--engine` paths are kept in order. `--match-start` takes exactly three numbers. `--settings`
// and `--no-settings` are both recorded.
TEST(CommandLine, OptionsFillTheLaunchOptions) {
  auto line = read({"--flip", "--no-avx2", "--theme", "+3", "--time", "5", "--white", "1", "--black", "2",
                    "--engine", "/a/b", "--engine", "c", "--lang", "en", "--ply", "4", "--editor", "--match",
                    "--match-start", "1", "2", "3", "--builtin", "/e", "--settings", "s.json", "--no-settings",
                    "--wait", "250", "--click", "e2 e4"});
  ASSERT_TRUE(line) << line.error();
  const app::LaunchOptions& o = line->options;
  EXPECT_TRUE(o.flip);
  EXPECT_FALSE(o.avx2);
  EXPECT_EQ(o.theme, 3u);
  EXPECT_EQ(o.time_control, 5u);
  EXPECT_EQ(o.white, 1u);
  EXPECT_EQ(o.black, 2u);
  EXPECT_EQ(o.engine_paths, (std::vector<std::filesystem::path>{"/a/b", "c"}));
  EXPECT_EQ(o.language, app::Language::English);
  EXPECT_EQ(o.ply, 4u);
  EXPECT_TRUE(o.editor);
  EXPECT_TRUE(o.open_match);
  EXPECT_EQ(o.match_start, (std::array<uint64_t, 3>{1, 2, 3}));
  EXPECT_EQ(o.engines_folder, std::filesystem::path("/e"));
  EXPECT_EQ(o.settings_path, std::filesystem::path("s.json"));
  EXPECT_TRUE(line->no_settings);
  EXPECT_EQ(line->wait_ms, 250u);
  EXPECT_EQ(line->click, "e2 e4");
  // Without `--render` the launch options keep render off.
  EXPECT_FALSE(o.render);
  // With no words, avx2 follows the helper's default of true. Above, `--no-avx2` cleared it.
  EXPECT_TRUE(read({})->options.avx2);
}

// A repeated option replaces its earlier value. The first `--fen` has White to move, where "Kd1"
// cannot be played, yet no error comes, because only the last `--moves` and the last `--fen` are
// used.
TEST(CommandLine, TheLastGivenValueWins) {
  auto line = read({"--fen", "8/8/8/8/8/8/8/K1k5 w - - 0 1", "--fen", "8/8/8/8/8/8/8/K1k5 b - - 0 1", "--moves",
                    "Kd1", "--moves", "Kc2", "--options", "3", "--shortcuts"});
  ASSERT_TRUE(line) << line.error();
  // The moves come after the walk, in the position the last "--fen" gave.
  EXPECT_EQ(line->options.game.moves.size(), 1u);
  // Black's king goes from c1 to c2: rank 2 becomes "2k5" and rank 1 "K7". The halfmove clock goes
  // 0→1, and the full move 1→2 after Black's move.
  EXPECT_EQ(chess::fen_text(line->options.game.current()), "8/8/8/8/8/8/2k5/K7 w - - 1 2");
  // `--shortcuts` came after `--options 3`, so its start action wins.
  EXPECT_EQ(line->options.start_action, (app::Action{app::ActionCode::ToggleShortcuts}));

  const struct {
    const char* word;
    app::Action action;
  } starts[] = {{"--preferences", {app::ActionCode::OpenSettings}},
                {"--engines", {app::ActionCode::OpenEngines}},
                {"--shortcuts", {app::ActionCode::ToggleShortcuts}}};
  // Each start word placed after `--options 2` replaces the engine-options action.
  for (const auto& s : starts) EXPECT_EQ(read({"--options", "2", s.word})->options.start_action, s.action);
  // `--options N` stores N−1 in the action's last field: 2 gives 1. 0 stays 0 rather than going
  // below zero.
  EXPECT_EQ(read({"--options", "2"})->options.start_action, (app::Action{app::ActionCode::OpenEngineOptions, 0, 0, 1}));
  EXPECT_EQ(read({"--options", "0"})->options.start_action, (app::Action{app::ActionCode::OpenEngineOptions, 0, 0, 0}));

  // Moves split on any whitespace: spaces, tabs and newlines. Empty text plays nothing.
  EXPECT_EQ(read({"--moves", ""})->options.game.moves.size(), 0u);
  EXPECT_EQ(read({"--moves", " e4\te5 \n"})->options.game.moves.size(), 2u);
}

// The number is taken only when the next word reads as one. "+2" is read, while "--flip" is left
// for the walk and the count stays 1.
TEST(CommandLine, AnalysisTakesAnOptionalNumber) {
  struct Row {
    std::vector<std::string> args;
    uint64_t lines;
    bool flipped;
  } rows[] = {
      {{"--analysis"}, 1, false},
      {{"--analysis", "3"}, 3, false},
      {{"--analysis", "+2", "--flip"}, 2, true},
      {{"--analysis", "--flip"}, 1, true},
  };
  for (const Row& r : rows) {
    auto line = read(r.args);
    ASSERT_TRUE(line) << line.error();
    EXPECT_EQ(line->options.analysis_lines, r.lines);
    EXPECT_EQ(line->options.flip, r.flipped);
  }
  // A word that is no number stays for the walk.
  EXPECT_EQ(read({"--analysis", "-3"}).error(), "unknown option '-3'");
}

// `--render` takes a path, then up to three numbers: width, height and scale, with defaults 1120,
// 780 and 1.0. Sides go through `render_side`: 800.9 truncates to 800, −5 becomes 0, 1e12
// saturates to UINT32_MAX and NaN gives 0. A non-number such as "--flip" ends the optional list.
TEST(CommandLine, RenderTakesUpToThreeOptionalNumbers) {
  constexpr float NAN_F = std::numeric_limits<float>::quiet_NaN();
  struct Row {
    std::vector<std::string> args;
    uint32_t width, height;
    float scale;
  } rows[] = {
      {{"--render", "a.png"}, 1120, 780, 1.0f},
      {{"--render", "a.png", "800", "600", "2"}, 800, 600, 2.0f},
      {{"--render", "a.png", "800.9", "--flip"}, 800, 780, 1.0f},
      {{"--render", "a.png", "-5"}, 0, 780, 1.0f},
      {{"--render", "a.png", "1e12", "nan", "0.5"}, UINT32_MAX, 0, 0.5f},
      {{"--render", "a.png", "640", "480", "1.5", "--flip"}, 640, 480, 1.5f},
  };
  for (const Row& r : rows) {
    auto line = read(r.args);
    ASSERT_TRUE(line) << line.error();
    ASSERT_TRUE(line->render);
    EXPECT_EQ(line->render->path, "a.png");
    EXPECT_EQ(line->render->width, r.width) << r.args.size();
    EXPECT_EQ(line->render->height, r.height);
    EXPECT_EQ(line->render->scale, r.scale);
    EXPECT_TRUE(line->options.render);
  }
  // A fourth number is no longer optional input and is reported as an unknown word.
  EXPECT_EQ(read({"--render", "a.png", "1", "2", "3", "4"}).error(), "unknown option '4'");
  EXPECT_EQ(cli::render_side(NAN_F), 0u);
  EXPECT_EQ(cli::render_side(3.99f), 3u);
}

// Once `--icon` or `--pieces` has read its path, nothing more is checked: neither "--unknown" nor
// the out-of-range `--time 9` is reported. A bad word before them is still reached first.
TEST(CommandLine, ImageOptionsEndTheWalk) {
  for (const char* word : {"--icon", "--pieces"}) {
    auto line = read({"--time", "9", word, "out.png", "--unknown"});
    ASSERT_TRUE(line) << line.error();
    ASSERT_TRUE(line->image);
    EXPECT_EQ(line->image->path, "out.png");
    EXPECT_EQ(line->image->kind, std::string(word) == "--icon" ? cli::ImageRequest::Icon : cli::ImageRequest::Pieces);
  }
  EXPECT_EQ(read({"--bad", "--icon", "x"}).error(), "unknown option '--bad'");
}

TEST(CommandLine, PgnFilesAreReadAsLossyUtf8) {
  test_support::TempFolder folder("velmora-cli");
  const auto path = folder.path() / "g.pgn";
  // 0xFF is no valid UTF-8 byte. It must come back as U+FFFD (EF BF BD), with the bytes around it
  // kept.
  std::ofstream(path, std::ios::binary) << "[Event \"a\xffz\"]\n\n1. e4 *\n";
  auto line = read({"--pgn", path.string()});
  ASSERT_TRUE(line) << line.error();
  EXPECT_EQ(line->options.pgn_text, "[Event \"a\xEF\xBF\xBDz\"]\n\n1. e4 *\n");
}

TEST(CommandLine, PgnMustBeARegularFile) {
  // A FIFO without a writer would stall the start, /dev/zero would never end.
  test_support::TempFolder folder("velmora-cli-fifo");
  const auto fifo = folder.path() / "games.pgn";
  // Mode 0600 leaves the FIFO readable by this test only. No writer is ever opened.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    std::string path;
    std::string error;
  } rows[] = {
      {fifo.string(), fifo.string() + ": not a regular file"},
      {"/dev/zero", "/dev/zero: not a regular file"},
      {folder.path().string(), folder.path().string() + ": Is a directory (os error 21)"},
  };
  // A FIFO and /dev/zero fail the regular-file check. A directory instead yields the operating
  // system's own error text with its code.
  for (const auto& r : rows) {
    auto line = read({"--pgn", r.path});
    ASSERT_FALSE(line) << r.path;
    EXPECT_EQ(line.error(), r.error);
  }
}

}  // namespace
