#pragma once
// What the workers tell the runner, what the runner tells its host, and the runner's bookkeeping
// of finished games: counts, PGN output, interim results, the SPRT and the stall rule.
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "chess/position.h"
#include "stats/stats.h"
#include "sys/process.h"
#include "tournament/config.h"
#include "tournament/record.h"
#include "tournament/scheduler.h"

namespace tournament {

struct WorkerMessage {
  struct GameStarted {
    std::vector<chess::Move> opening_moves;
    chess::Position start;  // before the opening moves
    ScheduledGame game;
  };
  struct MoveMade {
    size_t number;
    chess::Move move;
  };
  struct GameFinished {
    uint64_t duration_s = 0;
    uint32_t duration_ns = 0;
    std::unique_ptr<FinishedGame> finished;
    ScheduledGame game;
    LocalStamp start;
    LocalStamp end;
  };
  struct EngineTexts {
    std::string threads;
    std::string hash;
    size_t engine;
  };
  struct Error {
    std::string text;
  };
  std::variant<GameStarted, MoveMade, GameFinished, EngineTexts, Error> value;
};

struct RunSummary {
  std::vector<uint32_t> timeouts;  // games each engine lost by time forfeit
  std::vector<uint32_t> crashed;   // games each engine lost as abandoned
  std::vector<std::string> threads_texts;
  std::vector<std::string> hash_texts;
  // Keyed by (first, second) engine, counted from the first engine's side.
  std::map<std::pair<size_t, size_t>, stats::ResultCounts> results;
  // Encounter -> score of its first finished game while the other still runs (two games only).
  std::map<size_t, double> pending_pairs;
  uint64_t games_done = 0;
  uint64_t total = 0;  // games the schedule holds
  std::optional<std::string> first_error;
  bool stopped_early = false;
  stats::SprtDecision decision = stats::SprtDecision::Continue;
};

RunSummary new_run_summary(size_t engine_count, uint64_t total);

// Handed to the reporter by reference; valid during the call only.
struct TournamentEvent {
  struct GameStarted {
    uint64_t total;
    const ScheduledGame& game;
    std::span<const chess::Move> opening_moves;
    const chess::Position& start;
  };
  struct MoveMade {
    chess::Move move;
    size_t number;
  };
  struct GameFinished {
    const ScheduledGame& game;
    const FinishedGame& finished;
  };
  struct Results {
    const RunSummary& summary;
  };
  struct Warning {
    std::string_view text;
  };
  std::variant<GameStarted, MoveMade, GameFinished, Results, Warning> value;
};

// Called on the runner's thread only.
using Reporter = std::function<void(const TournamentEvent&)>;

// The PGN output file, opened for appending; every game goes in with one write.
class PgnOutput {
 public:
  // The error is "{path}: {system text}".
  static std::expected<PgnOutput, std::string> open(const std::string& path);
  // The error is the system's text. A failed write takes back whatever part of it landed, so the
  // file only ever holds whole games.
  std::expected<void, std::string> append(std::string_view text);

 private:
  explicit PgnOutput(sys::Fd fd) : fd_(std::move(fd)) {}
  sys::Fd fd_;
};

// The runner's side of a run: it alone owns the summary, the PGN file and the reporter.
class RunRecorder {
 public:
  RunRecorder(const TournamentConfig& config, Scheduler& scheduler, const Reporter& reporter,
              std::optional<PgnOutput> pgn);

  void handle(WorkerMessage message);
  // After the last worker has ended: settles `stopped_early` and hands the summary over.
  RunSummary finish();

  const RunSummary& summary() const { return summary_; }

 private:
  void game_finished(WorkerMessage::GameFinished& message);
  void report(const TournamentEvent& event) {
    if (reporter_) reporter_(event);
  }

  const TournamentConfig& config_;
  Scheduler& scheduler_;
  const Reporter& reporter_;
  std::optional<PgnOutput> pgn_;
  RunSummary summary_;
};

}  // namespace tournament
