// The installer window without a window: its clickable layout at two scales, what every click
// and key does on every page in both modes, the front eliding of folders, and the page painting.
#include <gtest/gtest.h>

#include <cstdlib>

#include "fixture.h"
#include "gui/canvas/canvas.h"
#include "setup/pages/layout.h"
#include "setup/pages/paint.h"
#include "setup/pages/texts.h"
#include "setup/record.h"

namespace {

using namespace setup;

// Fixes a version and an install folder so tests name only what differs. The toggle test relies on
// the defaults leaving desktop_shortcut on and remove_settings off.
SetupWindowState state_of(SetupMode mode, SetupPage page, Language language = Language::English) {
  SetupWindowState state;
  state.mode = mode;
  state.page = page;
  state.language = language;
  state.version = "0.1.0";
  state.install_folder = "/home/u/.local/share/velmora";
  return state;
}

// A rectangle in scale-one pixels with its action number and label.
struct Area {
  float x, y, w, h;
  int action;
  const char* label;
};

// Each expected rectangle is multiplied by scale, so one table checks both scales; areas are
// compared by index, so their order is part of the layout.
void expect_areas(const SetupWindowState& state, float scale, const std::vector<Area>& want) {
  const auto areas = layout_areas(state, scale);
  ASSERT_EQ(areas.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    const Area w{want[i].x * scale, want[i].y * scale, want[i].w * scale, want[i].h * scale, want[i].action,
                 want[i].label};
    EXPECT_FLOAT_EQ(areas[i].x, w.x) << i;
    EXPECT_FLOAT_EQ(areas[i].y, w.y) << i;
    EXPECT_FLOAT_EQ(areas[i].width, w.w) << i;
    EXPECT_FLOAT_EQ(areas[i].height, w.h) << i;
    EXPECT_EQ(areas[i].action, w.action) << i;
    EXPECT_EQ(areas[i].label, w.label) << i;
  }
}

// Going by ClickAction's cases, action 6 is CLOSE, 4 RUN_NOW, 2 SWITCH_DESKTOP, 1 CHOOSE_FOLDER
// and 0 SWITCH_LANGUAGE. The language button is labelled with the other language.
TEST(LayoutAreas, EveryPageAndModeAtScaleOneAndOneAndAHalf) {
  for (const float scale : {1.0f, 1.5f}) {
    SCOPED_TRACE(scale);
    // The install Ask page has a folder button and a 512-wide checkbox row; the uninstall Ask page
    // below has only a row, and higher.
    expect_areas(state_of(SetupMode::Install, SetupPage::Ask), scale,
                 {{226, 282, 150, 34, 6, "Cancel"},
                  {386, 282, 150, 34, 4, "Install"},
                  {440, 24, 96, 28, 0, "Türkçe"},
                  {426, 126, 110, 32, 1, "Change…"},
                  {24, 176, 512, 24, 2, ""}});
    expect_areas(state_of(SetupMode::Uninstall, SetupPage::Ask, Language::Turkish), scale,
                 {{226, 282, 150, 34, 6, "Vazgeç"},
                  {386, 282, 150, 34, 4, "Kaldır"},
                  {440, 24, 96, 28, 0, "English"},
                  {24, 164, 512, 24, 3, ""}});
    expect_areas(state_of(SetupMode::Install, SetupPage::Done), scale,
                 {{226, 282, 150, 34, 6, "Close"}, {386, 282, 150, 34, 5, "Start the program"}, {440, 24, 96, 28, 0, "Türkçe"}});
    // After an uninstall only Close is left, moved into the right-hand slot.
    expect_areas(state_of(SetupMode::Uninstall, SetupPage::Done, Language::Turkish), scale,
                 {{386, 282, 150, 34, 6, "Kapat"}, {440, 24, 96, 28, 0, "English"}});
    for (const SetupMode mode : {SetupMode::Install, SetupMode::Uninstall})
      expect_areas(state_of(mode, SetupPage::Failed), scale,
                   {{386, 282, 150, 34, 6, "Close"}, {440, 24, 96, 28, 0, "Türkçe"}});
  }
}

TEST(ClickAction, EdgesAndGapsMiss) {
  const auto ask = state_of(SetupMode::Install, SetupPage::Ask);
  struct Case {
    float scale, x, y;
    std::optional<uint8_t> action;
  };
  // Areas are half-open: the left and top edges are inside, x + width and y + height are not.
  const Case cases[] = {
      {1, 226, 282, CLOSE},           // the top-left corner is inside
      {1, 375.9f, 315.9f, CLOSE},
      {1, 376, 300, std::nullopt},    // the right edge line is outside
      {1, 380, 300, std::nullopt},    // between the buttons
      {1, 300, 316, std::nullopt},    // the bottom edge line
      {1, 386, 282, RUN_NOW},
      {1, 30, 180, SWITCH_DESKTOP},
      {1, 430, 130, CHOOSE_FOLDER},
      {1, 10, 10, std::nullopt},
      {1.5f, 386, 300, std::nullopt}, // inside Install at scale 1 only
      {1.5f, 579, 423, RUN_NOW},
      {1.5f, 660, 36, SWITCH_LANGUAGE},
  };
  for (const Case& c : cases)
    EXPECT_EQ(click_action(ask, c.scale, c.x, c.y), c.action) << c.scale << " " << c.x << "," << c.y;
  // The checkbox row belongs to the Ask page only.
  EXPECT_EQ(click_action(state_of(SetupMode::Install, SetupPage::Done), 1, 30, 180), std::nullopt);
}

TEST(KeyAction, EnterFollowsThePageEscapeCloses) {
  struct Case {
    SetupMode mode;
    SetupPage page;
    uint8_t enter;
  };
  // Enter runs the Ask page and starts the program only on the install's Done page; every other
  // page closes.
  const Case cases[] = {
      {SetupMode::Install, SetupPage::Ask, RUN_NOW},      {SetupMode::Uninstall, SetupPage::Ask, RUN_NOW},
      {SetupMode::Install, SetupPage::Done, START_PROGRAM}, {SetupMode::Uninstall, SetupPage::Done, CLOSE},
      {SetupMode::Install, SetupPage::Failed, CLOSE},     {SetupMode::Uninstall, SetupPage::Failed, CLOSE},
  };
  for (const Case& c : cases) {
    const auto state = state_of(c.mode, c.page);
    EXPECT_EQ(key_action(state, SetupKey::Enter), c.enter);
    EXPECT_EQ(key_action(state, SetupKey::Escape), CLOSE);
  }
}

// Records every call instead of opening a dialog or a process; chosen is what the dialog
// "returns", and nullopt stands for a cancelled dialog.
class FakeServices : public SetupServices {
 public:
  std::optional<std::filesystem::path> chosen;
  std::vector<std::string> titles;
  std::vector<std::pair<std::filesystem::path, std::filesystem::path>> started;
  std::vector<std::filesystem::path> starts;
  std::optional<std::filesystem::path> choose_folder(const std::string& title,
                                                     const std::filesystem::path& start) override {
    titles.push_back(title);
    starts.push_back(start);
    return chosen;
  }
  void start_program(const std::filesystem::path& program, const std::filesystem::path& folder) override {
    started.emplace_back(program, folder);
  }
};

class SetupActions : public testing::Test {
 protected:
  // The sandbox keeps the menu, desktop, settings and key store of the real installs below under
  // the temporary folder.
  void SetUp() override { setenv("VELMORA_SETUP_SANDBOX", (root_.path() / "sandbox").c_str(), 1); }
  void TearDown() override { unsetenv("VELMORA_SETUP_SANDBOX"); }

