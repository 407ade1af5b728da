#pragma once
// Waiting for the thing itself: a busy machine takes its time, so the limit is long and only a
// failure waits it out.
#include <sys/types.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace test_support {

inline constexpr std::chrono::milliseconds LONG_WAIT{20000};

// Whether `done` holds within the limit; asked every `step` (a few milliseconds unless asking is
// costly), and once more at the end.
template <typename Done>
bool wait_until(Done&& done, std::chrono::milliseconds limit = LONG_WAIT,
                std::chrono::milliseconds step = std::chrono::milliseconds(5)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(step);
  }
  return done();
}

// Whether the child has ended; it is left unreaped.
inline bool child_has_ended(pid_t child) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == child;
}

// Waits until the child has ended and leaves it unreaped: a zombie keeps its process number, so
// no other process can take it while a test holds it as the number of one that has ended.
inline void wait_ended_unreaped(pid_t child) {
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
}

}  // namespace test_support
