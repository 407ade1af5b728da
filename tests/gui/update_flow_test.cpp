// The update flow at the App, without a window: the phase and event table, the update actions, the
// apply step's effect on the App and the settings member "update".
#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include <fmt/format.h>

#include "gui/app/actions.h"
#include "gui/app/app.h"
#include "gui/app/update_flow.h"
#include "pump.h"
#include "support/temp_folder.h"
#include "gui/view/render.h"
#include "update/state.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using update::CheckResult;
using update::UpdateEvent;
using update::UpdatePhase;

// The version every manifest offers and the one a skip or a roll-back is recorded for; the
// dialog's title shows it as "0.2.0".
const update::Version OFFERED{0, 2, 0};

update::UpdateManifest manifest() {
  // Notes in both languages, one file entry and OFFERED; the dialog draws only the notes of
  // app.language, as the rendering test checks.
  return {"Türkçe notlar", "English notes", {{"velmora", "velmora", 3, {}}}, OFFERED};
}

// An address where nothing listens: a check or download started for real fails at once.
update::UpdateSource refused_source() { return {*update::parse_update_url("https://127.0.0.1:1/latest.json"), {}}; }

// Builds the event a check thread delivers: Available carries manifest(), Failed a server error
// that a manual check shows word for word, UpToDate nothing.
UpdateEvent checked(CheckResult::Kind kind, bool manual) {
  CheckResult result{kind, {}, {}};
  if (kind == CheckResult::Available) result.manifest = manifest();
  if (kind == CheckResult::Failed) result.error = "update: the server answered 404";
  return {UpdateEvent::Checked{std::move(result), manual}};
}

// The active alternative of the phase variant; these tests read 0 as Idle, 1 Checking, 2 up to
// date, 3 Available, 4 Downloading and 5 Failed.
size_t phase_index(const App& app) { return app.update_phase.value.index(); }

