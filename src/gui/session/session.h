#pragma once
// Engine sessions: one thread per slot (0 White, 1 Black, 2 analysis) that owns one running
// engine, takes search requests from the window and answers with events. The window's handle
// shares a cancel counter with the thread, so a request can be abandoned without waiting.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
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

// What the window and the session thread share: atomics only.
struct SessionShared {
  // A request whose generation is at most this is stale; it only ever grows.
  std::atomic<uint64_t> cancel{0};
  // The newest generation whose new game the session has begun.
  std::atomic<uint64_t> new_game_taken{0};
};

using SharedState = std::shared_ptr<SessionShared>;
// The cancel counter alone, kept alive with the state it lives in.
using CancelCounter = std::shared_ptr<std::atomic<uint64_t>>;

// Raises the counter to at least `generation` (it only ever grows).
void raise_cancel(std::atomic<uint64_t>& counter, uint64_t generation);

// Dropping the handle makes every request of the session stale and closes its channel, so the
// session quits its engine on its own; nobody waits for it.
class SessionHandle {
 public:
  SessionHandle(sys::Sender<SessionRequest> requests, SharedState shared)
      : requests_(std::move(requests)), shared_(std::move(shared)) {}
  SessionHandle(SessionHandle&&) noexcept = default;
  SessionHandle& operator=(SessionHandle&& other) noexcept {
    if (this != &other) {
      release();
      requests_ = std::move(other.requests_);
      shared_ = std::move(other.shared_);
      new_game_sent_ = other.new_game_sent_;
    }
    return *this;
  }
  ~SessionHandle() { release(); }

  // False when the session thread has ended: the request was dropped unseen.
  bool send(SessionRequest request) {
    const uint64_t generation = request.generation;
    const bool new_game = request.new_game;
    if (!requests_.send(std::move(request))) return false;
    if (new_game) new_game_sent_ = generation;
    return true;
  }
  // Abandons every request up to `generation`. True when one of them asked for a new game that
  // the session has not begun: the side's next request must ask again.
  bool abandon_up_to(uint64_t generation) const {
    raise_cancel(shared_->cancel, generation);
    return new_game_sent_ != 0 && new_game_sent_ <= generation &&
           shared_->new_game_taken.load() < new_game_sent_;
  }
  CancelCounter cancel_counter() const { return CancelCounter(shared_, &shared_->cancel); }

 private:
  void release() {
    if (shared_) shared_->cancel.store(UINT64_MAX);
    shared_.reset();
  }
  sys::Sender<SessionRequest> requests_;
  SharedState shared_;
  uint64_t new_game_sent_ = 0;  // the newest request sent that asked for a new game
};

// Starts the session for one slot on a detached thread with its own copy of the engine entry;
// it reports through the event sender and wakes the window.
SessionHandle spawn_session(uint64_t slot, settings::EngineEntry entry, events::UiEventSender sender,
                            events::UiWaker waker);

// Sends the request to the slot's session, spawning one when there is none. A session that has
// ended (its engine failed) is replaced once, and the fresh engine is asked for a new game.
void send_request(std::optional<SessionHandle>& handle, uint64_t slot, const settings::EngineEntry& entry,
                  const events::UiEventSender& sender, const events::UiWaker& waker, SessionRequest request);

// The thread body: serves requests until the handle is released or the engine fails.
void run_session(uint64_t slot, settings::EngineEntry entry, sys::Receiver<SessionRequest> requests,
                 SharedState shared, events::UiEventSender sender, events::UiWaker waker);

// The search-report callback of one request: every report goes to the window as it comes.
engine::InfoCallback forward_search_info(const events::UiEventSender& sender, const events::UiWaker& waker,
                                         uint64_t slot, uint64_t generation);

// The "engines" folder beside the running program; none when the program's path is unknown.
std::optional<std::filesystem::path> engines_folder();

// Starts a detached thread; failing to make one ends the program.
void start_detached(const char* what, std::move_only_function<void()> body);

}  // namespace session
