// Engines that print without pause: every wait still ends at its deadline, and the lines held
// for an engine stay few however fast it prints.
#include <gtest/gtest.h>

#include <fstream>

#include "engine/engine.h"
#include "engine/uci.h"
#include "helpers.h"

namespace {

using namespace std::chrono_literals;
using engine::EngineError;
using testing_engine::fake;
using testing_engine::in;
using testing_engine::UCI_BASICS;

// AddressSanitizer holds freed memory back for a while, so memory says nothing under it.
#ifdef __SANITIZE_ADDRESS__
constexpr bool MEMORY_MEASURED = false;
#else
constexpr bool MEMORY_MEASURED = true;
#endif

constexpr const char* INFO_FLOOD = "flood 0 info depth 1 score cp 5 nodes 10 pv e2e4";

// This process's resident memory in MB.
long resident_mb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6)) / 1024;
  return -1;
}

TEST(EngineFlood, HandshakeTimesOutAgainstAFloodOfText) {
  for (const char* line : {"y", "info depth 1"}) {
    auto p = engine::spawn_engine_process(fake(std::string("start => flood 0 ") + line));
    ASSERT_TRUE(p) << line;
    // The handshake alone is timed: starting a program on a busy machine takes what it takes.
    const auto start = std::chrono::steady_clock::now();
    auto started = engine::UciEngine::handshake(std::move(*p), 1);
    ASSERT_FALSE(started) << line;
    EXPECT_EQ(started.error(), EngineError::timeout("uciok")) << line;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << line;
  }
}

TEST(EngineFlood, SearchWaitsEndAtTheirDeadlineAndMemoryStaysSmall) {
  auto started = engine::start_engine(fake(std::string(UCI_BASICS) + "go* => " + INFO_FLOOD),
                                      engine::Protocol::Uci, 5);
  ASSERT_TRUE(started);
  std::unique_ptr<engine::Engine> e = std::move(*started);
  ASSERT_TRUE(e->start_search(testing_engine::game_of({}), {}));
  const long before = resident_mb();
  long infos = 0;
  // Slices of 50 ms, as a game waits: each ends on time although lines keep coming.
  for (int slice = 0; slice < 10; ++slice) {
    const auto start = std::chrono::steady_clock::now();
    auto answer = e->wait_for_move(in(50), [&infos](engine::SearchInfo) { ++infos; });
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), EngineError::timeout("bestmove"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  }
  EXPECT_GT(infos, 0);
  // Nobody reads for a second: the engine prints on at full speed.
  std::this_thread::sleep_for(1s);
  if (MEMORY_MEASURED) {
    EXPECT_LT(resident_mb() - before, 50) << "MB held after a second of flooding";
  }
}

TEST(EngineFlood, OldSearchInformationMakesRoomButNeverAnAnswer) {
  // Two million lines of search information, then the answer, all before anyone reads.
  auto p = engine::spawn_engine_process(fake(
      "start => flood 2000000 info depth 1 nodes 1 ; say info depth 2 nodes 2 ; say bestmove e2e4 ; say readyok ; "
      "exit 0"));
  ASSERT_TRUE(p);
  // Two million lines take a sanitizer build half a minute on a busy machine.
  ASSERT_TRUE(engine::wait_for_exit(*p, 300000ms));
  // The reader takes what was left in the pipe.
  std::this_thread::sleep_for(300ms);
  EXPECT_LE(p->lines.queued(), engine::INFO_LINES_KEPT + 2);
  std::vector<std::string> lines;
  while (auto line = p->lines.recv_until(in(60000))) {
    lines.push_back(line->text);
    if (lines.back() == "readyok") break;
  }
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(lines.end() - 3, lines.end()),
            (std::vector<std::string>{"info depth 2 nodes 2", "bestmove e2e4", "readyok"}));
}

TEST(EngineFlood, ALineReadAfterTheDeadlineWaitsForTheNextWait) {
  // The deadline comes before the start, so the line, printed 100 ms after it, is read later.
  const engine::Instant deadline = in(20);
  auto p = engine::spawn_engine_process(fake("start => sleep 100 ; say late ; sleep 5000"));
  ASSERT_TRUE(p);
  ASSERT_TRUE(test_support::wait_until([&] { return p->lines.queued() > 0; }));
  EXPECT_EQ(p->lines.recv_until(deadline).error(), sys::RecvError::Timeout);
  auto line = p->lines.recv_until(in(0));
  ASSERT_TRUE(line);
  EXPECT_EQ(line->text, "late");
}

TEST(EngineFlood, AnEndlessLineIsCutAndTheNextLineArrives) {
  auto p = engine::spawn_engine_process(
      {"sh", {"-c", "head -c 3000000 /dev/zero | tr '\\0' x; echo; echo end; sleep 5"}, std::nullopt});
  ASSERT_TRUE(p);
  auto cut = p->lines.recv_until(in(10000));
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->text, std::string(engine::MAX_LINE_BYTES, 'x'));
  auto next = p->lines.recv_until(in(10000));
  ASSERT_TRUE(next);
  EXPECT_EQ(next->text, "end");
}

}  // namespace
