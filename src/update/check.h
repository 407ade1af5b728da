#pragma once
// The update check: fetch the manifest and its signature, verify, read, compare with our version.
#include "update/events.h"
#include "update/source.h"

namespace update {

// The address of the manifest's signature: ".sig" at the end of the path, before any query.
UpdateUrl signature_url(const UpdateUrl& manifest_url);

CheckResult check_for_update(const UpdateSource& source);

// Thread body: reports exactly one UpdateEvent::Checked.
void update_check_thread(UpdateReporter report, UpdateSource source, bool manual);

}  // namespace update
