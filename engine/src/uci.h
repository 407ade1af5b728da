#pragma once
// The UCI command loop: the engine's state between commands, every command it serves ("uci",
// "isready", "ucinewgame", "setoption", "position", "go" and its "perft" form, "stop", "quit",
// "bench", "d"), and the one search thread it starts and stops.
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "board.h"
#include "search.h"
#include "thread.h"
#include "tt.h"

namespace korvane {

inline constexpr std::string_view ENGINE_NAME = "KorvaneNNUE";
inline constexpr std::string_view ENGINE_VERSION = "0.1.0";
inline constexpr std::string_view ENGINE_AUTHOR = "tessaly";
inline constexpr uint64_t HASH_DEFAULT_MB = 64;
inline constexpr uint64_t THREADS_MAX = 256;

struct UciState {
  UciState();  // start position, a zero 64 MB table, zero histories, one thread, no search
  UciState(const UciState&) = delete;
  UciState& operator=(const UciState&) = delete;
  ~UciState();  // stops and joins a running search

  std::vector<uint64_t> key_history;  // base position's key first, the current position's last
  EngineBoard board;
  std::shared_ptr<TranspositionTable> tt;
  std::shared_ptr<SharedHistories> histories;
  std::shared_ptr<std::atomic<bool>> stop;
  size_t threads = 1;
  std::shared_ptr<HelperPool> helpers;  // the search threads' helpers, kept between searches
  NamedThread search_thread;  // the thread of the last "go" until the next stop_search
};

// Sets the stop flag and joins the search thread, if any; its "bestmove" is written when this returns.
void stop_search(UciState& state);

// Runs one input line. False after "quit".
bool run_command(UciState& state, std::string_view line);

void position_command(UciState& state, std::span<const std::string_view> words);
void go_command(UciState& state, std::span<const std::string_view> words);

enum class LoopEnd : uint8_t { Quit, EndOfInput, BadInput, ReadFailed };
// Reads commands from standard input until "quit", its end or a line that is not UTF-8, and then
// stops any search. ReadFailed: reading standard input failed.
LoopEnd uci_loop();

}  // namespace korvane
