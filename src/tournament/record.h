#pragma once
// A finished tournament game and how it becomes a PGN game with its tags and move comments.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "chess/game.h"
#include "engine/engine.h"
#include "pgn/pgn.h"
#include "tournament/config.h"
#include "tournament/scheduler.h"

namespace tournament {

enum class Termination : uint8_t { Normal, Adjudication, TimeForfeit, IllegalMove, Abandoned, Unterminated };

std::string_view termination_word(Termination t);

struct GameOutcome {
  chess::GameResult result;
  Termination termination;
  std::string reason;
};

struct PlyRecord {
  std::optional<uint64_t> nodes;
  std::optional<uint32_t> depth;
  std::optional<engine::Score> score;
  uint64_t elapsed_ms = 0;
  bool book = false;
  chess::Move move;
};

// Local wall-clock time with the offset of local time from UTC in minutes.
struct LocalStamp {
  uint32_t year, month, day, hour, minute, second;
  int32_t utc_offset;
  friend bool operator==(const LocalStamp&, const LocalStamp&) = default;
};

// Local time and offset both come from one reading of the clock.
LocalStamp local_stamp(std::chrono::system_clock::time_point when);

struct FinishedGame {
  chess::Game game;
  std::vector<PlyRecord> plies;
  std::string reason;
  chess::GameResult result;
  Termination termination;
  bool white_failed = false;
  bool black_failed = false;
};

std::string score_text(const engine::Score& score);

// "2/move", "40/60", "60+0.6", "40/300+2", "40/" or "-".
std::string time_control_text(const engine::EngineTimeControl& tc);

pgn::PgnGame to_pgn_game(const FinishedGame& finished);

// The runner's tags, set after to_pgn_game in their fixed order.
void set_runner_tags(pgn::PgnGame& game, const TournamentConfig& config, const ScheduledGame& scheduled,
                     const LocalStamp& start, const LocalStamp& end, uint64_t duration_s);

}  // namespace tournament
