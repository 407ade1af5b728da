/*
 * Runs self-play data generation. Options are read, the output file is opened for appending and
 * any cut last line is ended. Then one thread per requested worker plays games until the shared
 * position count reaches the target or any worker stores an error. Each worker seeds its own
 * DatagenRng from its index and the seed and plays games with play_game, where
 * game_end_before_search and adjudicate_ply decide the result. It appends each finished game's
 * lines with one write under output_lock. The main thread polls the running-worker count, prints
 * progress, joins the workers and reports the stored error.
 */
#include "datagen.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <thread>

#include "data_line.h"
#include "options.h"
#include "thread.h"

namespace korvane {

std::expected<DatagenOptions, std::string> read_datagen_options(std::span<const std::string> args,
                                                                uint32_t processor_count, uint64_t default_seed) {
  DatagenOptions options;
  // Leaves four processors free by default: 12 processors give 8 threads, and 4 or fewer give 1.
  options.threads = std::max<uint64_t>(processor_count > 4 ? processor_count - 4 : 0, 1);
  options.seed = default_seed;
  OptionTable table;
  table.text("--out", options.out);
  table.number("--positions", options.positions);
  table.number("--threads", options.threads);
  table.number("--nodes", options.nodes);
  table.number("--seed", options.seed);
  table.custom("--priority", [&options](std::string_view value) -> std::expected<void, std::string> {
    if (value == "normal") options.priority = ProcessPriority::Normal;
    else if (value == "above-normal") options.priority = ProcessPriority::AboveNormal;
    else if (value == "high") options.priority = ProcessPriority::High;
    else return std::unexpected(invalid_value_text("--priority", value) + " (normal, above-normal, high)");
    return {};
  });
  table.on_off("--p-cores-first", options.p_cores_first);
  if (auto read = table.read(args); !read) return std::unexpected(read.error());
  // Clamped after reading, so an explicit 0 on the command line also becomes 1.
  options.threads = std::max<uint64_t>(options.threads, 1);
  options.nodes = std::max<uint64_t>(options.nodes, 1);
  return options;
}

DatagenRng DatagenRng::seeded(uint64_t worker, uint64_t seed) {
  // Adding the worker index gives each worker its own stream from one seed; the SplitMix64
  // finaliser then mixes the sum.
  uint64_t x = worker + seed + 0x9E3779B97F4A7C15;
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9;
  x ^= x >> 27;
  x *= 0x94D049BB133111EB;
  x ^= x >> 31;
  // A zero state would stay zero under the xorshift steps in next, so the low bit is set.
  return DatagenRng{x | 1};
}

uint64_t DatagenRng::next() {
  state ^= state >> 12;
  state ^= state << 25;
  state ^= state >> 27;
  return state * 0x2545F4914F6CDD1D;
}

std::string_view result_text(GameResult result) {
  switch (result) {
    case GameResult::WhiteWins: return "1.0";
    case GameResult::Draw: return "0.5";
    case GameResult::BlackWins: return "0.0";
  }
  // Reached only for a value outside the three enumerators.
  return "0.5";
}

PlyVerdict adjudicate_ply(Adjudication& state, int32_t score, bool white_to_move, size_t length, size_t first_length) {
  // Widened to 64 bits so that negating INT32_MIN cannot overflow.
  const int64_t magnitude = score < 0 ? -int64_t{score} : int64_t{score};
  // The score is turned to White's view: -300 with Black to move is +300 for White, so White is
  // the winner.
  const PlyVerdict winner = (white_to_move ? score : -int64_t{score}) > 0 ? PlyVerdict::WhiteWins : PlyVerdict::BlackWins;
  // An opening that is already lost teaches nothing.
  if (length == first_length && magnitude >= 1001) return PlyVerdict::Discard;
  // Tested after the opening rule, so an opening with an out-of-bound score is discarded, not won.
  // Later, any score beyond MAX_DATA_SCORE ends the game for the winner at once.
  if (magnitude > MAX_DATA_SCORE) return winner;
  // Any ply below 2500 resets the run. Only four decisive plies in a row end the game: the counter
  // reads 1, 2, 3, 4, and the fourth passes > 3.
  state.decisive_plies = magnitude >= 2500 ? state.decisive_plies + 1 : 0;
  if (state.decisive_plies > 3) return winner;
  // Near-zero scores are counted once 81 or more positions exist. The tenth such ply in a row
  // finds nine already counted and returns Draw. A decisive ply always resets this count.
  if (length >= 81 && magnitude < 6) {
    if (state.quiet_plies > 8) return PlyVerdict::Draw;
    ++state.quiet_plies;
  } else {
    state.quiet_plies = 0;
  }
  return PlyVerdict::Continue;
}

bool in_check(const EngineBoard& board) {
  const Color us = board.us();
  // The side to move is in check when an opponent piece attacks its king square under the current
  // occupancy.
  return (attackers_to(board, board.king_square(us), board.occupancy()) & board.colors[opponent(us)]) != 0;
}

std::optional<GameResult> game_end_before_search(const EngineBoard& board, const EngineMoveList& moves,
                                                 std::span<const uint64_t> keys) {
  // With no legal move, the game is a loss for the side to move if it is in check, otherwise a
  // draw. This test comes first, so a mate on the hundredth half-move still wins.
  if (moves.size() == 0) {
    if (!in_check(board)) return GameResult::Draw;
    return board.us() == White ? GameResult::BlackWins : GameResult::WhiteWins;
  }
  // A clock of 100 half-moves or more.
  if (board.halfmove_clock > 99) return GameResult::Draw;
  // keys includes the current position, so a count above 2 means its third occurrence or later.
  if (std::count(keys.begin(), keys.end(), board.key) > 2) return GameResult::Draw;
  // No pawns, rooks or queens, and at most one knight or bishop on the whole board.
  if ((board.pieces[Pawn] | board.pieces[Rook] | board.pieces[Queen]) == 0 &&
      count_squares(board.pieces[Knight] | board.pieces[Bishop]) <= 1)
    return GameResult::Draw;
  if (keys.size() > 600) return GameResult::Draw;
  return std::nullopt;
}

std::optional<PlayedGame> play_game(DatagenRng& rng, SelfPlaySearch& search) {
  auto start = EngineBoard::from_fen(START_FEN);
  if (!start) fatal("başlangıç FEN'i geçerli");
  EngineBoard board = *start;
  std::vector<uint64_t> keys;
  keys.reserve(640);
  keys.push_back(board.key);

  // Eight or nine random plies, so either side may be the first to search.
  const int opening_plies = 8 + static_cast<int>(rng.next() & 1);
  for (int ply = 0; ply < opening_plies; ++ply) {
    const EngineMoveList moves = generate_legal_moves(board);
    // A random opening that already ends the game leaves nothing to search, and the game is
    // dropped.
    if (moves.size() == 0) return std::nullopt;
    board.make_move(moves.moves[rng.next() % moves.size()]);
    keys.push_back(board.key);
  }

  search.new_game();
  PlayedGame game{{}, GameResult::Draw};
  Adjudication adjudication;
  // The position count at the first searched ply, 9 or 10, against which adjudicate_ply applies
  // its opening rule.
  const size_t first_length = keys.size();
  for (;;) {
    const EngineMoveList moves = generate_legal_moves(board);
    // Rule endings are tested before searching, so a finished position is never searched or
    // recorded.
    if (const auto end = game_end_before_search(board, moves, keys)) {
      game.result = *end;
      return game;
    }
    const PlyChoice choice = search.search(board, keys);
    const bool white = board.us() == White;
    // Adjudication comes before the legality check and before recording, so the position whose
    // score ends the game is not written.
    switch (adjudicate_ply(adjudication, choice.score, white, keys.size(), first_length)) {
      case PlyVerdict::Continue: break;
      case PlyVerdict::Discard: return std::nullopt;
      case PlyVerdict::WhiteWins: game.result = GameResult::WhiteWins; return game;
      case PlyVerdict::BlackWins: game.result = GameResult::BlackWins; return game;
      case PlyVerdict::Draw: game.result = GameResult::Draw; return game;
    }
    // Any move outside the legal list, such as NO_MOVE, stops the program.
    if (std::find(moves.begin(), moves.end(), choice.move) == moves.end()) fatal("arama yasal bir hamle döndürmeli");
    // Records only positions not in check whose chosen move has a kind up to QueenCastle. The FEN
    // is taken before the move is made, and the score is turned to White's view.
    if (!in_check(board) && move_kind(choice.move) <= QueenCastle)
      game.records.push_back({board.to_fen(), white ? choice.score : -choice.score});
    board.make_move(choice.move);
    keys.push_back(board.key);
  }
}

std::string game_lines(const PlayedGame& game) {
  std::string text;
  text.reserve(game.records.size() * 100);
  // Every line of a game carries the game's final result.
  for (const DatagenRecord& r : game.records) append_data_line(text, r.fen, r.score, result_text(game.result));
  return text;
}

namespace {

struct DatagenShared {
  // Processor numbers for pinning; an empty list means no pinning.
  std::vector<uint32_t> processors;
  DatagenOptions options;
  std::atomic<uint64_t> positions_written{0};
  std::atomic<uint64_t> games_finished{0};
  // Set before any thread starts and lowered by each thread as it returns; the main loop waits for
  // zero.
  std::atomic<uint64_t> workers_running{0};
  std::mutex error_lock;
  // Guarded by error_lock; a later error replaces an earlier one.
  std::optional<std::string> error;
  std::mutex output_lock;
  int output = -1;
  ModeConsole* console = nullptr;
  const SelfPlaySearchFactory* factory = nullptr;
};

void store_error(DatagenShared& shared, std::string text) {
  std::lock_guard lock(shared.error_lock);
  shared.error = std::move(text);
}

// False after a failed write, whose text is stored.
bool append_game(DatagenShared& shared, const PlayedGame& game) {
  if (!game.records.empty()) {
    int error;
    {
      std::lock_guard lock(shared.output_lock);
      // The whole game is formatted first and written in one call under the lock, so games from
      // different workers do not interleave.
      error = write_all(shared.output, game_lines(game));
    }
    if (error != 0) {
      store_error(shared, "yazma hatası: " + system_error_text(error));
      return false;
    }
  }
  // A game without records still counts as finished. The counters rise after the write, so
  // positions_written can pass the target while other games are in flight.
  shared.positions_written += game.records.size();
  shared.games_finished += 1;
  return true;
}

void datagen_worker(DatagenShared& shared, uint64_t index) {
  // Worker indexes wrap over the list: with 4 processors, worker 5 is pinned to the second one. A
  // pinning failure only warns.
  if (!shared.processors.empty()) {
    if (auto pinned = pin_current_thread(shared.processors[index % shared.processors.size()]); !pinned)
      shared.console->err("datagen: uyarı: " + pinned.error() + "\n");
  }
  const std::unique_ptr<SelfPlaySearch> search = (*shared.factory)(shared.options.nodes);
  DatagenRng rng = DatagenRng::seeded(index, shared.options.seed);
  for (;;) {
    // Checked before each game, so a game begun before the target was reached is still written.
    if (shared.positions_written.load() >= shared.options.positions) return;
    {
      std::lock_guard lock(shared.error_lock);
      // An error stored by any worker stops every worker before its next game.
      if (shared.error) return;
    }
    const std::optional<PlayedGame> game = play_game(rng, *search);
    if (game && !append_game(shared, *game)) return;
  }
}

std::string whole_number(double value) {
  char digits[64];
  // Fixed notation with no decimals, so 12.6 becomes "13".
  const auto end = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 0).ptr;
  return std::string(digits, end);
}

std::string progress_line(const DatagenShared& shared, std::chrono::steady_clock::time_point start) {
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const uint64_t positions = shared.positions_written.load();
  return std::to_string(positions) + " konum, " + std::to_string(shared.games_finished.load()) + " oyun, " +
         whole_number(seconds) + " sn, " + whole_number(static_cast<double>(positions) / std::max(seconds, 1e-6)) +
         " konum/sn\n";
}

uint64_t clock_seed() {
  const auto since_1970 = std::chrono::duration_cast<std::chrono::nanoseconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count();
  return since_1970 < 0 ? 1 : static_cast<uint64_t>(since_1970);
}

// A file that a killed run left with a cut last line gets a line end first, so the first line of
// this run stands on its own line. 0, or the errno of the failed write.
int end_partial_line(const std::string& path, int fd) {
  struct stat st;
  // Only a non-empty regular file can hold a cut line; a failed fstat is treated the same way.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) return 0;
  // A second descriptor for reading, since the output is write-only. If it cannot be opened, no
  // line end is added.
  const int reader = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (reader < 0) return 0;
  char last = '\n';
  const ssize_t n = ::pread(reader, &last, 1, st.st_size - 1);
  ::close(reader);
  return n == 1 && last != '\n' ? write_all(fd, "\n") : 0;
}

std::expected<void, std::string> datagen(std::span<const std::string> args, ModeConsole& console,
                                         const SelfPlaySearchFactory& factory) {
  auto options = read_datagen_options(args, processor_count(), clock_seed());
  if (!options) return std::unexpected(options.error());
  DatagenShared shared;
  shared.options = *options;
  shared.console = &console;
  shared.factory = &factory;
  const DatagenOptions& o = shared.options;

  // Missing parent folders are created; a bare file name has an empty parent and needs none.
  const std::filesystem::path folder = std::filesystem::path(o.out).parent_path();
  if (!folder.empty()) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return std::unexpected(folder.string() + " oluşturulamadı: " + system_error_text(error.value()));
  }
  // O_APPEND keeps the lines of earlier runs and puts each write at the end.
  shared.output = ::open(o.out.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (shared.output < 0) return std::unexpected(o.out + " açılamadı: " + system_error_text(errno));
  // Closes the file on every return from here on, including after the threads are joined.
  struct CloseOutput {
    int fd;
    ~CloseOutput() { ::close(fd); }
  } close_output{shared.output};
  if (const int error = end_partial_line(o.out, shared.output); error != 0)
    return std::unexpected("yazma hatası: " + system_error_text(error));

  console.out("datagen: hedef " + std::to_string(o.positions) + " konum, " + std::to_string(o.threads) +
              " iş parçacığı, hamle başına " + std::to_string(o.nodes) + " düğüm, tohum " + std::to_string(o.seed) +
              ", çıktı " + o.out + "\n");

  if (o.priority != ProcessPriority::Normal) {
    auto done = set_process_priority(o.priority);
    // Power throttling is changed only once the priority was set. Either failure only warns, and
    // the run goes on.
    if (done) done = disable_power_throttling();
    if (!done) {
      console.err("datagen: uyarı: " + done.error() + "\n");
    } else {
      console.out(std::string("datagen: öncelik ") + (o.priority == ProcessPriority::High ? "high" : "above-normal") +
                  ", arka plan güç kısıtlaması kapalı\n");
    }
  }

  if (o.p_cores_first) {
    shared.processors = fast_cores_first();
    std::string list;
    // Lists only the processors the threads take, at most the thread count.
    for (size_t i = 0; i < std::min<uint64_t>(o.threads, shared.processors.size()); ++i) {
      if (i) list.push_back(' ');
      list.append(std::to_string(shared.processors[i]));
    }
    console.out("datagen: iş parçacıkları şu işlemcilere bağlı (hızlı çekirdekler önce): " + list + "\n");
  }

  const auto start = std::chrono::steady_clock::now();
  std::vector<NamedThread> workers;
  // Set before the first thread starts, so the loop below cannot see zero while threads are still
  // starting.
  shared.workers_running = o.threads;
  for (uint64_t i = 0; i < o.threads; ++i) {
    // Named like the search threads, with the deep stack the search needs.
    auto worker = NamedThread::start("datagen-" + std::to_string(i), SEARCH_STACK_SIZE, [&shared, i] {
      datagen_worker(shared, i);
      shared.workers_running -= 1;
    });
    if (!worker) fatal("iş parçacığı başlatılamadı: " + worker.error());
    workers.push_back(std::move(*worker));
  }

  auto last_line = start;
  // Polls every 100 ms and prints progress once at least 10 s have passed since the last line.
  while (shared.workers_running.load() != 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (std::chrono::steady_clock::now() - last_line >= std::chrono::seconds(10)) {
      console.out(progress_line(shared, start));
      last_line = std::chrono::steady_clock::now();
    }
  }
  for (NamedThread& worker : workers) worker.join();
  console.out(progress_line(shared, start));

  // Read without the lock because every worker has been joined.
  if (shared.error) return std::unexpected(*shared.error);
  return {};
}

}  // namespace

int run_datagen(std::span<const std::string> args, ModeConsole& console, const SelfPlaySearchFactory& factory) {
  // Any failure, from options to writing, becomes one "datagen: …" line and exit code 1.
  if (auto done = datagen(args, console, factory); !done) {
    console.err("datagen: " + done.error() + "\n");
    return 1;
  }
  return 0;
}

}  // namespace korvane
