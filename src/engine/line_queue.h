#pragma once
// The lines an engine has printed and its owner has not read yet, handed from the engine's
// reader thread to the owner.
//
// The queue is bounded, so an engine that prints without pause cannot fill our memory: of its
// search information ("info" lines) only the newest are kept, older unread ones are dropped;
// every other line (answers, handshake lines) is kept, and once too many of those wait unread
// the reader stops reading until the owner catches up, which stalls the engine on its own
// output. A wait ends at its deadline whatever is queued: a line read after the deadline stays
// queued for the next wait.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sys/channel.h"

namespace engine {

using Instant = sys::Instant;

// One line of engine output: trimmed, never empty, stamped when its bytes were read.
struct EngineLine {
  std::string text;
  Instant time;
};

// Search information kept unread, at most (bytes with their records); the oldest goes first.
inline constexpr size_t INFO_LINES_KEPT = 1024;
inline constexpr size_t INFO_BYTES_KEPT = size_t{1} << 20;
// Bytes of other lines (their records included) kept unread before the reader waits.
inline constexpr size_t OTHER_BYTES_KEPT = size_t{4} << 20;

namespace detail {
struct LineQueueState;
}

class LineSender {
 public:
  explicit LineSender(std::shared_ptr<detail::LineQueueState> state) : state_(std::move(state)) {}
  LineSender(LineSender&&) noexcept = default;
  LineSender& operator=(LineSender&&) = delete;
  ~LineSender();

  // Queues the lines in order, emptying the vector; waits while too many lines that cannot be
  // dropped are unread. False when the receiver is gone.
  bool send_all(std::vector<EngineLine>& lines);

 private:
  std::shared_ptr<detail::LineQueueState> state_;
};

class LineReceiver {
 public:
  explicit LineReceiver(std::shared_ptr<detail::LineQueueState> state) : state_(std::move(state)) {}
  LineReceiver(LineReceiver&&) noexcept = default;
  LineReceiver& operator=(LineReceiver&&) = delete;
  ~LineReceiver();

  // The oldest unread line read by the deadline; Timeout once the deadline has passed and no
  // such line is queued; Closed when the output has ended and nothing is queued.
  std::expected<EngineLine, sys::RecvError> recv_until(Instant deadline);

  // Lines queued unread now.
  size_t queued() const;

 private:
  std::shared_ptr<detail::LineQueueState> state_;
};

struct LineChannel {
  LineSender sender;
  LineReceiver receiver;
};

LineChannel make_line_channel();

}  // namespace engine
