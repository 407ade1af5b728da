#include "gui/session/session.h"

namespace session {

void raise_cancel(std::atomic<uint64_t>& counter, uint64_t generation) {
  uint64_t seen = counter.load();
  while (seen < generation && !counter.compare_exchange_weak(seen, generation)) {
  }
}

SessionHandle spawn_session(uint64_t, settings::EngineEntry, events::UiEventSender, events::UiWaker) {
  // No session thread is started in this build: the request channel has no reader, so requests
  // are dropped unseen and no engine answers.
  auto channel = sys::make_channel<SessionRequest>();
  return SessionHandle(std::move(channel.sender), std::make_shared<std::atomic<uint64_t>>(0));
}

}  // namespace session
