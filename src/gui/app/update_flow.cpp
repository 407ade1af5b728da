#include "gui/app/update_flow.h"

namespace app {

// This build has no update check or download thread: the phase stays as it is.
void start_update_check(App&, bool) {}
void start_update_download(App&) {}
void cancel_update_download(App&) {}
void apply_update_event(App&, update::UpdateEvent) {}

}  // namespace app
