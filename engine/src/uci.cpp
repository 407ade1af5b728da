#include "uci.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <unistd.h>
#include <utility>

#include "attacks.h"
#include "bench.h"
#include "os.h"
#include "output.h"
#include "text.h"

namespace korvane {

namespace {

// The loop's own lines: a failed write must not stop it (the controller may be gone, and the
// next command or the end of input ends the loop anyway).
void say(std::string_view line) { (void)write_line(line); }

void refuse(std::string_view message) { say("info string hata: " + std::string(message)); }

EngineBoard start_board() {
  auto board = EngineBoard::from_fen(START_FEN);
  if (!board) fatal("başlangıç FEN'i geçerli");
  return *board;
}

std::string join(std::span<const std::string_view> words) {
  std::string text;
  for (const std::string_view w : words) {
    if (!text.empty()) text += ' ';
    text += w;
  }
  return text;
}

uint64_t saturated_u64(double value) {
  if (!(value > 0)) return 0;
  if (value >= 18446744073709551616.0) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(value);
}

void uci_command() {
  say("id name " + std::string(ENGINE_NAME) + " " + std::string(ENGINE_VERSION));
  say("id author " + std::string(ENGINE_AUTHOR));
  say("option name Hash type spin default " + std::to_string(HASH_DEFAULT_MB) + " min 1 max " +
      std::to_string(TT_MAX_MB));
  say("option name Threads type spin default 1 min 1 max " + std::to_string(THREADS_MAX));
  say("uciok");
}

void new_game_command(UciState& state) {
  stop_search(state);
  {
    std::lock_guard lock(state.tt->mutex);
    state.tt->clear();
  }
  // Fresh zero tables from the allocator, swapped in under the lock; the old ones go with the swap.
  HistoryTable butterfly = zero_history(BUTTERFLY_SIZE);
  HistoryTable continuation = zero_history(CONTINUATION_SIZE);
  {
    std::lock_guard lock(state.histories->mutex);
    std::swap(state.histories->butterfly, butterfly);
    std::swap(state.histories->continuation, continuation);
  }
  state.board = start_board();
  state.key_history = {state.board.key};
}

void setoption_command(UciState& state, std::span<const std::string_view> words) {
  stop_search(state);
  size_t v = 0;
  while (v < words.size() && words[v] != "value") ++v;
  const std::string name = to_lower(v > 1 ? join(words.subspan(1, v - 1)) : std::string());
  const std::string value = v + 1 < words.size() ? join(words.subspan(v + 1)) : std::string();
  if (name == "hash") {
    const auto mb = read_unsigned(value);
    if (!mb) return refuse("geçersiz Hash değeri: " + value);
    std::lock_guard lock(state.tt->mutex);
    // The new table is had before the old is let go: without memory for it the old one stays.
    if (auto resized = state.tt->resize(std::clamp(*mb, TT_MIN_MB, TT_MAX_MB)); !resized) refuse(resized.error());
  } else if (name == "threads") {
    const auto n = read_unsigned(value);
    if (!n) return refuse("geçersiz Threads değeri: " + value);
    state.threads = static_cast<size_t>(std::clamp<uint64_t>(*n, 1, THREADS_MAX));
    // The helpers start here, where no clock runs, and wait for the searches.
    state.helpers->resize(state.threads - 1, *state.tt);
  } else {
    refuse("bilinmeyen seçenek: " + name);
  }
}

void bench_command(UciState& state, std::span<const std::string_view> words) {
  stop_search(state);
  const auto depth = words.empty() ? std::nullopt : read_unsigned(words[0], UINT32_MAX);
  say(run_bench(depth ? static_cast<uint32_t>(*depth) : BENCH_DEFAULT_DEPTH));
}

void show_board(const UciState& state) {
  say("Fen: " + state.board.to_fen());
  char key[17];
  std::snprintf(key, sizeof key, "%016llX", static_cast<unsigned long long>(state.board.key));
  say(std::string("Key: ") + key);
}

// Counts the leaves below every root move; uninterruptible, beside any running search.
void perft_command(const UciState& state, std::span<const std::string_view> words) {
  const auto depth = words.empty() ? std::nullopt : read_unsigned(words[0], UINT32_MAX);
  if (!depth) return refuse("perft derinliği eksik ya da geçersiz");
  const auto start = std::chrono::steady_clock::now();
  const EngineMoveList moves = generate_legal_moves(state.board);
  uint64_t counts[256];
  for (uint64_t i = 0; i < moves.count; ++i) {
    EngineBoard next = state.board;
    next.make_move(moves.moves[i]);
    counts[i] = perft_count(next, *depth == 0 ? 0 : static_cast<uint32_t>(*depth - 1));
  }
  uint64_t total = 0;
  for (uint64_t i = 0; i < moves.count; ++i) {
    say(move_to_uci(moves.moves[i]) + ": " + std::to_string(counts[i]));
    total += counts[i];
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // One write, so a search line cannot come between the empty line and the count.
  say("\nNodes searched: " + std::to_string(total));
  const uint64_t nps = seconds > 0 ? saturated_u64(static_cast<double>(total) / seconds) : 0;
  say("info string time " + std::to_string(saturated_u64(seconds * 1000)) + " ms nps " + std::to_string(nps));
}

}  // namespace

UciState::UciState()
    : board(start_board()),
      tt(std::make_shared<TranspositionTable>(HASH_DEFAULT_MB)),
      histories(std::make_shared<SharedHistories>()),
      stop(std::make_shared<std::atomic<bool>>(false)),
      helpers(std::make_shared<HelperPool>()) {
  key_history = {board.key};
}

UciState::~UciState() { stop_search(*this); }

void stop_search(UciState& state) {
  state.stop->store(true);
  // Told at once rather than by the main search when it notices: with more threads than
  // processors each notice waits for the thread's turn.
  state.helpers->stop();
  NamedThread search = std::move(state.search_thread);
  search.join();
}

void position_command(UciState& state, std::span<const std::string_view> words) {
  stop_search(state);
  EngineBoard board;
  size_t next;
  if (!words.empty() && words[0] == "startpos") {
    board = start_board();
    next = 1;
    if (next < words.size() && words[next] != "moves") return refuse("beklenmeyen sözcük: " + std::string(words[next]));
  } else if (!words.empty() && words[0] == "fen") {
    next = 1;
    while (next < words.size() && words[next] != "moves") ++next;
    auto read = EngineBoard::from_fen(join(words.subspan(1, next - 1)));
    if (!read) return refuse(read.error());
    board = *read;
  } else {
    return refuse("'startpos' ya da 'fen' bekleniyordu");
  }

  std::vector<uint64_t> keys{board.key};
  // words[next] is "moves" or the end: every later word is one move.
  for (size_t i = next + 1; i < words.size(); ++i) {
    const EngineMoveList legal = generate_legal_moves(board);
    const EngineMove* found = nullptr;
    for (const EngineMove& m : legal)
      if (move_to_uci(m) == words[i]) {
        found = &m;
        break;
      }
    if (!found) return refuse("yasal olmayan hamle: " + std::string(words[i]));
    board.make_move(*found);
    keys.push_back(board.key);
  }
  state.board = board;
  state.key_history = std::move(keys);
}

void go_command(UciState& state, std::span<const std::string_view> words) {
  if (!words.empty() && words[0] == "perft") return perft_command(state, words.subspan(1));
  // The controller's clock runs from now: ending the last search and starting threads count.
  SearchLimits limits;
  limits.started = std::chrono::steady_clock::now();
  stop_search(state);
  state.stop->store(false);

  for (size_t i = 0; i < words.size(); ++i) {
    const std::string_view word = words[i];
    if (word == "infinite") {
      limits.infinite = true;
      continue;
    }
    std::optional<uint64_t>* field = word == "wtime"       ? &limits.wtime
                                     : word == "btime"     ? &limits.btime
                                     : word == "winc"      ? &limits.winc
                                     : word == "binc"      ? &limits.binc
                                     : word == "movestogo" ? &limits.movestogo
                                     : word == "movetime"  ? &limits.movetime
                                     : word == "nodes"     ? &limits.hard_nodes
                                                           : nullptr;
    if (!field && word != "depth") continue;  // "ponder", "mate", moves, stray numbers
    if (i + 1 == words.size()) break;
    const auto value = read_signed(words[++i]);
    if (!value) continue;
    const uint64_t number = *value < 0 ? 0 : static_cast<uint64_t>(*value);
    if (field) *field = number;
    else limits.depth = static_cast<uint32_t>(number);
  }

  state.search_thread = start_search_thread(limits, state.board, state.key_history, state.tt, state.histories,
                                            state.stop, state.helpers, state.threads);
}

bool run_command(UciState& state, std::string_view line) {
  const std::vector<std::string_view> all = split_words(line);
  if (all.empty()) return true;
  const std::string_view command = all[0];
  const std::span<const std::string_view> words = std::span(all).subspan(1);
  if (command == "uci") uci_command();
  else if (command == "isready") say("readyok");
  else if (command == "ucinewgame") new_game_command(state);
  else if (command == "setoption") setoption_command(state, words);
  else if (command == "position") position_command(state, words);
  else if (command == "go") go_command(state, words);
  else if (command == "stop") stop_search(state);
  else if (command == "quit") return stop_search(state), false;
  else if (command == "bench") bench_command(state, words);
  else if (command == "d") show_board(state);
  return true;
}

namespace {

// Standard input cut into lines. Each byte is searched for the line end once and moved at most
// once, however long its line grows, so reading stays linear in the input.
class InputLines {
 public:
  enum class Next : uint8_t { Line, End, Failed };

