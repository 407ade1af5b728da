#pragma once
// The "datagen" mode: worker threads play the engine against itself from short random openings,
// one node-limited search per move, and append every quiet position of a finished game, with its
// score and the game's result, to one training-data file.
#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "attacks.h"
#include "board.h"
#include "os.h"

namespace korvane {

struct DatagenOptions {
  std::string out = "data/selfplay.txt";
  uint64_t positions = 1'000'000;
  uint64_t threads = 1;  // default: max(processors - 4, 1)
  uint64_t nodes = 5000;
  uint64_t seed = 1;     // default: the system time in nanoseconds
  ProcessPriority priority = ProcessPriority::Normal;
  bool p_cores_first = false;
};

// The options after the mode word, with the defaults that depend on the machine and the clock
// given; "--threads" 0 and "--nodes" 0 are taken as 1.
std::expected<DatagenOptions, std::string> read_datagen_options(std::span<const std::string> args,
                                                                uint32_t processor_count, uint64_t default_seed);

// A worker's generator: SplitMix64's finaliser seeds it, xorshift64* steps it.
struct DatagenRng {
  uint64_t state;
  static DatagenRng seeded(uint64_t worker, uint64_t seed);
  uint64_t next();
};

// A game's result for White, as the data line writes it.
enum class GameResult : uint8_t { WhiteWins, Draw, BlackWins };
std::string_view result_text(GameResult result);

// The counters of the score-based adjudication, kept over the searched plies of one game.
struct Adjudication {
  uint32_t decisive_plies = 0;  // searched plies in a row scoring 2500 or more in magnitude
  uint32_t quiet_plies = 0;     // searched plies in a row scoring below 6 once 80 plies are played
};

enum class PlyVerdict : uint8_t { Continue, Discard, WhiteWins, Draw, BlackWins };

// The verdict after one search: score from the side to move's view, positions in the game so far
// (the current one included) and at the first searched ply.
PlyVerdict adjudicate_ply(Adjudication& state, int32_t score, bool white_to_move, size_t length, size_t first_length);

// How a game ends before its position is searched: no legal move, the fifty-move rule, a third
// occurrence, too little material to mate, or 600 positions. `keys` ends with the board's key.
std::optional<GameResult> game_end_before_search(const EngineBoard& board, const EngineMoveList& moves,
                                                 std::span<const uint64_t> keys);

bool in_check(const EngineBoard& board);

// What a self-play game asks of the search for each of its positions: the score (centipawns from
// the side to move's view) and the move. `new_game` clears the table and starts fresh histories.
struct PlyChoice {
  int32_t score;
  EngineMove move;
};
class SelfPlaySearch {
 public:
  virtual ~SelfPlaySearch() = default;
  virtual void new_game() = 0;
  // `keys` holds every position of the game, the board's last.
  virtual PlyChoice search(const EngineBoard& board, std::span<const uint64_t> keys) = 0;
};
// Makes one worker's search for a node limit (soft `nodes`, hard 8 × `nodes`).
using SelfPlaySearchFactory = std::function<std::unique_ptr<SelfPlaySearch>(uint64_t nodes)>;

struct DatagenRecord {
  std::string fen;
  int32_t score;  // from White's view
};
struct PlayedGame {
  std::vector<DatagenRecord> records;
  GameResult result;
};

// One game from the start position: nothing when the game is discarded.
std::optional<PlayedGame> play_game(DatagenRng& rng, SelfPlaySearch& search);

// The game's lines, ready to append.
std::string game_lines(const PlayedGame& game);

// Runs the mode and returns the exit code: 0, or 1 after "datagen: {error}" on the console's error
// side. The factory gives each worker its search.
int run_datagen(std::span<const std::string> args, ModeConsole& console, const SelfPlaySearchFactory& factory);
// The same with the engine's search.
int run_datagen(std::span<const std::string> args, ModeConsole& console = standard_console());

// A worker's search: a 4 MB table of its own, soft limit `nodes`, hard limit 8 × `nodes`.
std::unique_ptr<SelfPlaySearch> make_self_play_search(uint64_t nodes);

}  // namespace korvane
