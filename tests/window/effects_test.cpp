/*
 * Tests for run_effect, which carries out the app's file-dialog, save, open, book and clipboard
 * effects through an EffectHost. ScriptedHost stands in for the windowing side: it answers each
 * dialog with the next scripted path, records every request and holds a fake clipboard. Each test
 * gets a fresh fixture with its own temporary folder, App and host. Results are checked in the
 * App's state and in the files left in that folder.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "chess/fen.h"
#include "gui/app/game.h"
#include "gui/window/effects.h"
#include "support/temp_folder.h"

namespace window {
namespace {

namespace fs = std::filesystem;
using app::App;
using app::Effect;

// Answers the dialogs from a script and records what it was asked.
class ScriptedHost : public EffectHost {
 public:
  // Consumed front first, one per dialog; once empty, every further dialog is answered with
  // nullopt, as a cancelled one.
  std::deque<std::optional<fs::path>> choices;
  // Every dialog asked for, in order, cancelled ones included.
  std::vector<shell::FileDialog> requests;
  // nullopt stands for a clipboard that holds no text.
  std::optional<std::string> clipboard;
  const App* watched = nullptr;   // the state whose drag each dialog finds
  // One entry per dialog, filled only while watched is set: whether a drag was still active when
  // that dialog opened.
  std::vector<bool> drag_held;

  // The request and drag state are recorded before the answer is chosen, so a cancelled dialog
  // still counts (CancelledDialogsDoNothing expects four requests).
  std::optional<fs::path> choose_file(const shell::FileDialog& request) override {
    requests.push_back(request);
    if (watched) drag_held.push_back(watched->drag.active());
    if (choices.empty()) return std::nullopt;
    auto next = choices.front();
    choices.pop_front();
    return next;
  }
  void set_clipboard_text(const std::string& text) override { clipboard = text; }
  std::optional<std::string> clipboard_text() override { return clipboard; }
};

// Binary mode writes the text byte for byte, and the ofstream truncates any existing file.
void write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

class WindowEffects : public testing::Test {
 protected:
  test_support::TempFolder folder_{"window-effects"};
  // A reference into folder_: it is valid only because folder_ is declared, and so built, before
  // it.
  const fs::path& dir_ = folder_.path();
  App app_{events::UiWaker{}};
  ScriptedHost host_;
};

// Each dialog lists its own kind first and "All files" second, named in the language passed in;
// save dialogs also carry a default extension and a replace question with a {} placeholder in both
// languages.
TEST_F(WindowEffects, DialogsOfferTheirKindThenAllFilesInTheStatesLanguage) {
  const shell::FileDialog book = file_dialog(Effect::ChooseBook, texts::Language::English);
  ASSERT_EQ(book.filters.size(), 2u);
  EXPECT_EQ(book.filters[0].name, "Opening books (*.epd, *.pgn)");
  EXPECT_EQ(book.filters[0].patterns, (std::vector<std::string>{"*.epd", "*.pgn"}));
  EXPECT_EQ(book.filters[1].name, "All files");
  EXPECT_EQ(book.filters[1].patterns, std::vector<std::string>{"*"});
  EXPECT_FALSE(book.save);
  const shell::FileDialog engines = file_dialog(Effect::AddEngine, texts::Language::Turkish);
  EXPECT_TRUE(engines.filters[0].executables);
  EXPECT_EQ(engines.filters[1].name, "Bütün dosyalar");
  const shell::FileDialog save = file_dialog(Effect::SavePgn, texts::Language::English);
  EXPECT_TRUE(save.save);
  EXPECT_EQ(save.default_extension, "pgn");
  EXPECT_NE(save.replace_question.find("{}"), std::string::npos);
  EXPECT_NE(file_dialog(Effect::SavePgn, texts::Language::Turkish).replace_question.find("{}"), std::string::npos);
}

// The old content is replaced, status stays empty on success, and a directory count of one proves
// no other file was left behind.
TEST_F(WindowEffects, SavingWritesTheWholeGameOverTheChosenFile) {
  std::ofstream(dir_ / "game.pgn", std::ios::binary) << "old game\n";
  host_.choices = {dir_ / "game.pgn"};
  run_effect(app_, Effect{Effect::SavePgn, "[Event \"?\"]\n\n*\n"}, host_);
  EXPECT_EQ(test_support::read_file(dir_ / "game.pgn"), "[Event \"?\"]\n\n*\n");
  EXPECT_FALSE(app_.status);
  // Nothing but the game: no temporary file is left.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

// A new game file is made as the user's shell would make it: under umask 077 only they may read it.
TEST_F(WindowEffects, ANewGameFileFollowsTheUmask) {
  // The new file's mode must be 0666 with the mask's bits cleared: 077 gives 0600, 022 gives 0644.
  for (const mode_t mask : {mode_t{077}, mode_t{022}}) {
    // std::to_string writes the mask in decimal (077 is 63, 022 is 18), so each mask gets its own
    // file name.
    const fs::path path = dir_ / ("game-" + std::to_string(mask) + ".pgn");
    host_.choices = {path};
    // The previous umask is restored right after the run, before any assertion, so a failure
    // cannot leave the process with a changed mask.
    const mode_t before = ::umask(mask);
    run_effect(app_, Effect{Effect::SavePgn, "new game\n"}, host_);
    ::umask(before);
    // The streamed *app_.status is evaluated only on failure, that is, when status holds a value.
    EXPECT_FALSE(app_.status) << *app_.status;
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask) << "umask " << mask;
  }
}

// The link's relative target resolves against the link's own folder; after saving, the link must
// still be a link and the target must hold the new text.
TEST_F(WindowEffects, SavingOverALinkWritesItsTarget) {
  fs::create_directory(dir_ / "games");
  write(dir_ / "games" / "target.pgn", "old game\n");
  fs::create_symlink("games/target.pgn", dir_ / "link.pgn");
  host_.choices = {dir_ / "link.pgn"};
  run_effect(app_, Effect{Effect::SavePgn, "new game\n"}, host_);
  EXPECT_FALSE(app_.status) << *app_.status;
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.pgn"));
  EXPECT_EQ(test_support::read_file(dir_ / "games" / "target.pgn"), "new game\n");
}

// First case: a path below a regular file cannot be created, and the status message must begin
// with that path followed by ": ".
TEST_F(WindowEffects, AFailedSaveLeavesTheOldFileAndNamesThePath) {
  write(dir_ / "plain", "a file, not a folder\n");
  host_.choices = {dir_ / "plain" / "game.pgn"};
  run_effect(app_, Effect{Effect::SavePgn, "new game\n"}, host_);
  ASSERT_TRUE(app_.status);
  EXPECT_EQ(app_.status->rfind((dir_ / "plain" / "game.pgn").string() + ": ", 0), 0u) << *app_.status;

  // A full disk, for root too: a file size limit makes the write fail part way (EFBIG, with
  // SIGXFSZ ignored as the program ignores it).
  const fs::path kept = dir_ / "kept";
  fs::create_directories(kept);
  write(kept / "game.pgn", "old game\n");
  host_.choices = {kept / "game.pgn"};
  // With SIGXFSZ ignored, going past the four-byte limit makes the write fail instead of ending
  // the test process.
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit old_limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  rlimit small = old_limit;
  small.rlim_cur = 4;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // The limit and handler are restored before any assertion, so a failing ASSERT leaves the
  // process as it was.
  run_effect(app_, Effect{Effect::SavePgn, "new game, longer than the limit\n"}, host_);
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);
  ASSERT_TRUE(app_.status);
  EXPECT_EQ(app_.status->rfind((kept / "game.pgn").string() + ": ", 0), 0u) << *app_.status;
  // The old text is intact and the folder holds one file: the partial write reached neither the
  // target nor a leftover file.
  EXPECT_EQ(test_support::read_file(kept / "game.pgn"), "old game\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(kept), fs::directory_iterator()), 1) << "a temporary file was left";
}

// No choices are scripted, so all four dialogs are cancelled: nothing is written and no status is
// set.
TEST_F(WindowEffects, CancelledDialogsDoNothing) {
  for (Effect::Kind kind : {Effect::AddEngine, Effect::OpenPgn, Effect::ChooseBook, Effect::SavePgn}) {
    run_effect(app_, Effect{kind, "x"}, host_);
  }
  EXPECT_EQ(host_.requests.size(), 4u);
  EXPECT_FALSE(app_.status);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 0);
}

// A dialog opened by a key while the button holds a piece: the drag is over before it shows, so
// nothing after it (motion, a release, the next press) can finish the drag.
TEST_F(WindowEffects, EveryFileDialogEndsAHeldDragBeforeItOpens) {
  app::start_new_game(app_);
  // Watching the app lets choose_file record whether the drag was still held when each dialog
  // opened.
  host_.watched = &app_;
  const chess::Piece pawn = app_.game.current().board[chess::make_square(4, 1)];
  for (Effect::Kind kind : {Effect::AddEngine, Effect::OpenPgn, Effect::ChooseBook, Effect::SavePgn}) {
    app_.selection = chess::make_square(4, 1);
    // The drag and selection are set again before each effect, because the previous effect ended
    // them.
    app_.drag = {chess::make_square(4, 1), pawn};
    ASSERT_TRUE(app_.drag.active());
    run_effect(app_, Effect{kind, "x"}, host_);
    EXPECT_FALSE(app_.drag.active()) << "effect " << int(kind);
  }
  // All four dialogs must have opened with no drag held.
  EXPECT_EQ(host_.drag_held, std::vector<bool>(4, false));
}

// The byte after "Caf" does not form valid UTF-8 on its own and must come back as U+FFFD. A
// missing file then sets a status that starts with its path and leaves the loaded two moves in
// place.
TEST_F(WindowEffects, OpeningAPgnFileLoadsItAndReportsAReadError) {
  write(dir_ / "accents.pgn", "[Event \"Caf\xe9\"]\n[White \"A\"]\n[Black \"B\"]\n[Result \"*\"]\n\n1. e4 e5 *\n");
  host_.choices = {dir_ / "accents.pgn"};
  run_effect(app_, Effect{Effect::OpenPgn, {}}, host_);
  EXPECT_EQ(app_.game.moves.size(), 2u);
  bool replaced = false;
  for (const auto& tag : app_.pgn_tags) replaced |= tag.name == "Event" && tag.value == "Caf\uFFFD";
  EXPECT_TRUE(replaced);

  host_.choices = {dir_ / "missing.pgn"};
  run_effect(app_, Effect{Effect::OpenPgn, {}}, host_);
  ASSERT_TRUE(app_.status);
  EXPECT_EQ(app_.status->rfind((dir_ / "missing.pgn").string() + ": ", 0), 0u) << *app_.status;
  EXPECT_EQ(app_.game.moves.size(), 2u);
}

// A FEN on the clipboard sets the position, move text yields three moves, and a clipboard with no
// text changes neither the game nor the status.
TEST_F(WindowEffects, ClipboardCopyAndPasteCarryFenAndPgn) {
  const std::string fen = "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2";
  run_effect(app_, Effect{Effect::CopyText, fen}, host_);
  EXPECT_EQ(host_.clipboard, fen);
  run_effect(app_, Effect{Effect::Paste, {}}, host_);
  EXPECT_EQ(chess::fen_text(app_.game.current()), fen);

  host_.clipboard = "1. d4 d5 2. c4";
  run_effect(app_, Effect{Effect::Paste, {}}, host_);
  EXPECT_EQ(app_.game.moves.size(), 3u);

  host_.clipboard.reset();  // a picture, say: nothing happens
  run_effect(app_, Effect{Effect::Paste, {}}, host_);
  EXPECT_EQ(app_.game.moves.size(), 3u);
  EXPECT_FALSE(app_.status);
}

// The first choice, made with no dialog open, is dropped. The choices are refilled because that
// first dialog consumed them, and only the second choice, made with MatchSetup open, lands in its
// settings.
TEST_F(WindowEffects, ChosenBookGoesIntoAnOpenMatchDialogOnly) {
  host_.choices = {dir_ / "book.epd"};
  run_effect(app_, Effect{Effect::ChooseBook, {}}, host_);
  app_.dialog = dialog::MatchSetup{};
  host_.choices = {dir_ / "book.epd"};
  run_effect(app_, Effect{Effect::ChooseBook, {}}, host_);
  EXPECT_EQ(std::get<dialog::MatchSetup>(*app_.dialog).settings.book, dir_ / "book.epd");
}

}  // namespace
}  // namespace window
