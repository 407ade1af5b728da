#pragma once
// Waiting for the thing itself: a busy machine takes its time, so the limit is long and only a
// failure waits it out.
#include <chrono>
#include <thread>

namespace test_support {

inline constexpr std::chrono::milliseconds LONG_WAIT{20000};

// Whether `done` holds within the limit; asked every few milliseconds, and once more at the end.
template <typename Done>
bool wait_until(Done&& done, std::chrono::milliseconds limit = LONG_WAIT) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

}  // namespace test_support
