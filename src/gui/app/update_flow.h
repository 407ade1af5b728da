#pragma once
// The window's side of the self-update: the phase it shows, the operations that start and stop the
// check and download threads, what their events change, and the apply step that moves a finished
// download into place and asks for a restart. All of it runs on the window thread.
#include "gui/app/app.h"
#include "update/events.h"

namespace app {

// Nothing without an update source, or while a check or a download runs.
void start_update_check(App& app, bool manual);
// Only in phase Available, with an update source and an install folder.
void start_update_download(App& app);
// Only while downloading: the phase returns to Available with the same manifest.
void cancel_update_download(App& app);
// What the update threads report, applied by the event drain.
void apply_update_event(App& app, update::UpdateEvent event);
// Moves the staged files into the install folder; on success the engines are let go and
// App::restart is set, on failure the phase is Failed and the folder as it was.
void apply_staged_update(App& app, const update::StagedUpdate& staged);

// The update rows of the dispatcher.
// CheckForUpdates: the Update dialog while a version is offered or downloading, else a manual check.
void check_for_updates(App& app);
// SkipVersion: only while a version is offered: it is remembered and no longer offered by the
// automatic check; the dialog closes and the settings are saved.
void skip_offered_version(App& app);
// ToggleUpdateCheck: the check at start-up on or off; the settings are saved.
void toggle_update_check(App& app);

// After the window's first paint: when this process is the first start of a newly installed
// version, the update becomes final and the status line says so; when it showed a roll-back's
// notice, the notice counts as given.
void confirm_update(App& app);

}  // namespace app
