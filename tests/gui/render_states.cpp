// Renders the window in a set of states to PNG files for people to look at:
//   render_states FOLDER
#include <cstdio>
#include <filesystem>
#include <string>

#include "chess/fen.h"
#include "gui/app/game.h"
#include "gui/app/screens.h"
#include "gui/editor/editor.h"
#include "gui/view/render.h"
#include "view_states.h"

namespace {

// Counts failed renders and failed saves; main turns any failure into exit status 1.
int failures = 0;

void save(const app::App& app, const std::filesystem::path& folder, const std::string& name, uint64_t w = 1120,
          uint64_t h = 780, double s = 1) {
  // Every picture is drawn 1.5 s after the turn started, so any drawing that depends on time shows
  // the same moment in each picture.
  auto bitmap = view::render_view(app, w, h, s, app.turn_start + std::chrono::milliseconds(1500));
  if (!bitmap) {
    // A failed render is reported with the picture's name and skipped, and the run goes on to the
    // other states.
    std::fprintf(stderr, "%s: %s\n", name.c_str(), bitmap.error().c_str());
    ++failures;
    return;
  }
  auto saved = canvas::save_png(*bitmap, folder / (name + ".png"));
  if (!saved) {
    std::fprintf(stderr, "%s\n", saved.error().c_str());
    ++failures;
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Exit status 2 means wrong usage, as distinct from 1 for failed pictures.
  if (argc != 2) {
    std::fprintf(stderr, "usage: render_states FOLDER\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  using texts::Language;
  using gui_test::new_app;

  save(new_app(), folder, "start-tr");
  {
    app::App app = new_app();
    app.language = Language::English;
    save(app, folder, "start-en");
  }
  save(gui_test::engine_game_state(), folder, "engine-game-en");
  save(gui_test::engine_game_state(Language::Turkish), folder, "engine-game-tr");
  // 2240 × 1560 at scale 2 is the default 1120 × 780 at twice the density.
  save(gui_test::engine_game_state(), folder, "engine-game-en-s2", 2240, 1560, 2);
  {
    app::App app = gui_test::engine_game_state();
    app.flipped = true;
    app.board_theme = 1;
    // A long status text, to see how a long message is laid out.
    app.status = "Korvane 1.0 (avx2): could not start the engine: /opt/engines/korvane: execve: No such file or "
                 "directory (os error 2)";
    save(app, folder, "engine-game-flipped-green-status");
  }
  save(gui_test::analysis_state(3), folder, "analysis-3-en");
  save(gui_test::analysis_state(4, Language::Turkish), folder, "analysis-4-tr");
  {
    app::App app = gui_test::analysis_state(1);
    app.flipped = true;
    app.board_theme = 2;
    app.analysis->lines[0].score = engine::Score{engine::Score::Mate, -3};
    save(app, folder, "analysis-mate-flipped-blue");
  }
  {
    app::App app = gui_test::analysis_state(2);
    app.board_theme = 3;
    // With no engine and no lines, the analysis panel is drawn with nothing to show.
    app.analysis->engine.reset();
    app.analysis->lines.clear();
    save(app, folder, "analysis-no-engine-grey");
  }
  save(gui_test::match_state(12), folder, "match-running-en");
  save(gui_test::match_state(200, Language::Turkish), folder, "match-200-tr");
  save(gui_test::match_state(200), folder, "match-200-en-s2", 2240, 1560, 2);
  {
    app::App app = gui_test::match_state(30);
    // The match is marked finished, and its outcome and SPRT progress are set by hand rather than
    // by a run.
    app.running_match->finished = true;
    app.running_match->outcome = 1;
    app.running_match->sprt_progress = 1.4;
    save(app, folder, "match-finished-h1");
  }
  {
    app::App app = gui_test::engine_game_state();
    gui_test::play(app, "d6 c3 O-O h3 Nb8 d4 Nbd7");
    // An illegal-move end for Black that carries the move text; 'e7e9' names a square off the
    // board.
    app.game_end = app::GameEnd{app::GameEndKind::IllegalMove, chess::Color::Black, "e7e9"};
    save(app, folder, "ended-illegal-move");
  }
  {
    app::App app = new_app();
    app.language = Language::English;
    gui_test::play(app, "f3 e5 g4 Qh4#");
    save(app, folder, "checkmate");
  }
  // Sizes well below 1120 × 780, down to 200 × 150.
  save(gui_test::engine_game_state(), folder, "small-640x480", 640, 480, 1);
  save(gui_test::analysis_state(4), folder, "small-analysis-700x420", 700, 420, 1);
  save(gui_test::match_state(20), folder, "small-match-600x400", 600, 400, 1);
  save(gui_test::engine_game_state(), folder, "tiny-200x150", 200, 150, 1);
  // 1400 × 975 is the default size times 1.25.
  save(gui_test::engine_game_state(), folder, "odd-scale-1.25", 1400, 975, 1.25);
  // The dialogs the command line cannot open, at full and at a small size.
  {
    app::App app = gui_test::engine_game_state();
    update::UpdateManifest m;
    m.version = {0, 2, 0};
    m.notes_tr = "";
    m.notes_en = "Faster search on long time controls.\n\nThe match view shows the SPRT track.\n"
                 "A longer note that has to wrap over more than one line of the dialog because it goes on and on.";
    // One app is reused here, and each save shows the state set just before it, so the order of
    // the assignments decides every picture.
    app.dialog = dialog::Update{};
    app.language = Language::Turkish;
    app.update_phase.value = update::UpdatePhase::Available{m};
    save(app, folder, "dialog-update-available-tr");
    app.language = Language::English;
    app.update_phase.value = update::UpdatePhase::Downloading{m, 7 << 20, 12 << 20};
    save(app, folder, "dialog-update-downloading");
    save(app, folder, "dialog-update-downloading-small", 480, 360);
    app.update_phase.value = update::UpdatePhase::Failed{"https://updates.example/manifest.json: connect: Connection refused (os error 111)"};
    save(app, folder, "dialog-update-failed");
    app.dialog = dialog::Settings{};
    // The failed phase from the previous picture is kept, so the settings dialog is drawn with it
    // first and then with the available update.
    app.update_source = update::UpdateSource{};
    save(app, folder, "dialog-settings-failed");
    app.update_phase.value = update::UpdatePhase::Available{m};
    save(app, folder, "dialog-settings-available-s2", 2240, 1560, 2);
  }
  {
    app::App app = gui_test::engine_game_state();
    dialog::GameChooser chooser;
    // Thirty games, with every third a White win and the rest draws; game 2 has '?' as White.
    for (int i = 0; i < 30; ++i) {
      pgn::PgnGame g;
      g.tags = {{"Event", "Velmora Open 2026"}, {"Date", "2026.12.14"}, {"White", i == 2 ? "?" : "Magnus Example-Longname"},
                {"Black", "Hikaru Example"}};
      g.result = i % 3 == 0 ? chess::GameResult::WhiteWins : chess::GameResult::Draw;
      chooser.games.push_back(std::move(g));
    }
    // Scrolled one step, so the list does not start at its top.
    chooser.scroll = 1;
    app.dialog = std::move(chooser);
    save(app, folder, "dialog-games");
    save(app, folder, "dialog-games-small", 480, 360);
  }
  {
    app::App app = gui_test::engine_game_state();
    using dialog::OptionField;
    // Each field holds a name, the option kind with its default and range, and the edited value.
    std::vector<OptionField> fields = {
        {"Hash", {engine::OptionSpin{16, 1, 65536}}, "1024"},
        {"Ponder", {engine::OptionCheck{false}}, "true"},
        {"Style", {engine::OptionCombo{"Normal", {"Solid", "Normal", "Risky"}}}, "Risky"},
        {"SyzygyPath", {engine::OptionString{""}}, "/very/long/path/to/the/tablebases/of/seven/pieces/and/more/3-4-5-6-7"},
        {"Threads", {engine::OptionSpin{1, 1, 512}}, "1"},
    };
    app.dialog = dialog::EngineOptions{3, dialog::OptionsProbe{dialog::OptionsProbe::Fields{fields}}, 0, 0};
    save(app, folder, "dialog-options-edited");
    save(app, folder, "dialog-options-edited-small", 480, 360);
    app.dialog = dialog::EngineOptions{std::nullopt, dialog::OptionsProbe{dialog::OptionsProbe::Failed{
                                                         "could not start the engine: /opt/x: execve: No such file"}}, 0, 0};
    save(app, folder, "dialog-options-failed");
  }
  {
    app::App app = gui_test::engine_game_state();
    app.dialog = dialog::Settings{};
    save(app, folder, "dialog-over-game");
    save(app, folder, "dialog-over-narrow-panel", 150, 420, 1);
  }
  {
    app::App app = gui_test::match_state(40);
    app.dialog = dialog::Shortcuts{};
    save(app, folder, "dialog-over-match");
  }
  {
    // The position editor: a refused position, flipped, with an en-passant square and at scale 2.
    app::App app = new_app(*chess::parse_fen("4k3/8/8/8/3Pp3/8/8/R3K2R b KQ d3 0 1"));
    app.language = Language::English;
    // The editor opens on the position above: Black to move, d3 as the en-passant square and White
    // able to castle both ways.
    app::open_editor(app);
    app.editor->selected = {chess::Color::White, chess::PieceKind::Queen};
    editor::place_piece(*app.editor, 60);  // the Black king replaced: no kings for Black
    (void)editor::apply_editor(*app.editor);
    app.flipped = true;
    save(app, folder, "editor-refused-flipped");
    save(app, folder, "editor-refused-s2", 2240, 1560, 2);
    save(app, folder, "editor-small", 480, 360);
  }
  {
    // The smallest window: an engine plays Black and has been mated; the status keeps its lines.
    app::App app = new_app();
    app.language = Language::English;
    app.engines = {gui_test::engine_entry("Korvane 1.0 (avx2)")};
    // Black is the engine, so White's mate leaves the engine mated.
    app.players[1] = app::PlayerChoice::engine_at(0);
    gui_test::play(app, "e4 e5 Qh5 Nc6 Bc4 Nf6 Qxf7#");
    save(app, folder, "smallest-engine-mated", 520, 400);
    save(app, folder, "smallest-engine-mated-s2", 1040, 800, 2);
    // An analysis of four lines with engine 0 is then opened on the same mated position.
    app.analysis.emplace();
    app.analysis->engine = 0;
    app.analysis->line_count = 4;
    save(app, folder, "smallest-analysis-4-lines", 520, 400);
  }
  {
    // White let the minute run out: the timer charged the 60.1 s used, so the clock shows zero.
    app::App app = new_app();
    app.language = Language::English;
    app.time_control = 1;
    app::start_new_game(app);
    app.clocks[0].remaining = -100;
    app.game_end = app::GameEnd{app::GameEndKind::TimeForfeit, chess::Color::White, ""};
    save(app, folder, "flagged-clock");
  }
  {
    // Fourteen engines, scrolled to the end; then a failed "Add engine" told inside the list.
    app::App app = new_app();
    app.language = Language::English;
    for (int i = 1; i <= 14; ++i) app.engines.push_back(gui_test::engine_entry("Engine " + std::to_string(i)));
    app.dialog = dialog::Engines{8};
    save(app, folder, "engines-14-scrolled");
    // A default-constructed Engines dialog at the top of the list, with the failure given in the
    // status.
    app.dialog = dialog::Engines{};
    app.status = "/usr/bin/yes: the engine did not send 'uciok' in time";
    save(app, folder, "engines-add-failed");
  }
  // Zero only when every render and every save succeeded.
  return failures == 0 ? 0 : 1;
}
