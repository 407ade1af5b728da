/*
 * Runs the update check and the update download on detached threads and folds their results back
 * into the state's update phase on the UI thread. Each worker reports through reporter, which
 * posts every UpdateEvent with the event sender and waker, and apply_update_event hands it to
 * checked, progress or downloaded. The phase is the state they share: Checking and Downloading
 * block a second start, Downloading carries a download number so that a cancelled download's late
 * events are dropped, and Available keeps the manifest that a download or a cancel reuses. A
 * successful download is applied to the install folder, the engines are released and a restart is
 * flagged.
 */
#include "gui/app/update_flow.h"

#include <unistd.h>

#include <atomic>
#include <thread>

#include <fmt/format.h>

#include "gui/app/game.h"
#include "gui/app/stored.h"
#include "sys/https.h"
#include "update/apply.h"
#include "update/check.h"
#include "update/staging.h"
#include "update/state.h"

namespace app {

namespace {

using update::UpdateEvent;
using update::UpdatePhase;

// Downloads are numbered across the process, so the events of a cancelled one that is still
// winding down are never taken for those of the download that followed it.
std::atomic<uint64_t> last_download{0};

// The sender and waker are captured by value, so the callback runs on the worker thread without
// touching the App.
update::UpdateReporter reporter(const App& app) {
  return [sender = app.event_sender, waker = app.waker](UpdateEvent event) {
    events::send_ui_event(sender, waker, events::UiEvent{events::UiEvent::Update{std::move(event)}});
  };
}

template <typename T>
bool in_phase(const App& app) {
  return std::holds_alternative<T>(app.update_phase.value);
}

// The automatic check does not offer the version the user skipped, nor the one update.json
// records as rolled back.
bool declined(const App& app, const update::Version& version) {
  // A version the user skipped is declined before the install folder's update state is read.
  if (app.skipped_version == version) return true;
  if (!app.program_folder) return false;
  const auto state = update::read_update_state(*app.program_folder);
  return state && state->rolled_back && state->version == version;
}

void checked(App& app, UpdateEvent::Checked&& e) {
  // A result that arrives after the phase has left Checking is dropped.
  if (!in_phase<UpdatePhase::Checking>(app)) return;
  update::CheckResult& result = e.result;
  switch (result.kind) {
    case update::CheckResult::UpToDate:
      app.update_phase.value = UpdatePhase::UpToDate{};
      return;
    case update::CheckResult::Failed:
      // A start-up check never shows an error.
      if (e.manual)
        app.update_phase.value = UpdatePhase::Failed{std::move(result.error)};
      else
        app.update_phase.value = UpdatePhase::Idle{};
      return;
    case update::CheckResult::Available:
      // Only the automatic check declines; a manual check offers even a skipped or rolled-back
      // version.
      if (!e.manual && declined(app, result.manifest.version)) {
        app.update_phase.value = UpdatePhase::Idle{};
        return;
      }
      app.update_phase.value = UpdatePhase::Available{std::move(result.manifest)};
      // The offer replaces the settings dialog it may have come from, but no other dialog and
      // never the position editor.
      if (!app.editor && (!app.dialog || std::holds_alternative<dialog::Settings>(*app.dialog)))
        open_dialog(app, dialog::Update{});
      return;
  }
}

UpdatePhase::Downloading* current_download(App& app, uint64_t download) {
  auto* phase = std::get_if<UpdatePhase::Downloading>(&app.update_phase.value);
  // Null when no download runs or the numbers differ, so events of a cancelled download are
  // ignored.
  return phase && phase->download == download ? phase : nullptr;
}

void progress(App& app, const UpdateEvent::Progress& e) {
  if (auto* phase = current_download(app, e.download)) {
    phase->done = e.done;
    phase->total = e.total;
  }
}

void downloaded(App& app, UpdateEvent::Downloaded&& e) {
  if (!current_download(app, e.download)) return;
  if (!e.result) {
    app.update_phase.value = UpdatePhase::Failed{std::move(e.result.error())};
    return;
  }
  // A successful download is applied at once on the UI thread.
  apply_staged_update(app, *e.result);
}

}  // namespace

void start_update_check(App& app, bool manual) {
  // Refused without a source or while a check or download runs, so at most one check starts from
  // here.
  if (!app.update_source || in_phase<UpdatePhase::Checking>(app) || in_phase<UpdatePhase::Downloading>(app)) return;
  app.update_phase.value = UpdatePhase::Checking{};
  sys::prepare_https();
  std::thread(update::update_check_thread, reporter(app), *app.update_source, manual).detach();
}

void start_update_download(App& app) {
  auto* available = std::get_if<UpdatePhase::Available>(&app.update_phase.value);
  if (!app.update_source || !app.program_folder || !available) return;
  // Each download gets its own cancel flag, shared with its thread.
  app.download_cancel = std::make_shared<std::atomic<bool>>(false);
  // Pre-incremented, so the first download is numbered 1.
  const uint64_t number = ++last_download;
  // The phase keeps a copy of the manifest and the job takes the moved one, so a cancel can offer
  // it again.
  update::UpdateManifest manifest = std::move(available->manifest);
  app.update_phase.value = UpdatePhase::Downloading{manifest, 0, 0, number};
  sys::prepare_https();
  std::thread(update::update_download_thread,
              update::DownloadJob{reporter(app), app.update_source->url, std::move(manifest), *app.program_folder,
                                  app.download_cancel, number})
      .detach();
}

void cancel_update_download(App& app) {
  auto* downloading = std::get_if<UpdatePhase::Downloading>(&app.update_phase.value);
  if (!downloading) return;
  // The thread sees the flag while the phase goes back to Available; its later events no longer
  // match current_download.
  app.download_cancel->store(true);
  app.update_phase.value = UpdatePhase::Available{std::move(downloading->manifest)};
}

void apply_update_event(App& app, UpdateEvent event) {
  std::visit(
      [&app](auto&& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, UpdateEvent::Checked>)
          checked(app, std::move(e));
        else if constexpr (std::is_same_v<E, UpdateEvent::Progress>)
          progress(app, e);
        else
          downloaded(app, std::move(e));
      },
      std::move(event.event));
}

