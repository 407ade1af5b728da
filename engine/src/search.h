#pragma once
// The search: per-thread state and histories, the node search (negamax with a transposition table,
// pruning, extensions and reductions, then quiescence), iterative deepening with aspiration
// windows and a time budget, and the search thread with its Lazy-SMP helpers.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "board.h"
#include "nnue.h"
#include "thread.h"
#include "tt.h"
#include "types.h"

namespace korvane {

inline constexpr int BUTTERFLY_SIZE = 2 * 64 * 64;    // side × from × to
inline constexpr int CONTINUATION_SIZE = 768 * 768;  // earlier piece-square × current piece-square
inline constexpr uint16_t NO_CONT_INDEX = 0xFFFF;
inline constexpr uint64_t STABILITY_FACTORS[5] = {150, 125, 105, 90, 80};

// A history table obtained zero-filled from the allocator.
struct FreeDeleter {
  void operator()(int32_t* p) const { std::free(p); }
};
using HistoryTable = std::unique_ptr<int32_t[], FreeDeleter>;
// A zero-filled table of `size` entries; no memory ends the process.
HistoryTable zero_history(size_t size);

// The quiet-move histories that survive from one search to the next. The main search thread holds
// `mutex` for the whole search; the UCI loop takes it only between searches.
struct SharedHistories {
  SharedHistories();  // both tables zero
  std::mutex mutex;
  HistoryTable butterfly;     // BUTTERFLY_SIZE entries
  HistoryTable continuation;  // CONTINUATION_SIZE entries
};

struct SearchLimits {
  std::optional<uint64_t> hard_nodes;
  std::optional<uint64_t> soft_nodes;
  std::optional<uint64_t> movetime;
  std::optional<uint64_t> wtime;
  std::optional<uint64_t> btime;
  std::optional<uint64_t> winc;
  std::optional<uint64_t> binc;
  std::optional<uint64_t> movestogo;
  std::optional<uint32_t> depth;
  bool infinite = false;
  // When the controller's clock started (the "go" line was read); the search's own start when absent.
  std::optional<std::chrono::steady_clock::time_point> started;
};

struct SearchResult {
  uint64_t nodes = 0;
  int32_t score = 0;
  uint32_t depth = 0;
  std::optional<EngineMove> best_move;
};

// What a clock search keeps back for the answer's way to the controller (a busy machine, a paused
// process): no move is planned to leave less than this, or than the whole clock when it is shorter.
inline constexpr uint64_t LATENCY_RESERVE_MS = 300;

// Soft and hard time limits in milliseconds from the start of the search; none without a clock.
struct TimeBudget {
  std::optional<uint64_t> soft;
  std::optional<uint64_t> hard;
};
TimeBudget time_budget(const SearchLimits& limits, Color side_to_move);

// The state of one search on one thread. Heavy (a few MB of tables): the UCI loop's searchers are
// kept from one search to the next (renew()).
struct Searcher {
  Searcher(TranspositionTable& tt, const std::atomic<bool>& stop, std::vector<uint64_t> key_history);
  Searcher(const Searcher&) = delete;
  Searcher& operator=(const Searcher&) = delete;
  // Readies a searcher that has searched before for a new search from `key_history`, as a new one
  // would be (zero histories, killers and PV, the empty board's refresh cache), in the memory it has.
  void renew(const std::vector<uint64_t>& key_history);

  std::optional<uint64_t> hard_nodes;
  std::vector<uint64_t> key_history;  // capacity for MAX_PLY more keys, so pushes never allocate
  EngineMove pv_table[MAX_PLY][MAX_PLY];
  HistoryTable butterfly;
  HistoryTable continuation;
  AccumulatorStack accumulators;
  std::chrono::steady_clock::time_point start_time;
  std::optional<std::chrono::milliseconds> hard_time;
  bool null_move_ply[MAX_PLY];
  TranspositionTable& tt;
  const std::atomic<bool>& stop;
  AccumulatorCache accumulator_cache;
  int32_t lmr_table[64][64];
  uint64_t nodes = 0;
  std::atomic<uint64_t>* shared_nodes = nullptr;
  uint64_t pv_length[MAX_PLY];
  EngineMove killers[MAX_PLY][2];
  uint64_t nmp_min_ply = 0;
  EngineMove excluded_move[MAX_PLY];
  uint16_t cont_index[MAX_PLY];
  bool is_helper = false;
  bool polling = false;
  bool stopped = false;
  bool histories_written = false;  // since the history tables were last all zero

