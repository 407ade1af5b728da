/*
 * Hands an engine's output lines from the reader thread (LineSender) to the owner (LineReceiver)
 * through one shared, mutex-guarded state. Info lines go to a deque that drops its oldest entries
 * past a count or byte limit, and all other lines go to a deque whose byte limit makes the sender
 * wait. A shared counter stamps every line, so the receiver can take the oldest line across both
 * deques in arrival order. Each side's destructor clears its alive flag and wakes the other side,
 * so neither waits forever once its peer is gone.
 */
#include "engine/line_queue.h"

#include "sys/text.h"

namespace engine {

namespace detail {

struct QueuedLine {
  // Taken from next_order when the line is queued and shared by both deques, so comparing the two
  // fronts restores the order of arrival.
  uint64_t order;
  EngineLine line;
};

struct LineQueueState {
  // Mutable so that the const queued() can lock it.
  mutable std::mutex mutex;
  std::condition_variable ready;  // the owner waits for lines
  std::condition_variable room;   // the reader waits for the owner
  std::deque<QueuedLine> info;
  std::deque<QueuedLine> other;
  size_t info_bytes = 0;
  size_t other_bytes = 0;
  uint64_t next_order = 0;
  bool sender_alive = true;
  bool receiver_alive = true;

  bool empty() const { return info.empty() && other.empty(); }
  // The queue that holds the oldest line.
  std::deque<QueuedLine>& oldest() {
    if (info.empty()) return other;
    if (other.empty()) return info;
    // Example: the info front has order 5 and the other front has order 3, so the other queue
    // holds the oldest line.
    return info.front().order < other.front().order ? info : other;
  }
};

}  // namespace detail

namespace {

bool is_search_information(std::string_view text) { return sys::Fields(text).next() == "info"; }

// What a queued line costs: its text and its record, so that a flood of one-letter lines
// counts too.
size_t cost(const std::string& text) { return sizeof(detail::QueuedLine) + text.size(); }

}  // namespace

// A moved-from sender has no state. Marking the sender dead lets recv_until return Closed once the
// queue is drained, instead of waiting until its deadline.
LineSender::~LineSender() {
  if (!state_) return;
  {
    std::lock_guard lock(state_->mutex);
    state_->sender_alive = false;
  }
  state_->ready.notify_all();
}

bool LineSender::send_all(std::vector<EngineLine>& lines) {
  auto& s = *state_;
  std::unique_lock lock(s.mutex);
  bool added = false;
  for (EngineLine& line : lines) {
    if (!s.receiver_alive) break;
    const size_t bytes = cost(line.text);
    if (is_search_information(line.text)) {
      s.info.push_back({s.next_order++, std::move(line)});
      s.info_bytes += bytes;
      // The newly pushed line counts toward both limits. Example: with 1024 info lines queued, one
      // more push drops the oldest so that 1024 remain.
      while (s.info.size() > INFO_LINES_KEPT || s.info_bytes > INFO_BYTES_KEPT) {
        s.info_bytes -= cost(s.info.front().line.text);
        s.info.pop_front();
      }
    } else {
      // The limit is checked before the push, so other_bytes may go over it by one line. The lines
      // already added in this batch are announced before waiting, or the owner could sleep on
      // ready while this thread sleeps on room.
      if (s.other_bytes > OTHER_BYTES_KEPT) {
        if (added) s.ready.notify_one();
        s.room.wait(lock, [&s] { return s.other_bytes <= OTHER_BYTES_KEPT || !s.receiver_alive; });
        // Once the receiver is gone, the rest of the batch is dropped rather than queued.
        if (!s.receiver_alive) break;
      }
      s.other.push_back({s.next_order++, std::move(line)});
      s.other_bytes += bytes;
    }
    added = true;
  }
  // Also discards lines that were not queued because the receiver left.
  lines.clear();
  const bool alive = s.receiver_alive;
  lock.unlock();
  // Notified after unlocking, so the woken owner does not block straight away on the mutex.
  if (added) s.ready.notify_one();
  return alive;
}

// Drops everything unread and wakes a sender that waits for room, so its send_all returns false
// and the reader thread stops.
LineReceiver::~LineReceiver() {
  if (!state_) return;
  {
    std::lock_guard lock(state_->mutex);
    state_->receiver_alive = false;
    state_->info.clear();
    state_->other.clear();
    state_->info_bytes = state_->other_bytes = 0;
  }
  state_->room.notify_all();
}

std::expected<EngineLine, sys::RecvError> LineReceiver::recv_until(Instant deadline) {
  auto& s = *state_;
  std::unique_lock lock(s.mutex);
  // Wakes on a queued line, on the sender's end, or at the deadline, whichever comes first.
  s.ready.wait_until(lock, deadline, [&s] { return !s.empty() || !s.sender_alive; });
  // Closed is returned only once the output has ended and everything queued has been read.
  if (s.empty()) return std::unexpected(s.sender_alive ? sys::RecvError::Timeout : sys::RecvError::Closed);
  std::deque<detail::QueuedLine>& queue = s.oldest();
  // A line read after the deadline must not stretch it: it waits for the next call.
  if (queue.front().line.time > deadline) return std::unexpected(sys::RecvError::Timeout);
  EngineLine line = std::move(queue.front().line);
  queue.pop_front();
  if (&queue == &s.info) {
    s.info_bytes -= cost(line.text);
    return line;
  }
  // The sender waits only while the queue is over the limit, so it needs waking only when this pop
  // started from that state.
  const bool was_full = s.other_bytes > OTHER_BYTES_KEPT;
  s.other_bytes -= cost(line.text);
  lock.unlock();
  if (was_full) s.room.notify_one();
  return line;
}

size_t LineReceiver::queued() const {
  std::lock_guard lock(state_->mutex);
  return state_->info.size() + state_->other.size();
}

LineChannel make_line_channel() {
  auto state = std::make_shared<detail::LineQueueState>();
  return {LineSender(state), LineReceiver(state)};
}

}  // namespace engine