  // The next line without its "\n" and a "\r" before it; a last line without "\n" still counts.
  // The view lasts until the next call.
  Next next(std::string_view& line) {
    for (;;) {
      if (const size_t newline = buffer_.find('\n', scanned_); newline != std::string::npos) {
        line = std::string_view(buffer_).substr(start_, newline - start_);
        start_ = scanned_ = newline + 1;
        break;
      }
      scanned_ = buffer_.size();
      if (ended_) {
        if (start_ == buffer_.size()) return Next::End;
        line = std::string_view(buffer_).substr(start_);
        start_ = buffer_.size();
        break;
      }
      // The lines handed out go before more is read: what stays is the start of one line, moved
      // once, and a line that goes on over many reads is not moved again.
      if (start_ > 0) {
        buffer_.erase(0, start_);
        scanned_ -= start_;
        start_ = 0;
        if (buffer_.capacity() > 4 * CHUNK && buffer_.size() <= CHUNK) buffer_.shrink_to_fit();
      }
      char chunk[CHUNK];
      const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return Next::Failed;
      if (n == 0) ended_ = true;
      else buffer_.append(chunk, static_cast<size_t>(n));
    }
    if (line.ends_with('\r')) line.remove_suffix(1);
    return Next::Line;
  }

 private:
  static constexpr size_t CHUNK = 64 * 1024;
  std::string buffer_;
  size_t start_ = 0;    // where the next line begins
  size_t scanned_ = 0;  // from start_ up to here there is no "\n"
  bool ended_ = false;
};

}  // namespace

LoopEnd uci_loop() {
  UciState state;
  InputLines input;
  for (;;) {
    std::string_view line;
    switch (input.next(line)) {
      case InputLines::Next::End: return LoopEnd::EndOfInput;
      case InputLines::Next::Failed: return LoopEnd::ReadFailed;  // the state's end stops the search first
      case InputLines::Next::Line: break;
    }
    if (!is_valid_utf8(line)) return LoopEnd::BadInput;
    if (!run_command(state, line)) return LoopEnd::Quit;
  }
}

}  // namespace korvane