class UpdateFlow : public ::testing::Test {
 protected:
  // The refused source makes any real check or download fail at once, and the program folder
  // points applies and update.json at this test's folder.
  UpdateFlow() : app(waker.waker()) {
    app.update_source = refused_source();
    app.program_folder = folder.path();
  }
  // Download threads write into the test's folder: each ends before the folder goes.
  ~UpdateFlow() override {
    // Dropping the App's share of the last flag leaves use_count above one only while a download
    // thread still holds its copy.
    app.download_cancel = std::make_shared<std::atomic<bool>>(false);
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    for (const auto& flag : downloads) {
      // Setting the flag asks that thread to stop; the wait ends when it lets go of the flag or
      // when the shared 20 s deadline passes.
      flag->store(true);
      while (flag.use_count() > 1 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    }
  }
  // Only an accepted start, one that left the phase Downloading, has a flag the destructor must
  // wait on; a refused start leaves the phase as it was.
  void download() {
    start_update_download(app);
    if (std::holds_alternative<UpdatePhase::Downloading>(app.update_phase.value)) downloads.push_back(app.download_cancel);
  }
  // std::get throws unless the phase is Downloading, so callers assert phase 4 first.
  const UpdatePhase::Downloading& downloading() const { return std::get<UpdatePhase::Downloading>(app.update_phase.value); }

  // Declared first, so it is destroyed after the App and after the destructor's wait; the test
  // name keeps each test's folder apart.
  test_support::TempFolder folder{std::string("velmora-update-flow-") +
                                  ::testing::UnitTest::GetInstance()->current_test_info()->name()};
  std::vector<std::shared_ptr<std::atomic<bool>>> downloads;
  gui_test::CountingWaker waker;
  App app;
};

TEST_F(UpdateFlow, APortableCopyNeverLeavesIdle) {
  // Without a source, neither the start-up check nor a manual one leaves Idle.
  app.update_source.reset();
  start_update_check(app, false);
  check_for_updates(app);
  EXPECT_EQ(phase_index(app), 0u);
  // Even with a version offered, a download needs both a source and an install folder; each
  // refusal keeps the phase Available.
  app.update_phase.value = UpdatePhase::Available{manifest()};
  start_update_download(app);
  EXPECT_EQ(phase_index(app), 3u) << "no download without a source";
  app.update_source = refused_source();
  app.program_folder.reset();
  start_update_download(app);
  EXPECT_EQ(phase_index(app), 3u) << "no download without an install folder";
}

TEST_F(UpdateFlow, ACheckWhileCheckingStartsNothingAndAFailedOneCanBeRepeated) {
  check_for_updates(app);
  ASSERT_EQ(phase_index(app), 1u);
  // A second manual check and an automatic one while Checking start no thread and open no dialog.
  check_for_updates(app);
  start_update_check(app, false);
  EXPECT_FALSE(app.dialog);
  // One thread ran: exactly one answer comes, the failure of the manual check.
  ASSERT_TRUE(gui_test::pump(app, waker, [&] { return phase_index(app) != 1; }));
  ASSERT_EQ(phase_index(app), 5u);
  EXPECT_TRUE(std::get<UpdatePhase::Failed>(app.update_phase.value).text.starts_with("https://127.0.0.1:1/latest.json: "))
      << std::get<UpdatePhase::Failed>(app.update_phase.value).text;
  // Long enough for a second check thread, had one started, to send its answer.
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(app.events.try_recv()) << "a second check ran";
  check_for_updates(app);
  EXPECT_EQ(phase_index(app), 1u) << "a failed check can be asked again";
}

TEST_F(UpdateFlow, CheckedEventsByResultAndKindOfCheck) {
  struct Row {
    const char* what;
    CheckResult::Kind kind;
    bool manual;
    bool skipped;
    bool rolled_back;
    size_t phase;
  };
  // Automatic checks stay Idle on a failure, a skipped version or a roll-back of the offered one;
  // manual checks show all of them, and the dialog opens exactly when the phase becomes Available.
  const Row rows[] = {
      {"up to date, automatic", CheckResult::UpToDate, false, false, false, 2},
      {"up to date, manual", CheckResult::UpToDate, true, false, false, 2},
      {"failed automatic check stays quiet", CheckResult::Failed, false, false, false, 0},
      {"failed manual check shows", CheckResult::Failed, true, false, false, 5},
      {"offered", CheckResult::Available, false, false, false, 3},
      {"skipped, automatic", CheckResult::Available, false, true, false, 0},
      {"skipped, manual", CheckResult::Available, true, true, false, 3},
      {"rolled back, automatic", CheckResult::Available, false, false, true, 0},
      {"rolled back, manual", CheckResult::Available, true, false, true, 3},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    app.update_phase.value = UpdatePhase::Checking{};
    app.dialog.reset();
    app.skipped_version = row.skipped ? std::optional(OFFERED) : std::nullopt;
    // Each row starts without update.json, so a roll-back written by an earlier row cannot reach
    // the next.
    fs::remove(folder.path() / "update.json");
    if (row.rolled_back) {
      // Records a roll-back of OFFERED, which an automatic check then keeps quiet about.
      ASSERT_TRUE(update::write_update_state({{"velmora"}, OFFERED, 1, 7, true, true}, folder.path()));
    }
    apply_update_event(app, checked(row.kind, row.manual));
    EXPECT_EQ(phase_index(app), row.phase);
    EXPECT_EQ(app.dialog.has_value(), row.phase == 3) << "the offer opens the update dialog";
    if (row.phase == 5) {
      EXPECT_EQ(std::get<UpdatePhase::Failed>(app.update_phase.value).text, "update: the server answered 404");
    }
  }
  // A late answer when no check is running changes nothing.
  app.update_phase.value = UpdatePhase::Idle{};
  // The answer arrives while Idle, as after a check that no longer runs, and the phase stays Idle.
  apply_update_event(app, checked(CheckResult::Available, true));
  EXPECT_EQ(phase_index(app), 0u);
}

TEST_F(UpdateFlow, AnOfferOpensTheDialogOnlyWhereItMayReplaceWhatIsOpen) {
  struct Row {
    const char* what;
    std::optional<dialog::Dialog> before;
    bool editor;
    size_t dialog_after;  // variant index; 99 for none
  };
  const size_t update_dialog = dialog::Dialog(dialog::Update{}).index();
  // Settings gives way to the update dialog, Engines stays open, and an open position editor keeps
  // any dialog from opening; the phase becomes Available in every row.
  const Row rows[] = {
      {"nothing open", std::nullopt, false, update_dialog},
      {"settings replaced", dialog::Settings{}, false, update_dialog},
      {"engines kept", dialog::Engines{}, false, dialog::Dialog(dialog::Engines{}).index()},
      {"position editor", std::nullopt, true, 99},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    app.update_phase.value = UpdatePhase::Checking{};
    app.dialog = row.before;
    if (row.editor) app.editor.emplace();
    apply_update_event(app, checked(CheckResult::Available, true));
    EXPECT_EQ(phase_index(app), 3u);
    EXPECT_EQ(app.dialog ? app.dialog->index() : 99, row.dialog_after);
    app.editor.reset();
  }
}

TEST_F(UpdateFlow, EventsOfACancelledDownloadAreDropped) {
  app.update_phase.value = UpdatePhase::Available{manifest()};
  download();
  ASSERT_EQ(phase_index(app), 4u);
  // Each download has its own number; its events carry it and count only while it matches the
  // running download.
  const uint64_t first = downloading().download;
  const auto first_cancel = app.download_cancel;
  apply_update_event(app, {UpdateEvent::Progress{first, 1, 3}});
  EXPECT_EQ(downloading().done, 1u);
  EXPECT_EQ(downloading().total, 3u);

  // Cancel sets the flag the thread shares and returns to Available with the same manifest.
  cancel_update_download(app);
  EXPECT_TRUE(first_cancel->load());
  ASSERT_EQ(phase_index(app), 3u);
  EXPECT_EQ(std::get<UpdatePhase::Available>(app.update_phase.value).manifest, manifest());
  apply_update_event(app, {UpdateEvent::Progress{first, 2, 3}});
  apply_update_event(app, {UpdateEvent::Downloaded{first, std::unexpected(std::string("cancelled"))}});
  EXPECT_EQ(phase_index(app), 3u) << "late events after a cancel";

  download();
  ASSERT_EQ(phase_index(app), 4u);
  EXPECT_FALSE(app.download_cancel->load()) << "a new download gets a new cancel flag";
  const uint64_t second = downloading().download;
  EXPECT_NE(second, first);
  // Events for the first number now meet a different running download and are dropped, so done
  // stays 0.
  apply_update_event(app, {UpdateEvent::Progress{first, 3, 3}});
  apply_update_event(app, {UpdateEvent::Downloaded{first, std::unexpected(std::string("cancelled"))}});
  EXPECT_EQ(downloading().done, 0u) << "the cancelled download's events are not the new one's";
  apply_update_event(app, {UpdateEvent::Downloaded{second, std::unexpected(std::string("update: x is 1 bytes, expected 3"))}});
  ASSERT_EQ(phase_index(app), 5u);
  EXPECT_EQ(std::get<UpdatePhase::Failed>(app.update_phase.value).text, "update: x is 1 bytes, expected 3");
  cancel_update_download(app);
  EXPECT_EQ(phase_index(app), 5u) << "cancel only while downloading";
}

TEST_F(UpdateFlow, CheckForUpdatesOpensTheDialogWhileAVersionIsOfferedOrDownloading) {
  app.update_phase.value = UpdatePhase::Available{manifest()};
  // While a version is offered or downloading, a check opens the update dialog instead of checking
  // again, and the phase stays as it is.
  check_for_updates(app);
  EXPECT_EQ(phase_index(app), 3u);
  ASSERT_TRUE(app.dialog);
  EXPECT_TRUE(std::holds_alternative<dialog::Update>(*app.dialog));
  app.dialog.reset();
  app.update_phase.value = UpdatePhase::Downloading{manifest(), 1, 3, 0};
  check_for_updates(app);
  EXPECT_EQ(phase_index(app), 4u);
  EXPECT_TRUE(app.dialog);
}

TEST_F(UpdateFlow, ASuccessfulApplyLetsTheEnginesGoAndAsksForARestart) {
  test_support::write_file(folder.path() / "velmora", "old");
  test_support::write_file(folder.path() / "update.staging/velmora", "new");
  app.update_phase.value = UpdatePhase::Available{manifest()};
  download();
  const uint64_t number = downloading().download;
  // The real thread (to a refused address) may clear the staging folder first: wait for its end.
  ASSERT_TRUE(gui_test::pump(app, waker, [&] { return phase_index(app) != 4; }));
  // Back to Downloading with the same number, so the Downloaded event below counts as this
  // download's.
  app.update_phase.value = UpdatePhase::Downloading{manifest(), 3, 3, number};
  test_support::write_file(folder.path() / "update.staging/velmora", "new");
  // Both change with a successful apply: slot 1 becomes 2 and generation 5 becomes 0.
  app.pending_slot = 1;
  app.pending_generation = 5;
  apply_update_event(app, {UpdateEvent::Downloaded{number, update::StagedUpdate{{"velmora"}, OFFERED}}});
  EXPECT_TRUE(app.restart);
  EXPECT_EQ(phase_index(app), 4u) << "the phase stays Downloading until the window closes";
  EXPECT_EQ(app.pending_slot, 2);
  EXPECT_EQ(app.pending_generation, 0u);
  EXPECT_EQ(test_support::read_file(folder.path() / "velmora"), "new");

  // Without an install folder nothing is applied.
  App other(waker.waker());
  other.update_phase.value = UpdatePhase::Downloading{manifest(), 3, 3, 77};
  apply_update_event(other, {UpdateEvent::Downloaded{77, update::StagedUpdate{{"velmora"}, OFFERED}}});
  ASSERT_EQ(phase_index(other), 5u);
  EXPECT_EQ(std::get<UpdatePhase::Failed>(other.update_phase.value).text, "update: no install folder");
  EXPECT_FALSE(other.restart);
}

TEST_F(UpdateFlow, SkipAndTheStartUpCheckAreSavedAndReadBack) {
  LaunchOptions options;
  options.settings_path = folder.path() / "settings.json";
  // The settings file lives in the test's folder, so saved settings go nowhere else.
  auto built = App::from_options(options, waker.waker());
  ASSERT_TRUE(built);
  App& a = *built;
  a.update_phase.value = UpdatePhase::Available{manifest()};
  a.dialog = dialog::Update{};
  skip_offered_version(a);
  EXPECT_EQ(phase_index(a), 0u);
  EXPECT_FALSE(a.dialog);
  EXPECT_EQ(a.skipped_version, OFFERED);
  skip_offered_version(a);  // nothing is offered now
  EXPECT_EQ(a.skipped_version, OFFERED);
  toggle_update_check(a);
  EXPECT_NE(test_support::read_file(*options.settings_path).find(
                "\"update\": {\n    \"check\": false,\n    \"skip\": \"0.2.0\"\n  }"),
            std::string::npos)
      << test_support::read_file(*options.settings_path);

  // Read back at the next start: no automatic check, and the skipped version remembered.
  options.update_source = refused_source();
  auto again = App::from_options(options, waker.waker());
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->check_updates);
  EXPECT_EQ(again->skipped_version, OFFERED);
  EXPECT_EQ(phase_index(*again), 0u);
  // Turned back on and saved, so the third start begins a check at once.
  toggle_update_check(*again);
  auto third = App::from_options(options, waker.waker());
  ASSERT_TRUE(third);
  EXPECT_TRUE(third->check_updates);
  EXPECT_EQ(phase_index(*third), 1u) << "the start-up check runs when it is on";
}

