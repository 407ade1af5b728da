#pragma once
// The window's side of the self-update: starting and stopping its worker threads.
#include "gui/app/app.h"

namespace app {

void start_update_check(App& app, bool manual);
void start_update_download(App& app);
void cancel_update_download(App& app);
// What the update threads report, applied by the event drain.
void apply_update_event(App& app, update::UpdateEvent event);

}  // namespace app
