#pragma once
// The window's side of an engine session: the request it sends, and its handle on the session
// with the shared cancel counter that lets it abandon a request without waiting.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "chess/game.h"
#include "engine/engine.h"
#include "gui/events/events.h"
#include "gui/settings/settings.h"
#include "sys/channel.h"

namespace session {

struct SessionRequest {
  engine::GoLimits limits;
  engine::EngineTimeControl time_control;  // for the engine's new game
  chess::Game game;                        // the engine searches its last position
  std::vector<std::pair<std::string, std::string>> extra_options;
  uint64_t generation = 0;
  bool new_game = false;
};

using CancelCounter = std::shared_ptr<std::atomic<uint64_t>>;

// Raises the counter to at least `generation` (it only ever grows).
void raise_cancel(std::atomic<uint64_t>& counter, uint64_t generation);

// Dropping the handle makes every request of the session stale and closes its channel, so the
// session quits its engine on its own; nobody waits for it.
class SessionHandle {
 public:
  SessionHandle(sys::Sender<SessionRequest> requests, CancelCounter cancel)
      : requests_(std::move(requests)), cancel_(std::move(cancel)) {}
  SessionHandle(SessionHandle&&) noexcept = default;
  SessionHandle& operator=(SessionHandle&& other) noexcept {
    if (this != &other) {
      release();
      requests_ = std::move(other.requests_);
      cancel_ = std::move(other.cancel_);
    }
    return *this;
  }
  ~SessionHandle() { release(); }

  // A request to a session that has ended is dropped unseen.
  void send(SessionRequest request) const { requests_.send(std::move(request)); }
  void abandon_up_to(uint64_t generation) const { raise_cancel(*cancel_, generation); }
  const CancelCounter& cancel_counter() const { return cancel_; }

 private:
  void release() {
    if (cancel_) cancel_->store(UINT64_MAX);
    cancel_.reset();
  }
  sys::Sender<SessionRequest> requests_;
  CancelCounter cancel_;
};

// Starts the session for one slot (0 White, 1 Black, 2 analysis) with its own copy of the
// engine entry; it reports through the event sender and wakes the window.
SessionHandle spawn_session(uint64_t slot, settings::EngineEntry entry, events::UiEventSender sender,
                            events::UiWaker waker);

}  // namespace session
