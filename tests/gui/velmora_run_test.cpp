// velmora's start as a library: the render road builds the state from the command line, replays
// the clicks, lets engines answer, and paints; the tests read the state, not the pixels.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <thread>

#include "bin/velmora/run.h"
#include "chess/types.h"
#include "gui/app/drain.h"
#include "support/temp_folder.h"
#include "support/wait.h"
#include "sys/file_lock.h"
#include "update/state.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* STOCKFISH = "/usr/games/stockfish";

class VelmoraRun : public testing::Test {
 protected:
  // Puts "--render FILE" before the given words, so every case takes the render road; the default
  // settings path points into the temporary folder, so no real user file is involved.
  velmora::RunOutcome run(std::vector<std::string> words) {
    words.insert(words.begin(), {"--render", (folder_.path() / "view.png").string()});
    // The views point into words, which lives until velmora::run returns.
    std::vector<std::string_view> args(words.begin(), words.end());
    velmora::Environment env;
    env.avx2 = true;
    env.default_settings_path = folder_.path() / "user" / "settings.json";
    return velmora::run(args, env);
  }
  // Moves as coordinate text such as "e2e4", so whole games compare as plain string vectors.
  static std::vector<std::string> moves(const app::App& app) {
    std::vector<std::string> texts;
    for (const chess::Move& m : app.game.moves) texts.push_back(chess::move_text(m));
    return texts;
  }
  // Engines on a busy machine may need longer than the render waited: keep draining, bounded.
  static void drain_until(app::App& app, const std::function<bool()>& done) {
    // The 60-second deadline bounds the loop when an engine never answers; each round hands queued
    // engine events to the state, then sleeps 10 ms so the loop does not spin.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      app::drain_events(app);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  // gtest builds a fresh fixture for each test, so every test gets its own empty folder.
  test_support::TempFolder folder_{"velmora-run"};
};

TEST_F(VelmoraRun, ClicksPlayMovesOnlyWhenAPersonIsToMove) {
  struct Row {
    std::vector<std::string> args;
    std::vector<std::string> moves;
    std::optional<chess::Square> selection;
  } rows[] = {
      {{"--click", "e2 e4"}, {"e2e4"}, std::nullopt},
      {{"--flip", "--click", "g1 f3 b8 c6"}, {"g1f3", "b8c6"}, std::nullopt},
      {{"--click", "e2"}, {}, chess::make_square(4, 1)},
      {{"--click", "e7 e5"}, {}, std::nullopt},  // not White's pieces
      {{"--moves", "e4 f6 d4 g5", "--click", "d1 h5 e8"}, {"e2e4", "f7f6", "d2d4", "g7g5", "d1h5"}, std::nullopt},
      {{"--fen", "7k/4P3/8/8/8/8/8/K7 w - - 0 1", "--click", "e7 e8 e6"}, {"e7e8r"}, std::nullopt},
      {{"--analysis", "--fen", "7k/8/8/8/8/8/8/K7 b - - 0 1", "--click", "h8 g8"}, {"h8g8"}, std::nullopt},
  };
  // Rows: with --flip the same square names still play the same moves; clicking a Black piece
  // while White is to move plays nothing; e2 alone leaves make_square(4, 1) selected; after
  // --moves "e4 f6 d4 g5" the clicks play Qh5, which mates, so e8 selects nothing; the promotion
  // click comes out as e7e8r; with --analysis the clicks move Black's king.
  for (const Row& r : rows) {
    auto out = run(r.args);
    // ASSERT ends the test at the first row whose run fails, because the checks after it read
    // out.app.
    ASSERT_TRUE(out.result) << out.result.error();
    ASSERT_TRUE(out.app);
    EXPECT_EQ(moves(*out.app), r.moves) << r.args.back();
    EXPECT_EQ(out.app->selection, r.selection) << r.args.back();
    EXPECT_TRUE(fs::exists(folder_.path() / "view.png"));
    // Removing the picture lets the next row's exists check show that its own run wrote one.
    fs::remove(folder_.path() / "view.png");
  }
  // The game is over after the mate: the last click selects nothing.
  auto mated = run({"--moves", "f3 e5 g4", "--click", "d8 h4 e2"});
  ASSERT_TRUE(mated.result) << mated.result.error();
  EXPECT_EQ(mated.app->game.moves.size(), 4u);
  EXPECT_FALSE(mated.app->selection);
}

TEST_F(VelmoraRun, StartOptionsOpenWhatTheyName) {
  struct Row {
    std::vector<std::string> args;
    std::function<bool(const app::App&)> shows;
  } rows[] = {
      {{"--preferences"}, [](const app::App& a) { return a.dialog && std::holds_alternative<dialog::Settings>(*a.dialog); }},
      {{"--engines", "--shortcuts"},
       [](const app::App& a) { return a.dialog && std::holds_alternative<dialog::Shortcuts>(*a.dialog); }},
      {{"--match"}, [](const app::App& a) { return a.dialog && std::holds_alternative<dialog::MatchSetup>(*a.dialog); }},
      {{"--editor"}, [](const app::App& a) { return a.editor.has_value(); }},
      {{"--options", "1"}, [](const app::App& a) { return !a.dialog; }},  // no engine 1: nothing opens
      {{"--engine", "/x/y", "--options", "1"},
       [](const app::App& a) { return a.dialog && std::holds_alternative<dialog::EngineOptions>(*a.dialog); }},
      {{"--moves", "e4 e5 Nf3", "--analysis", "--ply", "1"},
       [](const app::App& a) { return a.analysis && a.game.moves.size() == 1 && a.analysis->line.size() == 3; }},
      {{"--lang", "en", "--theme", "2", "--time", "3", "--flip"},
       [](const app::App& a) {
         return a.language == app::Language::English && a.board_theme == 2 && a.time_control == 3 && a.flipped;
       }},
  };
  // Rows: of --engines and --shortcuts the later one's dialog is open; --options 1 opens nothing
  // without an engine; --ply 1 keeps a 3-move analysis line while the game stands after 1 move.
  for (const Row& r : rows) {
    auto out = run(r.args);
    ASSERT_TRUE(out.result) << out.result.error();
    EXPECT_TRUE(r.shows(*out.app)) << r.args.front();
  }
}

TEST_F(VelmoraRun, ErrorsEndTheRoadBeforeThePicture) {
  struct Row {
    std::vector<std::string> args;
    const char* error;
  } rows[] = {
      {{"--click", "e2 e44"}, "--click: invalid square 'e44'"},
      {{"--click", "E2"}, "--click: invalid square 'E2'"},
      {{"--white", "0"}, "--white/--black: engines are numbered from 1"},
      {{"--black", "3", "--engine", "/x/y"}, "--white/--black: there is no engine 3"},
  };
  for (const Row& r : rows) {
    auto out = run(r.args);
    ASSERT_FALSE(out.result);
    EXPECT_EQ(out.result.error(), r.error);
    // No picture is written when the run ends in an error.
    EXPECT_FALSE(fs::exists(folder_.path() / "view.png"));
  }
  // The squares before a bad word were clicked.
  auto out = run({"--click", "e2 e4 x"});
  ASSERT_TRUE(out.app);
  EXPECT_EQ(moves(*out.app), std::vector<std::string>{"e2e4"});
  // Sizes the picture cannot have are refused with a clear error.
  for (std::vector<std::string> size : {std::vector<std::string>{"40000"}, {"800", "0"}, {"800", "600", "nan"}}) {
    std::vector<std::string> words{"--render", (folder_.path() / "big.png").string()};
    words.insert(words.end(), size.begin(), size.end());
    std::vector<std::string_view> args(words.begin(), words.end());
    // Uses a default Environment directly instead of the fixture's run, so the words are exactly
    // the render and its size.
    auto big = velmora::run(args, velmora::Environment{});
    ASSERT_FALSE(big.result);
    EXPECT_FALSE(big.result.error().empty());
  }
}

TEST_F(VelmoraRun, RenderNeverReadsTheUsersSettingsOrBuiltInEngine) {
  // The user file asks for a flipped board; the render's state must come out unflipped, with no
  // engines and no settings path.
  test_support::write_file(folder_.path() / "user" / "settings.json", R"({"flipped": true, "language": "en"})");
  auto out = run({});
  ASSERT_TRUE(out.result) << out.result.error();
  EXPECT_FALSE(out.app->flipped);
  EXPECT_TRUE(out.app->engines.empty());
  EXPECT_FALSE(out.app->settings_path);
}

TEST_F(VelmoraRun, StockfishPlaysBlackAndAnswersWithinTheWait) {
  ASSERT_TRUE(fs::exists(STOCKFISH)) << "stockfish is not installed (scripts/setup-deps installs it)";
  // --black 1 names the first engine, which the state holds as engine_at(0): engines are numbered
  // from 1 on the command line.
  auto out = run({"--engine", STOCKFISH, "--black", "1", "--click", "e2 e4", "--wait", "3000"});
  ASSERT_TRUE(out.result) << out.result.error();
  app::App& app = *out.app;
  // The engine's reply may come after the render's wait has ended, so events keep being drained
  // until the second move arrives.
  drain_until(app, [&] { return app.game.moves.size() >= 2; });
  // Exactly two moves: White is a person, so nothing plays after Black's answer.
  ASSERT_EQ(app.game.moves.size(), 2u);
  EXPECT_EQ(chess::move_text(app.game.moves[0]), "e2e4");
  EXPECT_FALSE(app.game_end);
  EXPECT_EQ(app.players[1], app::PlayerChoice::engine_at(0));
}

TEST_F(VelmoraRun, StockfishAnalysesWithThreeLines) {
  ASSERT_TRUE(fs::exists(STOCKFISH)) << "stockfish is not installed (scripts/setup-deps installs it)";
  auto out = run({"--engine", STOCKFISH, "--analysis", "3", "--wait", "1500"});
  ASSERT_TRUE(out.result) << out.result.error();
  app::App& app = *out.app;
  ASSERT_TRUE(app.analysis);
  EXPECT_EQ(app.analysis->line_count, 3u);
  EXPECT_EQ(app.analysis->engine, 0u);
  // Waits until the third line exists and has moves, because lines can arrive before their
  // principal variations.
  drain_until(app, [&] { return app.analysis->lines.size() == 3 && !app.analysis->lines[2].pv_moves.empty(); });
  ASSERT_EQ(app.analysis->lines.size(), 3u);
  for (const app::InfoLine& line : app.analysis->lines) EXPECT_FALSE(line.pv_moves.empty());
}

TEST_F(VelmoraRun, TheWindowRoadGetsTheEnginesBesideTheProgramAndTheUsersSettings) {
  std::optional<app::LaunchOptions> seen;
  velmora::Environment env;
  env.program_path = SUITE_DIR "/velmora";
  env.avx2 = true;
  env.default_settings_path = folder_.path() / "user" / "settings.json";
  // The window callback records the options it received and fills slot with an error; run returns
  // that error after the callback.
  env.window = [&](app::LaunchOptions o, std::optional<std::string>& slot) -> std::expected<bool, std::string> {
    seen = std::move(o);
    slot = "--white/--black: engines are numbered from 1";
    return false;
  };
  std::vector<std::string_view> args{"--flip"};
  auto out = velmora::run(args, env);
  ASSERT_FALSE(out.result);  // the state's error comes after the window closed
  EXPECT_EQ(out.result.error(), "--white/--black: engines are numbered from 1");
  ASSERT_TRUE(seen);
  // The engines folder and the program folder are both derived from program_path's directory.
  EXPECT_EQ(seen->engines_folder, fs::path(SUITE_DIR "/engines"));
  EXPECT_EQ(seen->program_folder, fs::path(SUITE_DIR));
  EXPECT_EQ(seen->settings_path, env.default_settings_path);
  EXPECT_FALSE(seen->update_source);  // no install.json beside it: not an installed copy
  EXPECT_TRUE(seen->flip);

  // The built suite really has its engines there: the state plays the built-in engine.
  seen->settings_path.reset();
  auto app = app::App::from_options(*seen, {});
  ASSERT_TRUE(app) << app.error();
  ASSERT_FALSE(app->engines.empty());
  EXPECT_NE(app->engines[0].builtin, settings::BuiltinBuild::None);
  EXPECT_EQ(fs::path(app->engines[0].command.path).parent_path(), fs::path(SUITE_DIR "/engines"));
  // players[1] is Black, which the window road gives to the first built-in engine.
  EXPECT_EQ(app->players[1], app::PlayerChoice::engine_at(0));

  std::vector<std::string_view> none;
  // With no words and no window callback, run refuses and points to --render.
  EXPECT_EQ(velmora::run(none, velmora::Environment{}).result.error(), "this build has no window yet: use --render FILE");
}

// Another program that keeps install.lock (a hung setup) holds a start only so long: it says on
// standard error what it waits for, then opens the window without settling, the reason in the
// status line.
TEST_F(VelmoraRun, AStartWaitsForALockedInstallFolderOnlySoLong) {
  using namespace std::chrono_literals;
  const fs::path f = folder_.path() / "install";
  fs::create_directories(f);
  // A pending update state is written first so the test can later show that nothing was settled.
  ASSERT_TRUE(update::write_update_state({{"velmora"}, {0, 2, 0}}, f));
  auto held = sys::FileLock::take(f / "install.lock", false, std::nullopt);
  ASSERT_TRUE(held && *held);
  std::optional<app::LaunchOptions> seen;
  velmora::Environment env;
  env.program_path = f / "velmora";
  // After 200 ms the start prints its notice; after 600 ms it gives up waiting and goes on.
  env.lock_notice = 200ms;
  env.lock_limit = 600ms;
  env.window = [&](app::LaunchOptions o, std::optional<std::string>&) -> std::expected<bool, std::string> {
    seen = std::move(o);
    return false;
  };
  const fs::path err = folder_.path() / "stderr.txt";
  // Flushing before descriptor 2 is swapped keeps earlier buffered output out of the captured
  // file.
  std::fflush(stderr);
  // A duplicate of descriptor 2 is kept so the real standard error can be restored afterwards.
  const int saved = ::dup(2);
  const int file = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ::dup2(file, 2);
  ::close(file);
  // Starting on another thread lets a start that never returns be caught by the 10-second wait
  // below.
  auto started = std::async(std::launch::async, [&] {
    std::vector<std::string_view> args{"--no-settings", "--lang", "en"};
    return velmora::run(args, env);
  });
  const bool in_time = started.wait_for(10s) == std::future_status::ready;
  held->reset();  // lets a start that waits for good go on, so that the test ends
  const auto out = started.get();
  // Flushing again before restoring makes sure the notice has reached the file.
  std::fflush(stderr);
  ::dup2(saved, 2);
  ::close(saved);
  // The assertions come only after standard error is restored, so gtest's own failure messages do
  // not go into the captured file.
  ASSERT_TRUE(in_time) << "the start waits for the lock without bound";
  ASSERT_TRUE(out.result) << out.result.error();
  EXPECT_EQ(test_support::read_file(err),
            "update: waiting for another program to release " + (f / "install.lock").string() + "\n");
  ASSERT_TRUE(seen);
  auto app = app::App::from_options(*seen, {});
  ASSERT_TRUE(app) << app.error();
  EXPECT_EQ(app->status, "The pending update was left for a later start: another program holds " +
                             (f / "install.lock").string());
  // The update state still equals what was written above, so the held lock stopped the update from
  // being settled.
  EXPECT_EQ(update::read_update_state(f), (update::UpdateState{{"velmora"}, {0, 2, 0}})) << "nothing settled";
}

// What a started program saw: its arguments, whether it leads its own session, its open files.
struct Started {
  // The arguments joined with '|' after each, so empty words and spaces are visible.
  std::string args;
  // True when the program's session id equals its pid, which holds only for a session leader.
  bool own_session = false;
  // The program's listing of its open file descriptors.
  std::string fds;
};

// The script writes done last, so once it exists the other files are complete; the wait is bounded
// at 60 seconds.
Started wait_for_start(const fs::path& out) {
  // A detached start: on a busy machine it may take a while.
  test_support::wait_until([&] { return fs::exists(out / "done"); }, std::chrono::seconds(60));
  Started s;
  s.args = test_support::read_file(out / "args");
  s.own_session = test_support::read_file(out / "session") == test_support::read_file(out / "pid");
  s.fds = test_support::read_file(out / "fds");
  return s;
}

TEST_F(VelmoraRun, RestartStartsTheProgramInItsOwnSessionWithoutUpdateNow) {
  const fs::path out = folder_.path();
  const fs::path script = out / "program";
  // The script records its arguments, its pid, field 6 of /proc/self/stat (the session id) and its
  // descriptor listing, then touches done.
  test_support::write_file(script,
                           "#!/bin/sh\ncd \"$(dirname \"$0\")\"\n"
                           "printf '%s|' \"$@\" > args\necho $$ > pid\ncut -d' ' -f6 /proc/$$/stat > session\n"
                           "ls -l /proc/$$/fd/ > fds 2>&1\ntouch done\n");
  ::chmod(script.c_str(), 0755);
  // A pipe like an engine's: it must not reach the new program.
  int pipe_ends[2];
  // The pipe is close-on-exec; its inode number identifies it in the new program's descriptor
  // listing.
  ASSERT_EQ(::pipe2(pipe_ends, O_CLOEXEC), 0);
  struct stat pipe_stat {};
  ::fstat(pipe_ends[0], &pipe_stat);

  // The words include --update-now twice, an empty word and a word with a space.
  std::vector<std::string_view> args{"--fen", "8/8/8/8/8/8/8/K1k5 w - - 0 1", "--update-now", "--flip", "",
                                     "two words", "--update-now"};
  ASSERT_TRUE(velmora::restart_program(script, args));
  const Started s = wait_for_start(out);
  // Both --update-now words are dropped, while the empty word and the two-word argument reach the
  // program unchanged.
  EXPECT_EQ(s.args, "--fen|8/8/8/8/8/8/8/K1k5 w - - 0 1|--flip||two words|");
  EXPECT_TRUE(s.own_session);
  EXPECT_EQ(s.fds.find("pipe:[" + std::to_string(pipe_stat.st_ino) + "]"), std::string::npos) << s.fds;
  ::close(pipe_ends[0]);
  ::close(pipe_ends[1]);

  // An empty program path is refused before anything is started.
  EXPECT_EQ(velmora::restart_program({}, args).error(), "restart: the program's own path is unknown");
  const auto missing = velmora::restart_program(out / "missing", args);
  ASSERT_FALSE(missing);
  // A missing program gives its path and the system error text.
  EXPECT_EQ(missing.error(), (out / "missing").string() + ": No such file or directory (os error 2)");
}

}  // namespace