  test_support::TempFolder root_{"setup-actions"};
  std::filesystem::path folder_ = root_.path() / "apps" / "velmora";
  // Shell scripts, so both files are installed as programs without a real binary.
  Payload payload_{"0.2.0", {{"velmora", "#!/bin/sh\nexit 0\n"}, {"velmorun", "#!/bin/sh\nexit 0\n"}}};
  std::string stub_ = "#!/bin/sh\n# uninstaller\n";
  FakeServices services_;
};

TEST_F(SetupActions, TogglesAndClosingOnEveryPageInBothModes) {
  // Indexed by the mode cast to int, which assumes Install is 0 and Uninstall 1.
  const ActionHandler handlers[] = {install_actions(payload_, stub_), uninstall_actions()};
  for (const SetupMode mode : {SetupMode::Install, SetupMode::Uninstall}) {
    const ActionHandler& handler = handlers[static_cast<int>(mode)];
    for (const SetupPage page : {SetupPage::Ask, SetupPage::Done, SetupPage::Failed}) {
      SCOPED_TRACE(static_cast<int>(mode) * 10 + static_cast<int>(page));
      auto state = state_of(mode, page);
      // Toggles return false to keep the window open and never change the page; only CLOSE returns
      // true.
      EXPECT_FALSE(perform_setup_action(state, SWITCH_LANGUAGE, handler, services_));
      EXPECT_EQ(state.language, Language::Turkish);
      EXPECT_FALSE(perform_setup_action(state, SWITCH_DESKTOP, handler, services_));
      EXPECT_FALSE(state.desktop_shortcut);
      EXPECT_FALSE(perform_setup_action(state, SWITCH_REMOVE_SETTINGS, handler, services_));
      EXPECT_TRUE(state.remove_settings);
      EXPECT_EQ(state.page, page);
      EXPECT_TRUE(perform_setup_action(state, CLOSE, handler, services_));
    }
  }
  // Closing after an uninstall starts nothing; only the install's Done page starts the program.
  auto done = state_of(SetupMode::Uninstall, SetupPage::Done);
  // START_PROGRAM on an uninstall's Done page still closes but calls no service.
  EXPECT_TRUE(perform_setup_action(done, START_PROGRAM, handlers[1], services_));
  EXPECT_TRUE(services_.started.empty());
  done.mode = SetupMode::Install;
  EXPECT_TRUE(perform_setup_action(done, START_PROGRAM, handlers[0], services_));
  ASSERT_EQ(services_.started.size(), 1u);
  // The program is the installed velmora and it is started with the install folder as its working
  // folder.
  EXPECT_EQ(services_.started[0].first, done.install_folder / "velmora");
  EXPECT_EQ(services_.started[0].second, done.install_folder);
}

TEST_F(SetupActions, ChoosingAFolderAddsVelmoraUnlessItIsThereAndRereadsTheRecord) {
  const auto handler = install_actions(payload_, stub_);
  auto state = state_of(SetupMode::Install, SetupPage::Ask, Language::Turkish);
  const auto games = root_.path() / "Games";
  // An earlier version already installed below the folder about to be chosen.
  setup_test::put_file(games / "velmora" / "install.json", install_record_text({"0.0.9", {"velmora"}}));
  services_.chosen = games;
  // Choosing Games appends velmora and rereads that folder's record, which is how
  // installed_version becomes 0.0.9.
  EXPECT_FALSE(perform_setup_action(state, CHOOSE_FOLDER, handler, services_));
  EXPECT_EQ(state.install_folder, games / "velmora");
  EXPECT_EQ(state.installed_version, "0.0.9");
  EXPECT_EQ(services_.titles.back(), "Programın kurulacağı klasörü seçin");
  // The dialog opens at the parent of the current install folder, and its title follows the
  // state's Turkish language.
  EXPECT_EQ(services_.starts.back(), "/home/u/.local/share");

  // The chosen name differs from velmora only in case, and nothing is appended, so the check for
  // the name ignores case.
  services_.chosen = root_.path() / "VELMORA";
  perform_setup_action(state, CHOOSE_FOLDER, handler, services_);
  EXPECT_EQ(state.install_folder, root_.path() / "VELMORA");
  EXPECT_EQ(state.installed_version, std::nullopt);

  services_.chosen.reset();  // cancelled: nothing changes
  perform_setup_action(state, CHOOSE_FOLDER, handler, services_);
  EXPECT_EQ(state.install_folder, root_.path() / "VELMORA");
  // The root gets velmora appended, and a trailing slash is dropped.
  EXPECT_EQ(chosen_install_folder("/"), "/velmora");
  EXPECT_EQ(chosen_install_folder("/opt/Velmora/"), "/opt/Velmora");
}

TEST_F(SetupActions, InstallThenUninstallThroughTheHandlers) {
  auto state = state_of(SetupMode::Install, SetupPage::Ask);
  state.install_folder = folder_;
  const auto install = install_actions(payload_, stub_);
  // RUN_NOW returns false so the window stays and shows the result page.
  EXPECT_FALSE(perform_setup_action(state, RUN_NOW, install, services_));
  ASSERT_EQ(state.page, SetupPage::Done) << state.error;
  // Only the two payload files, the stub and the record: the sandbox keeps the entries and the
  // store out of the folder.
  EXPECT_EQ(setup_test::tree(folder_), (std::vector<std::string>{"install.json", "uninstall", "velmora", "velmorun"}));

  auto removal = state_of(SetupMode::Uninstall, SetupPage::Ask);
  removal.install_folder = folder_;
  EXPECT_FALSE(perform_setup_action(removal, RUN_NOW, uninstall_actions(), services_));
  EXPECT_EQ(removal.page, SetupPage::Done) << removal.error;
  EXPECT_FALSE(std::filesystem::exists(folder_ / "velmora"));

  // Failures land on the Failed page with their text; the window stays.
  auto refused = state_of(SetupMode::Install, SetupPage::Ask);
  refused.install_folder = "relative/velmora";
  EXPECT_FALSE(perform_setup_action(refused, RUN_NOW, install, services_));
  EXPECT_EQ(refused.page, SetupPage::Failed);
  EXPECT_EQ(refused.error, "setup: relative/velmora is not a full folder path");
  auto missing = state_of(SetupMode::Uninstall, SetupPage::Ask);
  missing.install_folder = root_.path() / "nothing";
  // No record in the folder, so the uninstall fails, with text that is not checked exactly.
  EXPECT_FALSE(perform_setup_action(missing, RUN_NOW, uninstall_actions(), services_));
  EXPECT_EQ(missing.page, SetupPage::Failed);
  EXPECT_FALSE(missing.error.empty());
}

// Width by character count: one unit per scalar value.
float count_width(std::string_view text) {
  float n = 0;
  // UTF-8 continuation bytes (10xxxxxx) add nothing, so each character counts 1 whatever its byte
  // length.
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

TEST(ElideFront, CutsAtTheFrontToFit) {
  struct Case {
    const char* text;
    float width;
    const char* want;
  };
  // Widths are in count_width units: the 15-character path fits in 20, and at 10 it keeps "…" plus
  // its last 9 characters.
  const Case cases[] = {
      {"/home/u/velmora", 20, "/home/u/velmora"},
      {"/home/u/velmora", 10, "…u/velmora"},       // first cut two characters, then one per step
      {"/home/u/velmora", 14, "…ome/u/velmora"},
      {"/ab", 1, "/ab"},                           // fewer than five characters: never cut
      {"/abcd", 1, "…bcd"},                         // never fits: stops at four characters
      {"/çğışöü/velmora", 9, "…/velmora"},          // counts characters, not bytes
  };
  for (const Case& c : cases) EXPECT_EQ(elide_front(c.text, c.width, count_width), c.want) << c.text;
}

TEST(PagePainting, FillsThePageAndMarksTheCheckbox) {
  // 560 × 340 at scale 1.5.
  auto bitmap = canvas::create_bitmap(840, 510);
  ASSERT_TRUE(bitmap);
  auto state = state_of(SetupMode::Install, SetupPage::Ask);
  {
    auto cr = canvas::create_context(*bitmap);
    paint_page(cr.get(), state, 1.5f);
  }
  EXPECT_EQ(bitmap->pixel(839, 509), 0xFF2B2927u);  // the page reaches the far corner at 1.5
  EXPECT_EQ(bitmap->pixel(5, 5), 0xFF363330u);      // header band
  // The checkbox's mark at (24 + 4 + 5, 176 + 3 + 4 + 5) × 1.5, and the emphasised Install button.
  EXPECT_EQ(bitmap->pixel(49, 282), 0xFFE8C36Au);
  EXPECT_EQ(bitmap->pixel(585, 430), 0xFF6B5A2Eu);
  state.desktop_shortcut = false;
  {
    auto cr = canvas::create_context(*bitmap);
    paint_page(cr.get(), state, 1.5f);
  }
  // With the shortcut off the same pixel takes a different colour.
  EXPECT_EQ(bitmap->pixel(49, 282), 0xFF242220u);
}

TEST(PagePainting, AnErrorStopsAfterSixLines) {
  auto bitmap = canvas::create_bitmap(560, 340);
  ASSERT_TRUE(bitmap);
  auto state = state_of(SetupMode::Install, SetupPage::Failed);
  // Sixty copies make a message far longer than six lines.
  for (int i = 0; i < 60; ++i) state.error += "/home/u/.local/share/velmora/engines/korvane-avx2: No space left on device ";
  {
    auto cr = canvas::create_context(*bitmap);
    paint_page(cr.get(), state, 1.0f);
    // Wraps the same way as the page, 512 px wide (the 560-px page less 24 px each side), with at
    // most six lines.
    const auto lines = canvas::wrap_text(cr.get(), state.error, 12, canvas::REGULAR, 512, 6);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_TRUE(lines.back().ends_with(" …"));
  }
  if (const char* shots = std::getenv("VELMORA_SCREENSHOT_DIR"))
    (void)canvas::save_png(*bitmap, std::filesystem::path(shots) / "setup-failed-long-error.png");
  // Six lines of 12 px from y = 148, 16.8 px apart, end above 250: nothing below until the button.
  for (uint32_t y = 252; y < 282; ++y)
    for (uint32_t x = 0; x < 560; x += 3) ASSERT_EQ(bitmap->pixel(x, y), 0xFF2B2927u) << x << "," << y;
}

TEST(PagePainting, TheUninstallQuestionIsAskedWholeInBothLanguages) {
  auto bitmap = canvas::create_bitmap(560, 340);
  ASSERT_TRUE(bitmap);
  for (const Language language : {Language::English, Language::Turkish}) {
    // Created before painting so that find can look up the text drawn while it exists.
    canvas::TextRecorder recorder;
    auto cr = canvas::create_context(*bitmap);
    paint_page(cr.get(), state_of(SetupMode::Uninstall, SetupPage::Ask, language), 1.0f);
    const std::string question = uninstall_question_text(language);
    const canvas::DrawnText* drawn = recorder.find(question);
    ASSERT_NE(drawn, nullptr) << question;  // not cut to "… will be removed from this computer. …"
    // The question ends at least 24 px from the right edge, and its font size stays between 12 and
    // 15.
    EXPECT_LE(drawn->left + drawn->width, 560 - 24);
    EXPECT_GE(drawn->size, 12);
    EXPECT_LE(drawn->size, 15);
  }
}

}  // namespace
