/*
 * Sends before waking, so the woken window already finds the event queued.
 */
#include "gui/events/events.h"

namespace events {

void send_ui_event(const UiEventSender& sender, const UiWaker& waker, UiEvent event) {
  sender.send(std::move(event));
  waker.wake();
}

}  // namespace events
