/*
 * One lock-free atomic flag, set through the stop-signal route and read by interrupted(); the
 * exchange lets only the first signal report handled.
 */
#include "os/ctrl.h"

#include <atomic>

#include "sys/signals.h"

namespace os {

namespace {

std::atomic<bool> ctrl_flag{false};
static_assert(std::atomic<bool>::is_always_lock_free);

}  // namespace

bool ctrl_handler(uint32_t) { return !ctrl_flag.exchange(true); }

bool interrupted() { return ctrl_flag.load(); }

bool install_ctrl_handler() {
  return sys::route_stop_signals([] { return ctrl_handler(0); });
}

}  // namespace os
