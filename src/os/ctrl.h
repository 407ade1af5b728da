#pragma once
// The console runner's Ctrl-C flag: the first stop signal asks the run to wind down, a second
// one ends the process at once.
#include <cstdint>

namespace os {

// Sets the flag; true ("handled") when it was clear, false when it was already set, so a later
// event falls through to the default action. The event kind is not looked at.
bool ctrl_handler(uint32_t event);

// Whether the flag is set: the run's stop check, callable from any thread.
bool interrupted();

// Routes SIGINT, SIGTERM and SIGHUP to `ctrl_handler`; false when that failed.
bool install_ctrl_handler();

}  // namespace os
