// Self-play games searched by the engine's own search: one node-limited iterative deepening per
// move, a worker's table cleared per game and the game's histories carried from move to move.
#include <limits>

#include "datagen.h"
#include "search.h"
#include "tt.h"

namespace korvane {

namespace {

constexpr uint64_t WORKER_TABLE_MB = 4;  // 262,144 entries

class NodeLimitedSearch final : public SelfPlaySearch {
 public:
  explicit NodeLimitedSearch(uint64_t nodes) : table_(WORKER_TABLE_MB) {
    limits_.soft_nodes = nodes;
    // The hard limit is eight times the soft one; a huge limit stays huge instead of wrapping.
    limits_.hard_nodes = nodes > std::numeric_limits<uint64_t>::max() / 8 ? std::numeric_limits<uint64_t>::max()
                                                                          : nodes * 8;
  }

  void new_game() override {
    table_.clear();
    butterfly_ = zero_history(BUTTERFLY_SIZE);
    continuation_ = zero_history(CONTINUATION_SIZE);
  }

  PlyChoice search(const EngineBoard& board, std::span<const uint64_t> keys) override {
    auto searcher = std::make_unique<Searcher>(table_, never_stop_, std::vector<uint64_t>(keys.begin(), keys.end()));
    searcher->butterfly = std::move(butterfly_);
    searcher->continuation = std::move(continuation_);
    const SearchResult result = iterative_deepening(*searcher, board, limits_, false);
    butterfly_ = std::move(searcher->butterfly);
    continuation_ = std::move(searcher->continuation);
    return {result.score, result.best_move.value_or(NO_MOVE)};
  }

 private:
  TranspositionTable table_;
  const std::atomic<bool> never_stop_{false};
  HistoryTable butterfly_ = zero_history(BUTTERFLY_SIZE);
  HistoryTable continuation_ = zero_history(CONTINUATION_SIZE);
  SearchLimits limits_;
};

}  // namespace

std::unique_ptr<SelfPlaySearch> make_self_play_search(uint64_t nodes) {
  return std::make_unique<NodeLimitedSearch>(nodes);
}

int run_datagen(std::span<const std::string> args, ModeConsole& console) {
  return run_datagen(args, console, make_self_play_search);
}

}  // namespace korvane
