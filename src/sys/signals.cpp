/*
 * Sends SIGINT, SIGTERM and SIGHUP to one handler that asks a stored callback, then puts back the
 * default action for all three and raises the signal again when the callback declines.
 */
#include "sys/signals.h"

#include <signal.h>

#include <atomic>
#include <cerrno>

namespace sys {

namespace {

constexpr int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

std::atomic<bool (*)()> stop_callback{nullptr};
static_assert(std::atomic<bool (*)()>::is_always_lock_free);

void restore_defaults() {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  for (int sig : STOP_SIGNALS) sigaction(sig, &action, nullptr);
}

void on_signal(int sig) {
  // errno is restored on return so the interrupted code does not see a value changed by the
  // callback or sigaction.
  const int saved_errno = errno;
  bool (*callback)() = stop_callback.load();
  const bool handled = callback != nullptr && callback();
  restore_defaults();
  // The signal is blocked while its handler runs, so this raise takes effect once the handler
  // returns, now with the default action.
  if (!handled) raise(sig);
  errno = saved_errno;
}

}  // namespace

bool route_stop_signals(bool (*on_stop)()) {
  stop_callback.store(on_stop);
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  // The other stop signals wait while one is handled, so two at once cannot both count first.
  for (int sig : STOP_SIGNALS) sigaddset(&action.sa_mask, sig);
  action.sa_flags = SA_RESTART;
  bool ok = true;
  // ok is tested after the call, so later signals are still installed after an earlier failure.
  for (int sig : STOP_SIGNALS) ok = sigaction(sig, &action, nullptr) == 0 && ok;
  return ok;
}

}  // namespace sys