void apply_staged_update(App& app, const update::StagedUpdate& staged) {
  if (!app.program_folder) {
    app.update_phase.value = UpdatePhase::Failed{"update: no install folder"};
    return;
  }
  // A failure to apply leaves the install as the error says and shows the error as the Failed
  // phase.
  if (auto applied = update::apply_staged_files(*app.program_folder, staged); !applied) {
    app.update_phase.value = UpdatePhase::Failed{std::move(applied.error())};
    return;
  }
  // The engines end before the program starts again.
  cancel_pending_request(app);
  app.analysis_session.reset();
  for (auto& session : app.sessions) session.reset();
  app.restart = true;
}

void check_for_updates(App& app) {
  // While an offer or download is pending the dialog reopens instead of starting a new check.
  if (in_phase<UpdatePhase::Available>(app) || in_phase<UpdatePhase::Downloading>(app)) {
    open_dialog(app, dialog::Update{});
    return;
  }
  start_update_check(app, true);
}

void skip_offered_version(App& app) {
  auto* available = std::get_if<UpdatePhase::Available>(&app.update_phase.value);
  if (!available) return;
  app.skipped_version = available->manifest.version;
  // The phase goes back to Idle and the skipped version is saved, so later automatic checks
  // decline it.
  app.update_phase.value = UpdatePhase::Idle{};
  app.dialog.reset();
  save_settings(app);
}

void toggle_update_check(App& app) {
  app.check_updates = !app.check_updates;
  save_settings(app);
}

void confirm_update(App& app) {
  if (!app.program_folder) return;
  // The same process id goes to both calls: confirmation and the record that the notice was shown.
  const auto pid = static_cast<uint32_t>(::getpid());
  if (auto version = update::confirm_update(*app.program_folder, pid))
    show_notice(app, update::confirmed_update_text(*version, app.language == Language::English));
  update::notice_shown(*app.program_folder, pid);
}

}  // namespace app
