#pragma once
// The one unbounded multi-producer, single-consumer channel through which threads talk.
//
// A channel is closed for its receiver once every sender is gone and nothing is queued; a send
// fails once the receiver is gone. Queued messages are always delivered before a timeout or
// the closed state is reported, even when the deadline has already passed.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace sys {

using Instant = std::chrono::steady_clock::time_point;

enum class RecvError : uint8_t { Timeout, Closed };

namespace detail {

template <typename T>
struct ChannelState {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<T> queue;
  size_t senders = 1;
  bool receiver_alive = true;
};

}  // namespace detail

template <typename T>
class Receiver;
template <typename T>
struct Channel;

template <typename T>
class Sender {
 public:
  Sender(const Sender& other) : state_(other.state_) {
    if (state_) {
      std::lock_guard lock(state_->mutex);
      ++state_->senders;
    }
  }
  Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
  Sender& operator=(Sender other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~Sender() { release(); }

  // False when the receiver is gone; the message is then dropped.
  bool send(T message) const {
    {
      std::lock_guard lock(state_->mutex);
      if (!state_->receiver_alive) return false;
      state_->queue.push_back(std::move(message));
    }
    state_->ready.notify_one();
    return true;
  }

  // Sends the messages in order under one lock and one wake-up, emptying the vector; false,
  // with every message dropped, when the receiver is gone.
  bool send_all(std::vector<T>& messages) const {
    if (messages.empty()) return true;
    {
      std::lock_guard lock(state_->mutex);
      if (!state_->receiver_alive) {
        messages.clear();
        return false;
      }
      for (T& message : messages) state_->queue.push_back(std::move(message));
    }
    messages.clear();
    state_->ready.notify_one();
    return true;
  }

 private:
  template <typename U>
  friend Channel<U> make_channel();
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}

  void release() {
    if (!state_) return;
    bool last;
    {
      std::lock_guard lock(state_->mutex);
      last = --state_->senders == 0;
    }
    if (last) state_->ready.notify_all();
    state_.reset();
  }

  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <typename T>
class Receiver {
 public:
  Receiver(Receiver&& other) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    release();
    state_ = std::move(other.state_);
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() { release(); }

  // Blocks until a message arrives or the channel is closed.
  std::expected<T, RecvError> recv() {
    return wait([](auto& lock, auto& cv, auto& pred) {
      cv.wait(lock, pred);
      return true;
    });
  }

  std::expected<T, RecvError> recv_until(Instant deadline) {
    return wait([deadline](auto& lock, auto& cv, auto& pred) { return cv.wait_until(lock, deadline, pred); });
  }

  std::expected<T, RecvError> try_recv() {
    return wait([](auto&, auto&, auto& pred) { return pred(); });
  }

 private:
  template <typename U>
  friend Channel<U> make_channel();
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}

  template <typename Waiter>
  std::expected<T, RecvError> wait(Waiter waiter) {
    auto& s = *state_;
    std::unique_lock lock(s.mutex);
    auto pred = [&s] { return !s.queue.empty() || s.senders == 0; };
    waiter(lock, s.ready, pred);
    if (!s.queue.empty()) {
      T message = std::move(s.queue.front());
      s.queue.pop_front();
      return message;
    }
    return std::unexpected(s.senders == 0 ? RecvError::Closed : RecvError::Timeout);
  }

  void release() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    state_->receiver_alive = false;
    state_->queue.clear();
  }

  std::shared_ptr<detail::ChannelState<T>> state_;
};

// The two ends of one channel, as made; move them to their owners.
template <typename T>
struct Channel {
  Sender<T> sender;
  Receiver<T> receiver;
};

template <typename T>
Channel<T> make_channel() {
  auto state = std::make_shared<detail::ChannelState<T>>();
  return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace sys
