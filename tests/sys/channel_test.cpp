/*
 * Exercises the channel from sys: queued values come out in order even past a deadline, recv_until
 * waits out its deadline or wakes on a send, Closed comes only once every sender copy is gone and
 * the queue is drained, and send fails once the receiver is gone.
 */
#include "sys/channel.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A deadline relative to now; a negative offset gives one already passed.
sys::Instant in(std::chrono::milliseconds d) { return std::chrono::steady_clock::now() + d; }

TEST(Channel, QueuedMessagesComeBeforeTimeoutAndClose) {
  auto [sender, receiver] = sys::make_channel<int>();
  sender.send(1);
  sender.send(2);
  // A deadline already passed still delivers what is queued.
  EXPECT_EQ(receiver.recv_until(in(-10ms)), 1);
  EXPECT_EQ(receiver.recv_until(in(-10ms)), 2);
  // The queue is empty now, so this waits the 20 ms out before Timeout.
  EXPECT_EQ(receiver.recv_until(in(20ms)), std::unexpected(sys::RecvError::Timeout));
  sender.send(3);
  { auto gone = std::move(sender); }
  // The only sender was destroyed just above, yet the 3 it sent still arrives before Closed.
  EXPECT_EQ(receiver.recv_until(in(1000ms)), 3);
  EXPECT_EQ(receiver.recv_until(in(1000ms)), std::unexpected(sys::RecvError::Closed));
  EXPECT_EQ(receiver.recv(), std::unexpected(sys::RecvError::Closed));
}

TEST(Channel, WaitsUntilTheDeadlineAndWakesOnSend) {
  auto [sender, receiver] = sys::make_channel<int>();
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(receiver.recv_until(in(50ms)), std::unexpected(sys::RecvError::Timeout));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);
  // The thread holds its own copy of the sender, so the channel stays open; the 5000 ms limit is
  // reached only when the send fails to wake the receiver.
  std::thread late([s = sender] {
    std::this_thread::sleep_for(20ms);
    s.send(7);
  });
  EXPECT_EQ(receiver.recv_until(in(5000ms)), 7);
  late.join();
}

TEST(Channel, ManyProducersCloseOnlyWhenTheLastSenderGoes) {
  auto channel = sys::make_channel<int>();
  std::vector<std::thread> producers;
  for (int p = 0; p < 4; ++p)
    producers.emplace_back([s = channel.sender, p] {
      for (int i = 0; i < 1000; ++i) s.send(p * 1000 + i);
    });
  { auto original = std::move(channel.sender); }
  std::vector<int> last(4, -1);
  int count = 0;
  while (auto m = channel.receiver.recv()) {
    // Each value is the producer times 1000 plus its index: 2037 is producer 2's message 37.
    int p = *m / 1000;
    EXPECT_GT(*m % 1000, last[p]);  // each producer's order is kept
    last[p] = *m % 1000;
    ++count;
  }
  EXPECT_EQ(count, 4000);
  for (auto& t : producers) t.join();
}

TEST(Channel, SendFailsOnceTheReceiverIsGone) {
  auto [sender, receiver] = sys::make_channel<std::string>();
  EXPECT_TRUE(sender.send("a"));
  { auto gone = std::move(receiver); }
  EXPECT_FALSE(sender.send("b"));
}

}  // namespace