TEST_F(UpdateFlow, ConfirmationAfterTheFirstPaintSaysWhichVersion) {
  const auto pid = static_cast<uint32_t>(::getpid());
  for (Language language : {Language::English, Language::Turkish}) {
    app.language = language;
    app.status.reset();
    // pid + 1 names another process's first start, so there is nothing to confirm and no status.
    ASSERT_TRUE(update::write_update_state({{"velmora"}, OFFERED, 1, pid + 1}, folder.path()));
    confirm_update(app);
    EXPECT_FALSE(app.status) << "another process's first start";
    // With this process's id the status names the version and update.json is removed, which is why
    // each language writes it again.
    ASSERT_TRUE(update::write_update_state({{"velmora"}, OFFERED, 1, pid}, folder.path()));
    confirm_update(app);
    EXPECT_EQ(app.status, language == Language::English ? "The program was updated to version 0.2.0"
                                                        : "Program güncellendi: sürüm 0.2.0");
    EXPECT_FALSE(fs::exists(folder.path() / "update.json"));
  }
}

// The update dialog through the flow's phases, read back from the drawn texts: title, body lines
// and their colours.
TEST_F(UpdateFlow, TheUpdateDialogShowsEachPhase) {
  // The colours the renderer is expected to use for normal, muted and error lines.
  constexpr canvas::Argb TEXT = 0xFFECE8E1, MUTED = 0xFF9C968D, ERROR = 0xFFE07A5F;
  const auto en = [](texts::UiText id) { return std::string(texts::ui_text(Language::English, id)); };
  app.language = Language::English;
  // Renders the whole view at 1120 by 780 and returns the texts the recorder collected while it
  // was alive.
  const auto painted = [&] {
    canvas::TextRecorder recorder;
    EXPECT_TRUE(view::render_view(app, 1120, 780, 1, app.turn_start));
    return recorder.texts();
  };
  // The colour of the first text that begins with `start`; 0 when none was drawn.
  const auto colour = [](const std::vector<canvas::DrawnText>& texts, const std::string& start) -> canvas::Argb {
    for (const canvas::DrawnText& t : texts)
      if (t.text.starts_with(start)) return t.color;
    return 0;
  };
  const std::string offered_title = fmt::format("{}: 0.2.0", en(41));

  // A manual check from the settings dialog finds the version: the update dialog replaces it.
  app.dialog = dialog::Settings{};
  app.update_phase.value = UpdatePhase::Checking{};
  apply_update_event(app, checked(CheckResult::Available, true));
  auto texts = painted();
  EXPECT_NE(colour(texts, offered_title), 0u);
  // The running version is a muted line, and only the English notes are drawn.
  EXPECT_EQ(colour(texts, fmt::format("{}: 0.1.0", en(44))), MUTED);
  EXPECT_EQ(colour(texts, "English notes"), TEXT);
  EXPECT_EQ(colour(texts, "Türkçe notlar"), 0u);

  // Downloading: the byte counts in mebibytes and the note that a restart follows.
  perform_action(app, {ActionCode::UpdateNow});
  ASSERT_EQ(phase_index(app), 4u);
  downloads.push_back(app.download_cancel);
  // 3 << 19 is 1,572,864 bytes and 3 << 20 is 3,145,728, drawn as 1.5 MB and 3.0 MB of 1,048,576
  // bytes each.
  apply_update_event(app, {UpdateEvent::Progress{downloading().download, 3 << 19, 3 << 20}});
  texts = painted();
  EXPECT_NE(colour(texts, offered_title), 0u);
  EXPECT_EQ(colour(texts, fmt::format("{} 1.5 MB / 3.0 MB", en(45))), TEXT);
  // colour matches by prefix, so the first 20 bytes of the restart note are enough.
  EXPECT_EQ(colour(texts, en(50).substr(0, 20)), MUTED);
  EXPECT_EQ(colour(texts, "English notes"), TEXT);

  // Cancelled: offered again, without the download's lines.
  perform_action(app, {ActionCode::CancelDownload});
  texts = painted();
  EXPECT_NE(colour(texts, offered_title), 0u);
  EXPECT_EQ(colour(texts, en(45)), 0u);

  // A failed download: the plain title, the explanation and the error itself.
  perform_action(app, {ActionCode::UpdateNow});
  downloads.push_back(app.download_cancel);
  apply_update_event(app, {UpdateEvent::Downloaded{downloading().download,
                                                   std::unexpected(std::string("update: velmora does not match its checksum"))}});
  texts = painted();
  EXPECT_NE(colour(texts, en(37)), 0u);
  EXPECT_EQ(colour(texts, offered_title), 0u);
  EXPECT_EQ(colour(texts, en(49).substr(0, 20)), TEXT);
  EXPECT_EQ(colour(texts, "update: velmora does not match its checksum"), ERROR);

  // Asked again: checking, then up to date, each one muted line.
  perform_action(app, {ActionCode::CheckForUpdates});
  ASSERT_EQ(phase_index(app), 1u);
  texts = painted();
  EXPECT_EQ(colour(texts, en(39)), MUTED);
  apply_update_event(app, checked(CheckResult::UpToDate, true));
  texts = painted();
  EXPECT_EQ(colour(texts, fmt::format("{} (0.1.0)", en(40))), MUTED);
  EXPECT_NE(colour(texts, en(37)), 0u);
}

}  // namespace
}  // namespace app