 private:
  void clear_search_state();
};

// (colour to move × 6 + piece type on the from square) × 64 + to square.
int piece_square_index(const EngineBoard& board, EngineMove m);
// min(18 × depth², 1271).
int32_t history_bonus(int32_t depth);
// Called when a quiet move causes a beta cutoff; `quiets` are the quiet moves searched before it.
void update_histories(Searcher& s, const EngineBoard& board, int ply, int32_t depth, EngineMove best_move,
                      const EngineMove* quiets, int quiet_count);

int32_t negamax(Searcher& s, const EngineBoard& board, int32_t depth, int ply, int32_t alpha, int32_t beta);
int32_t quiescence(Searcher& s, const EngineBoard& board, int ply, int32_t alpha, int32_t beta);

// "cp 35", "mate 2", "mate -1".
std::string score_text(int32_t score);
// The soft-limit factor in percent after an iteration: `count` iterations kept the best move and
// the score fell by `drop` (limited to 0..50 here).
uint64_t stability_factor(uint64_t count, int32_t drop);

// `report` writes an "info" line after each completed iteration; `before_second_iteration` runs
// once, when a second iteration is about to begin.
SearchResult iterative_deepening(Searcher& s, const EngineBoard& board, const SearchLimits& limits, bool report,
                                 const std::function<void()>& before_second_iteration = {});

// The helper threads "search-1", "search-2", … and their searchers, kept from one search to the
// next: starting and ending hundreds of threads with their tables for every search cost seconds.
// Used by one search thread at a time. Helpers wake and report through atomics alone, so no helper
// waits for another one (with more threads than processors, a chain of lock hand-overs cost a
// scheduling delay per helper).
class HelperPool {
 public:
  HelperPool() = default;
  HelperPool(const HelperPool&) = delete;
  HelperPool& operator=(const HelperPool&) = delete;
  ~HelperPool();  // ends and joins every helper

  // Starts or ends helpers until `count` stand ready, new ones with their searchers for `tt` built;
  // only while none searches. The system refusing a thread ends the process.
  void resize(size_t count, TranspositionTable& tt);
  // Every helper searches `board` until stop() (the helpers' own stop flag), each with its own copy
  // of `key_history`; the three must stay until wait() returns. A helper that wakes only after
  // stop() does not search at all.
  void start(TranspositionTable& tt, const EngineBoard& board, const std::vector<uint64_t>& key_history);
  void stop() { stop_.store(true, std::memory_order_relaxed); }
  // Waits until every helper has ended the search of the last start.
  void wait();
  // The helpers' nodes of the current search, in steps of 2048.
  std::atomic<uint64_t>& shared_nodes() { return shared_nodes_; }
  // The main search's searcher, kept like the helpers' own and made anew only for another table or
  // stop flag; between searches it holds no history tables.
  Searcher& main_searcher(TranspositionTable& tt, const std::atomic<bool>& stop);

 private:
  struct Search {
    TranspositionTable* tt;
    const EngineBoard* board;  // none: only look whether to end
    const std::vector<uint64_t>* key_history;
  };
  // Hands every helper the next search; those from index `count` on end.
  void publish(const Search& search, size_t count);
  void run(size_t index, uint32_t seen, TranspositionTable& tt);

  // Written only while no helper reads them; the release of a new generation publishes them.
  Search search_{};
  size_t count_ = 0;
  alignas(64) std::atomic<uint32_t> generation_{0};
  alignas(64) std::atomic<uint32_t> running_{0};  // helpers not yet done with the last generation
  // Apart on their own lines: every helper adds to the counter, and the flag they all read often
  // must not be dragged along with it.
  alignas(64) std::atomic<bool> stop_{false};
  alignas(64) std::atomic<uint64_t> shared_nodes_{0};
  std::vector<NamedThread> threads_;
  std::unique_ptr<Searcher> main_;
};

// The body of the thread "search": runs threads − 1 helpers of `helpers` beside the main search,
// writes the "info" lines and finally "bestmove". It holds the table's lock, then the histories'
// lock, until its last line is written.
void search_driver(SearchLimits limits, EngineBoard board, std::vector<uint64_t> key_history,
                   std::shared_ptr<TranspositionTable> tt, std::shared_ptr<SharedHistories> histories,
                   std::shared_ptr<std::atomic<bool>> stop, std::shared_ptr<HelperPool> helpers, size_t threads);

// Starts the thread "search" (16 MiB stack) running search_driver; the system refusing the thread
// ends the process. The caller clears the stop flag before and joins the handle later.
NamedThread start_search_thread(SearchLimits limits, EngineBoard board, std::vector<uint64_t> key_history,
                                std::shared_ptr<TranspositionTable> tt, std::shared_ptr<SharedHistories> histories,
                                std::shared_ptr<std::atomic<bool>> stop, std::shared_ptr<HelperPool> helpers,
                                size_t threads);

}  // namespace korvane
