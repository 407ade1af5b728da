// A multi-threaded search built with ThreadSanitizer: four threads share one transposition table
// without locks, helpers add to the shared node counter, and the UCI side sets the stop flag and
// reads the histories afterwards (they must come back from the search). Any data race makes the sanitizer fail the run.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "output.h"
#include "search.h"

int main() {
  using namespace korvane;
  std::atomic<int> lines{0};
  std::string last;
  std::mutex last_lock;
  set_line_sink([&](std::string_view line) {
    ++lines;
    std::lock_guard lock(last_lock);
    last = line;
  });
  auto tt = std::make_shared<TranspositionTable>(4);
  auto histories = std::make_shared<SharedHistories>();
  auto stop = std::make_shared<std::atomic<bool>>(false);
  // A mark on a move no search can make (a1 to a1): it must come back from every search. The
  // search's own updates are no proof, since on a busy machine the helpers can fill the table so
  // far ahead that the main thread finds every answer there and updates nothing.
  histories->butterfly[0] = 1;
  auto helpers = std::make_shared<HelperPool>();
  const auto board = EngineBoard::from_fen("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1");
  if (!board) return 2;

  // One search ended by its own depth limit, one by the stop flag.
  for (const bool stopped : {false, true}) {
    SearchLimits limits;
    if (!stopped) limits.depth = 7;
    NamedThread search = start_search_thread(limits, *board, {board->key}, tt, histories, stop, helpers, 4);
    if (stopped) {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      stop->store(true);
    }
    search.join();
    stop->store(false);
    std::lock_guard table_lock(tt->mutex);
    std::lock_guard history_lock(histories->mutex);
    int32_t sum = 0;
    for (int i = 0; i < BUTTERFLY_SIZE; ++i) sum |= histories->butterfly[i];
    std::lock_guard lock(last_lock);
    if (!last.starts_with("bestmove ") || sum == 0) {
      std::fprintf(stderr, "unexpected end: %s\n", last.c_str());
      return 1;
    }
  }
  std::printf("%d lines, %s\n", lines.load(), last.c_str());
  return 0;
}
