#pragma once
// A counting waker and a window loop for tests: drain on every wake-up until a condition holds.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "gui/app/app.h"
#include "gui/app/drain.h"

namespace gui_test {

class CountingWaker {
 public:
  events::UiWaker waker() const {
    return events::UiWaker([s = state_] {
      {
        std::lock_guard lock(s->mutex);
        ++s->count;
      }
      s->changed.notify_all();
    });
  }
  uint64_t count() const {
    std::lock_guard lock(state_->mutex);
    return state_->count;
  }
  // Waits until the count passes `seen` or the time is up; the count then.
  uint64_t wait_past(uint64_t seen, std::chrono::milliseconds limit) const {
    std::unique_lock lock(state_->mutex);
    state_->changed.wait_for(lock, limit, [&] { return state_->count > seen; });
    return state_->count;
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    uint64_t count = 0;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Drains on every wake-up until `done` holds; false when the time ran out first.
inline bool pump(app::App& app, const CountingWaker& waker, const std::function<bool()>& done,
                 std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  uint64_t seen = 0;
  for (;;) {
    seen = waker.count();
    app::drain_events(app);
    if (done()) return true;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    waker.wait_past(seen, std::min(std::chrono::milliseconds(50),
                                   std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now)));
  }
}

}  // namespace gui_test
