// The dialogs' rectangles and painting, read back through the drawn texts and pixel probes, and
// the position editor's layout and screen.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include <fmt/format.h>

#include "gui/app/actions.h"
#include "gui/app/drain.h"
#include "gui/app/input.h"
#include "gui/app/screens.h"
#include "gui/view/dialog_layout.h"
#include "gui/view/editor_layout.h"
#include "gui/view/paint.h"
#include "gui/view/render.h"
#include "painted.h"
#include "pixels.h"
#include "view_states.h"

namespace view {
namespace {

using app::ActionCode;
using canvas::DrawnText;
using canvas::TextRecorder;
using gui_test::engine_entry;
using gui_test::new_app;
using texts::Language;

// Colours the painter must use. Tests compare them against drawn text colours and probed pixels.
constexpr canvas::Argb ACCENT = 0xFFE8C36A, TEXT = 0xFFECE8E1, MUTED = 0xFF9C968D, ERROR = 0xFFE07A5F,
                       FIELD = 0xFF242220;

using gui_test::paint;
using gui_test::Painted;

// Looks up an English text by id, so expectations follow the text table rather than copied
// strings.
std::string_view en(texts::UiText id) { return texts::ui_text(Language::English, id); }

// Forces English so painted texts can be compared with English strings.
app::App english_app() {
  app::App app = new_app();
  app.language = Language::English;
  return app;
}

// Version 0.2.0 is what the dialogs must paint as the offered version.
update::UpdateManifest manifest(std::string tr, std::string en_notes) {
  update::UpdateManifest m;
  m.notes_tr = std::move(tr);
  m.notes_en = std::move(en_notes);
  m.version = {0, 2, 0};
  return m;
}

// With no dialog open there is no layout.
TEST(DialogLayout, BoxRowsControlsAndFooter) {
  app::App app = english_app();
  EXPECT_FALSE(dialog_layout(app, 1120, 780, 1));
  app.engines = {engine_entry("Built"), engine_entry("Mine")};
  app.engines[0].builtin = settings::BuiltinBuild::Avx2;
  app.dialog = dialog::Engines{};
  const DialogLayout l = *dialog_layout(app, 1120, 780, 1);
  // A 640×580 box centred in 1120×780: (1120−640)/2 = 240 and (780−580)/2 = 100.
  EXPECT_EQ(l.box(), (Rect{240, 100, 640, 580}));
  ASSERT_EQ(l.rows.size(), 2u);
  // Rows are inset 16 from the box on each side: 256 = 240+16 and 608 = 640−32.
  EXPECT_EQ(l.rows[1].rect, (Rect{256, 186, 608, 34}));
  // Built-in engines have no remove box; the options box stays where it is for every row.
  ASSERT_EQ(l.controls.size(), 3u);
  EXPECT_EQ(l.controls[0].rect, (Rect{672, 152, 92, 26}));
  EXPECT_EQ(l.controls[2].action.code, ActionCode::RemoveEngine);
  // The remove box sits 8 past the options box: 672+92+8 = 772. Its y of 190 lies 4 below the row
  // top of 186.
  EXPECT_EQ(l.controls[2].rect, (Rect{772, 190, 92, 26}));
  ASSERT_EQ(l.footer.size(), 2u);
  EXPECT_EQ(l.footer[0].rect, (Rect{600, 636, 128, 32}));
  EXPECT_EQ(l.footer[1].label, 68);
  // Every distance doubles at scale 2.
  const DialogLayout big = *dialog_layout(app, 2240, 1560, 2);
  // 772×2 = 1544 and 190×2 = 380.
  EXPECT_EQ(big.controls[2].rect, (Rect{1544, 380, 184, 52}));

  // The update dialog's footer follows the phase.
  app.dialog = dialog::Update{};
  const auto labels = [&] {
    std::vector<texts::UiText> out;
    const DialogLayout layout = *dialog_layout(app, 1120, 780, 1);
    for (const DialogButton& b : layout.footer) out.push_back(b.label);
    return out;
  };
  app.update_phase.value = update::UpdatePhase::Available{manifest("", "")};
  // Available shows three footer buttons, while Downloading and Failed show one each.
  EXPECT_EQ(labels(), (std::vector<texts::UiText>{48, 47, 46}));
  app.update_phase.value = update::UpdatePhase::Downloading{manifest("", ""), 0, 10};
  EXPECT_EQ(labels(), (std::vector<texts::UiText>{71}));
  app.update_phase.value = update::UpdatePhase::Failed{"x"};
  EXPECT_EQ(labels(), (std::vector<texts::UiText>{68}));

  // A low window lists only the fields that fit; the footer stays. A book adds the clear box.
  app.dialog = dialog::MatchSetup{settings::match_settings_defaults(2, 4)};
  std::get<dialog::MatchSetup>(*app.dialog).settings.book = "/b/suite.epd";
  // At 300 high only four field rows fit, yet both footer buttons remain.
  const DialogLayout low = *dialog_layout(app, 800, 300, 1);
  EXPECT_EQ(low.rows.size(), 4u);
  EXPECT_EQ(low.footer.size(), 2u);
  EXPECT_EQ(dialog_layout(app, 1120, 780, 1)->controls.size(), 9u);
}

TEST(DialogPaint, ShortcutsTableAtBothExtremes) {
  app::App app = english_app();
  app.dialog = dialog::Shortcuts{};
  struct Row {
    uint32_t height;
    float pitch, size;
    size_t lines;
  };
  // 780: box 580, room 474 / 20 > 21. 300: box 268, room 162 / 20 < 13 (text 0.72 × 13).
  for (const Row r : {Row{780, 21, 12, 20}, Row{300, 13, 9.36f, 12}}) {
    // Pitch and text size shrink with the room, and only lines that fit are drawn. The bold accent
    // key texts number 20 at 780 high and 12 at 300.
    const Painted p = paint(app, 1120, r.height);
    const DrawnText* first = p.find("Ctrl+N");
    const DrawnText* second = p.find("Ctrl+O");
    ASSERT_TRUE(first && second) << r.height;
    EXPECT_FLOAT_EQ(second->y - first->y, r.pitch) << r.height;
    EXPECT_FLOAT_EQ(first->size, r.size) << r.height;
    EXPECT_EQ(first->color, ACCENT);
    size_t keys = 0;
    for (const DrawnText& t : p.texts) keys += t.color == ACCENT && t.style == canvas::BOLD;
    EXPECT_EQ(keys, r.lines) << r.height;
  }
  // The description loses its trailing ellipsis.
  EXPECT_TRUE(paint(app).find("Settings"));
}

TEST(DialogPaint, LongOptionValuesKeepTheirEnd) {
  app::App app = english_app();
  app.engines = {engine_entry("E")};
  std::string value(100, 'a');
  value += "TAIL";
  dialog::OptionField text{"Path", {engine::OptionString{""}}, value};
  dialog::OptionField spin{"Hash", {engine::OptionSpin{16, 1, 1024}}, "16"};
  // Engine 0 with both fields delivered. The edited index 0 is the long "Path" field.
  app.dialog = dialog::EngineOptions{0, dialog::OptionsProbe{dialog::OptionsProbe::Fields{{text, spin}}}, 0, 0};
  const Painted p = paint(app);
  const DrawnText* shown = nullptr;
  for (const DrawnText& t : p.texts)
    if (t.text.ends_with("TAIL|")) shown = &t;
  // The edited field is cut from its start so that its end and the "|" caret fit the 240−12 wide
  // value area.
  ASSERT_TRUE(shown) << "the edited field shows its end and the caret";
  EXPECT_LT(shown->text.size(), value.size());
  EXPECT_LE(shown->width, 240 - 12);
  // A changed value's name is in the accent colour; the default one's in the text colour.
  EXPECT_EQ(p.find("Path")->color, ACCENT);
  EXPECT_EQ(p.find("Hash")->color, TEXT);
  // The minus sign and plus step the spin field.
  EXPECT_TRUE(p.find("\u2212") && p.find("+"));
  EXPECT_TRUE(p.find("E \u2014 Settings"));
}

TEST(DialogPaint, DownloadProgressAndReleaseNotes) {
  app::App app = english_app();
  app.dialog = dialog::Update{};
  // Bar: x 256..864, from y = 100 + 52 + 18 + 8 + 18 + 4 = 200, 10 high.
  const auto bar = [&](uint64_t done, uint64_t total) {
    app.update_phase.value = update::UpdatePhase::Downloading{manifest("", "Faster"), done, total};
    return paint(app);
  };
  // A total of 0 draws an empty track and "0.0 MB / 0.0 MB".
  const Painted empty = bar(0, 0);
  EXPECT_TRUE(gui_test::pixel_is(empty.bitmap, 258, 205, FIELD));
  EXPECT_TRUE(empty.find("Downloading… 0.0 MB / 0.0 MB") || empty.find(fmt::format("{} 0.0 MB / 0.0 MB", en(45))));
  // Done above the total, 3 MiB of 1 MiB, fills the bar up to its end at 864. x 866 shows the
  // colour past it.
  const Painted over = bar(3 << 20, 1 << 20);
  EXPECT_TRUE(gui_test::pixel_is(over.bitmap, 258, 205, ACCENT));
  EXPECT_TRUE(gui_test::pixel_is(over.bitmap, 862, 205, ACCENT));
  EXPECT_TRUE(gui_test::pixel_is(over.bitmap, 866, 205, 0xFF2F2C29)) << "the bar stops at its track's end";
  // Half done: 256 + 608/2 = 560. So x 500 is filled and x 700 is still track.
  const Painted half = bar(1 << 19, 1 << 20);
  EXPECT_TRUE(gui_test::pixel_is(half.bitmap, 500, 205, ACCENT));
  EXPECT_TRUE(gui_test::pixel_is(half.bitmap, 700, 205, FIELD));

  // Notes in the reader's language, else the other one's; blank lines are gaps.
  app.language = Language::Turkish;
  // The Turkish notes are blank, so the English ones are shown. CRLF splits lines, and the empty
  // line between them adds 8 to the 18 line pitch.
  app.update_phase.value = update::UpdatePhase::Available{manifest(" \n ", "Faster search\r\n\r\nSmaller download")};
  const Painted notes = paint(app);
  ASSERT_TRUE(notes.find("Faster search"));
  ASSERT_TRUE(notes.find("Smaller download"));
  EXPECT_FLOAT_EQ(notes.find("Smaller download")->y - notes.find("Faster search")->y, 18 + 8);
  EXPECT_TRUE(notes.find(fmt::format("{}: 0.2.0", texts::ui_text(Language::Turkish, 41))));
  // Non-blank Turkish notes are shown to a Turkish reader.
  app.update_phase.value = update::UpdatePhase::Available{manifest("Daha hızlı", "Faster")};
  EXPECT_TRUE(paint(app).find("Daha hızlı"));
}

// Fifteen games scrolled by 3 show games 4 to 15, numbered from 1, under a title carrying the
// count.
TEST(DialogPaint, GameChooserRowsAndCounter) {
  app::App app = english_app();
  dialog::GameChooser chooser;
  for (int i = 0; i < 15; ++i) {
    pgn::PgnGame g;
    g.tags = {{"White", i == 3 ? "?" : fmt::format("W{}", i)}, {"Black", "B"}, {"Event", "Cup"}, {"Date", ""}};
    g.result = chess::GameResult::Draw;
    chooser.games.push_back(std::move(g));
  }
  chooser.scroll = 3;
  app.dialog = std::move(chooser);
  const Painted p = paint(app);
  EXPECT_TRUE(p.find(fmt::format("{} (15)", en(90))));
  // Game 4 is index 3, the one whose White tag is "?", so it prints an empty name.
  EXPECT_TRUE(p.find("4.  \u2013 B")) << "a White tag of \"?\" counts as empty";
  EXPECT_TRUE(p.find("15. W14 \u2013 B"));
  EXPECT_FALSE(p.find("3. W2 \u2013 B"));
  EXPECT_TRUE(p.find("1/2-1/2  \u00b7  Cup"));
  ASSERT_TRUE(p.find("4\u201315 / 15"));
  EXPECT_EQ(p.find("4\u201315 / 15")->color, MUTED);
  // Every game shown: no counter.
  std::get<dialog::GameChooser>(*app.dialog).games.resize(5);
  std::get<dialog::GameChooser>(*app.dialog).scroll = 0;
  for (const DrawnText& t : paint(app).texts) EXPECT_EQ(t.text.find(" / "), std::string::npos) << t.text;
}

TEST(DialogPaint, EnginesListScrollsWithItsCounter) {
  app::App app = english_app();
  for (int i = 1; i <= 14; ++i) app.engines.push_back(engine_entry(fmt::format("Engine {}", i)));
  app.dialog = dialog::Engines{};
  Painted p = paint(app);
  EXPECT_TRUE(p.find("Engine 12"));
  EXPECT_FALSE(p.find("Engine 13"));
  ASSERT_TRUE(p.find("1\u201312 / 14"));
  EXPECT_EQ(p.find("1\u201312 / 14")->color, MUTED);
  // A scroll of 127 clamps at 14−12 = 2, so rows 3 to 14 show.
  app::perform_action(app, {ActionCode::Scroll, 127, 0, 0});  // End: as far as the twelve rows stay filled
  p = paint(app);
  EXPECT_FALSE(p.find("Engine 2"));
  EXPECT_TRUE(p.find("Engine 14"));
  EXPECT_TRUE(p.find("3\u201314 / 14"));
}

// A list ends where its last row drawn is the last entry: End shows a full box at every size, with
// and without a failed "Add engine" under it.
TEST(DialogPaint, EndFillsTheEnginesListAtEverySize) {
  struct Case {
    float width, height;
    bool message;
    const char* counter;
    size_t rows;
  } cases[] = {{1120, 780, false, "5\u201316 / 16", 12}, {1120, 780, true, "6\u201316 / 16", 11},
               {520, 400, false, "11\u201316 / 16", 6}, {520, 400, true, "12\u201316 / 16", 5}};
  // Each counter ends at 16: 16−11+1 = 6 with a message, 16−6+1 = 11 at the small size.
  for (const Case& c : cases) {
    const std::string what = fmt::format("{}x{}{}", c.width, c.height, c.message ? " with a message" : "");
    app::App app = english_app();
    for (int i = 1; i <= 16; ++i) app.engines.push_back(engine_entry(fmt::format("Engine {}", i)));
    app.client = {c.width, c.height, 1};
    app.dialog = dialog::Engines{};
    app::key_action(app, app::keys::End, false, false);
    if (c.message) {  // the failure arrives with the list at its end
      // The detection result only reaches `status` once `drain_events` runs.
      app.event_sender.send(events::UiEvent{events::UiEvent::EngineDetected{"/usr/bin/yes", std::string("no engine")}});
      app::drain_events(app);
      ASSERT_TRUE(app.status) << what;
    }
    const Painted p = paint(app, static_cast<uint32_t>(c.width), static_cast<uint32_t>(c.height));
    EXPECT_TRUE(p.find(c.counter)) << what;
    EXPECT_TRUE(p.find("Engine 16")) << what;
    EXPECT_EQ(dialog_layout(app, c.width, c.height, 1)->rows.size(), c.rows) << what;
  }
}

// Back from an engine's options the list stands as it was when that engine's row is in view, and
// moves only as far as needed when it is not (the window shrank meanwhile).
TEST(DialogPaint, BackFromOptionsTheListMovesOnlyForARowOutOfView) {
  struct Case {
    float width_after, height_after;
    size_t scroll, engine, scroll_after;
  } cases[] = {{1120, 780, 2, 8, 2}, {1120, 780, 4, 15, 4}, {520, 400, 0, 11, 6}, {520, 400, 4, 4, 4}};
  // At 1120×780 twelve rows show. From scroll 2, rows 3–14 include engine index 8, so the list
  // stays. At 520×400 six show: index 11 is outside rows 1–6, so scroll becomes 11−6+1 = 6. Index
  // 4 is inside rows 5–10 at scroll 4, which stays.
  for (const Case& c : cases) {
    app::App app = english_app();
    for (int i = 1; i <= 16; ++i) app.engines.push_back(engine_entry(fmt::format("Engine {}", i)));
    // The list starts at the case's scroll before the options open.
    app.dialog = dialog::Engines{c.scroll};
    app::perform_action(app, {ActionCode::OpenEngineOptions, 0, 0, c.engine});
    ASSERT_TRUE(app::open_engine_options(app));
    app.client = {c.width_after, c.height_after, 1};
    app::key_action(app, app::keys::Escape, false, false);
    ASSERT_TRUE(app.dialog && std::holds_alternative<dialog::Engines>(*app.dialog));
    EXPECT_EQ(std::get<dialog::Engines>(*app.dialog).scroll, c.scroll_after) << c.engine;
    const Painted p = paint(app, static_cast<uint32_t>(c.width_after), static_cast<uint32_t>(c.height_after));
    EXPECT_TRUE(p.find(fmt::format("Engine {}", c.engine + 1))) << c.engine;
  }
}

// A failed "Add engine" is told inside the open engines list, in rows' room kept above the footer.
TEST(DialogPaint, AFailedAddEngineIsShownInTheEnginesDialog) {
  app::App app = english_app();
  for (int i = 1; i <= 14; ++i) app.engines.push_back(engine_entry(fmt::format("Engine {}", i)));
  app.dialog = dialog::Engines{};
  using Detected = events::UiEvent::EngineDetected;
  // The failure text is shown as the path, ": " and the detector's message.
  app.event_sender.send(events::UiEvent{Detected{"/usr/bin/yes", std::string("the engine did not send 'uciok' in time")}});
  app::drain_events(app);
  const std::string text = "/usr/bin/yes: the engine did not send 'uciok' in time";
  ASSERT_EQ(app.status, text);
  const DialogLayout l = *dialog_layout(app, 1120, 780, 1);
  const Painted p = paint(app);
  const DrawnText* shown = nullptr;
  for (const DrawnText& t : p.texts)
    if (t.text == text && t.x == l.left + 16) shown = &t;
  ASSERT_TRUE(shown) << "not in the dialog";
  EXPECT_EQ(shown->color, ERROR);
  EXPECT_GE(shown->y, l.rows.back().rect.bottom());
  EXPECT_LE(shown->y + 16, l.footer.front().rect.y);
  // The message takes room from the rows, leaving 11 rows where twelve would show.
  EXPECT_EQ(l.rows.size(), 11u);
}

TEST(DialogPaint, SettingsUpdateLinePerPhase) {
  app::App app = english_app();
  app.dialog = dialog::Settings{};
  // The update line is found as the last centred text between y 260 and 290.
  const auto line = [&]() -> std::pair<std::string, canvas::Argb> {
    const Painted p = paint(app);
    // The fourth control is the update line: the last text drawn inside the rows' control column.
    for (auto t = p.texts.rbegin(); t != p.texts.rend(); ++t)
      if (t->align == canvas::TextAlign::Centre && t->y > 260 && t->y < 290) return {t->text, t->color};
    return {};
  };
  // Without an update source the line shows its own muted text.
  EXPECT_EQ(line(), (std::pair<std::string, canvas::Argb>{std::string(en(42)), MUTED})) << "no update source";
  app.update_source = update::UpdateSource{};
  struct Row {
    update::UpdatePhase phase;
    std::string text;
    canvas::Argb color;
  };
  const Row rows[] = {
      {{update::UpdatePhase::Idle{}}, std::string(en(38)), TEXT},
      {{update::UpdatePhase::Checking{}}, std::string(en(39)), MUTED},
      {{update::UpdatePhase::UpToDate{}}, fmt::format("{} (0.1.0)", en(40)), TEXT},
      {{update::UpdatePhase::Available{manifest("", "")}}, fmt::format("{}: 0.2.0", en(41)), ACCENT},
      {{update::UpdatePhase::Downloading{manifest("", ""), 1, 2}}, std::string(en(45)), ACCENT},
      {{update::UpdatePhase::Failed{"network down"}}, std::string(en(43)), ERROR},
  };
  for (const Row& r : rows) {
    app.update_phase = r.phase;
    EXPECT_EQ(line(), (std::pair<std::string, canvas::Argb>{r.text, r.color})) << r.text;
  }
  // A failure's own text follows below the rows.
  const Painted failed = paint(app);
  ASSERT_TRUE(failed.find("network down"));
  // The failure's own text is drawn at 100+48+38×3+34+10 = 306.
  EXPECT_FLOAT_EQ(failed.find("network down")->y, 100 + 48 + 38 * 3 + 34 + 10);
}

TEST(DialogPaint, MatchDialogValuesAndMessages) {
  app::App app = english_app();
  // With no engines the match dialog paints its message in the error colour.
  app::open_match(app);
  const Painted none = paint(app);
  ASSERT_TRUE(none.find(en(119))) << "no engines";
  EXPECT_EQ(none.find(en(119))->color, ERROR);
  app.engines = {engine_entry("Alpha"), engine_entry("Beta")};
  app::open_match(app);
  auto& choice = std::get<dialog::MatchSetup>(*app.dialog).settings;
  choice.sprt = 4;
  choice.book = "/books/open.pgn";
  app.status = "no such engine";
  const Painted p = paint(app);
  // The painted values include the engine names, the round count with its games, the SPRT bounds,
  // the book's file name and the clear box "×".
  for (const char* text : {"Alpha", "Beta", "8+0.08", "100 (200 games)", "[-10, 0] Elo", "open.pgn", "\u00d7",
                           "no such engine"})
    EXPECT_TRUE(p.find(text)) << text;
  // Also on the main window's status line below; the dialog's copy sits above its footer.
  bool in_dialog = false;
  // The dialog's copy of the status sits at 100+580−92 = 588.
  for (const DrawnText& t : p.texts) in_dialog |= t.text == "no such engine" && t.y == 100 + 580 - 92 && t.color == ERROR;
  EXPECT_TRUE(in_dialog);
}

// At the smallest window the match dialog shows six of its eight rows: the arrow keys and the
// wheel bring each into reach, as in the other dialogs, and the counter says which are shown.
TEST(DialogPaint, EveryMatchRowIsReachableAtEverySize) {
  // Both scales give the same logical window of 520×400.
  for (const float scale : {1.0f, 2.0f}) {
    const float width = 520 * scale, height = 400 * scale;
    app::App app = english_app();
    app.engines = {engine_entry("Alpha"), engine_entry("Beta")};
    app.client = {width, height, scale};
    app::open_match(app);
    std::set<int> reached;
    auto look = [&] {
      const std::optional<DialogLayout> layout = dialog_layout(app, width, height, scale);
      ASSERT_TRUE(layout);
      for (const HitTarget& c : layout->controls)
        reached.insert(c.action.code == ActionCode::ChooseBook ? 6 : c.action.argument);
    };
    look();
    EXPECT_EQ(reached.size(), 6u) << scale;
    app::key_action(app, app::keys::Down, false, false);
    look();
    app::perform_action(app, {ActionCode::Scroll, 3, 0, 0});  // a wheel notch
    look();
    // One Down key and one wheel notch together bring every row into reach.
    EXPECT_EQ(reached.size(), dialog::MATCH_FIELD_COUNT) << scale;
    const Painted p = paint(app, static_cast<uint32_t>(width), static_cast<uint32_t>(height), scale);
    EXPECT_TRUE(p.find(en(107))) << "Adjudication, at " << scale;
    EXPECT_TRUE(p.find("3\u20138 / 8")) << scale;
    app::key_action(app, app::keys::Home, false, false);
    // Home brings the list back to row 0.
    EXPECT_EQ(dialog_layout(app, width, height, scale)->rows.front().index, 0u) << scale;
  }
  // A window tall enough shows every row.
  app::App app = english_app();
  // At 1120×780 the match dialog shows all of its rows.
  app::open_match(app);
  EXPECT_EQ(dialog_layout(app, 1120, 780, 1)->rows.size(), dialog::MATCH_FIELD_COUNT);
}

TEST(DialogPaint, DrawnOverTheEditorAndOverASmallPanel) {
  app::App app = english_app();
  app::open_editor(app);
  app.dialog = dialog::Shortcuts{};
  EXPECT_TRUE(paint(app).find("Ctrl+N")) << "over the editor";
  // Dialogs are drawn even when the window is too small for the editor or the main panel.
  EXPECT_TRUE(paint(app, 300, 200).find(en(35))) << "over a tiny editor";
  app.editor.reset();
  EXPECT_TRUE(paint(app, 200, 150).find(en(35))) << "over a main window too small for its panel";
}

TEST(EditorLayout, At1120By780) {
  // The board is 8×92 = 736 wide. Its top is (780−736)/2 = 22, and the panel starts at 16+736+16 =
  // 768. The inner area is inset 12 on each side, 336−24 = 312 wide.
  const EditorLayout l = compute_editor_layout(1120, 780, 1);
  EXPECT_FLOAT_EQ(l.panel_width, 336);
  EXPECT_FLOAT_EQ(l.square, 92);
  EXPECT_FLOAT_EQ(l.board_left, 16);
  EXPECT_FLOAT_EQ(l.board_top, 22);
  EXPECT_FLOAT_EQ(l.panel_left, 768);
  EXPECT_FLOAT_EQ(l.inner_left, 780);
  EXPECT_FLOAT_EQ(l.inner_width, 312);
  ASSERT_EQ(l.targets.size(), 23u);
  // Six buttons with gaps of 8 fill 312: (312−5×8)/6 = 45⅓ wide, at a pitch of 53⅓.
  EXPECT_NEAR(l.targets[0].rect.width, 45.0 + 1.0 / 3, 1e-4);
  EXPECT_NEAR(l.targets[1].rect.x - l.targets[0].rect.x, 53.0 + 1.0 / 3, 1e-4);
  EXPECT_NEAR(l.targets[12].rect.y, 164.0 + 2.0 / 3, 1e-4);
  EXPECT_EQ(l.targets[12].action.argument, 2);
  // Targets 21 and 22 share the bottom row at y 720, and 22 applies the position.
  EXPECT_FLOAT_EQ(l.targets[21].rect.y, 720);
  EXPECT_FLOAT_EQ(l.targets[22].rect.y, 720);
  EXPECT_EQ(l.targets[22].action.code, ActionCode::EditorApply);
  EXPECT_EQ(l.targets[6].action.argument, 1) << "row 2 is Black's";
  EXPECT_EQ(l.targets[6].action.argument2, static_cast<uint8_t>(chess::PieceKind::King));
}

TEST(EditorScreen, ClicksPlaceAndPressAndTheRefusalIsShown) {
  app::App app = english_app();
  app::open_editor(app);
  const EditorLayout l = compute_editor_layout(1120, 780, 1);
  const auto click = [&](float x, float y) { editor_click(app, 1120, 780, 1, x, y); };
  const auto centre = [](const Rect& r) { return std::pair{r.x + r.width / 2, r.y + r.height / 2}; };
  // Column 4 and row 6 from the top hit e2 on the unflipped board. e2 is board index 1×8+4 = 12.
  click(l.board_left + 4 * 92 + 10, l.board_top + 6 * 92 + 10);  // e2 with the eraser
  EXPECT_TRUE(app.editor->board[12].empty());
  // Target 4 picks the White knight, and the next board click places it.
  auto [kx, ky] = centre(l.targets[4].rect);  // White knight
  click(kx, ky);
  click(l.board_left + 4 * 92 + 10, l.board_top + 6 * 92 + 10);
  EXPECT_EQ(app.editor->board[12], (chess::Piece{chess::Color::White, chess::PieceKind::Knight}));
  auto [cx, cy] = centre(l.targets[19].rect);  // clear board
  click(cx, cy);
  // Applying an empty board is refused: the editor stays open and paints its refusal.
  auto [ax, ay] = centre(l.targets[22].rect);  // apply
  click(ax, ay);
  ASSERT_TRUE(app.editor);
  const Painted p = paint(app);
  ASSERT_TRUE(p.find(en(94)) || p.find(en(94).substr(0, en(94).find(' '))));
  EXPECT_TRUE(p.find(en(85)));
  EXPECT_TRUE(p.find(fmt::format("{}: \u2014", en(87))));
  // A low window lays cancel and apply over the lower buttons: the one drawn on top is clicked.
  const EditorLayout low = compute_editor_layout(480, 300, 1);
  // At 480×300 target 21 covers target 19, and a click on the overlap goes to 21, which closes the
  // editor.
  ASSERT_TRUE(low.targets[21].rect.contains(low.targets[19].rect.x + 2, low.targets[21].rect.y + 2));
  editor_click(app, 480, 300, 1, low.targets[21].rect.x + 2, low.targets[21].rect.y + 2);
  EXPECT_FALSE(app.editor) << "cancel";
}

}  // namespace
}  // namespace view
