#pragma once
// The stop signals a console program honours: SIGINT (Ctrl-C), SIGTERM and SIGHUP.
namespace sys {

// Routes the three stop signals to `on_stop`, which runs in signal context and may only touch
// lock-free atomics. When it returns true the signal counts as handled and the default action
// is put back for all three, so the next one ends the process the ordinary way; when it returns
// false the signal is raised again with the default action at once. False when the handler
// could not be installed.
bool route_stop_signals(bool (*on_stop)());

}  // namespace sys
