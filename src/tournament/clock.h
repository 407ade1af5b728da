#pragma once
// Game clocks, the search limits built from them, the move deadline, and adjudication.
#include <cstdint>
#include <optional>

#include "chess/position.h"
#include "engine/engine.h"
#include "tournament/config.h"

namespace tournament {

struct Clock {
  engine::EngineTimeControl control;
  int64_t remaining;   // milliseconds, may be negative
  uint32_t moves_left;  // in the current period, when moves_per_period is set
};

Clock new_clock(const engine::EngineTimeControl& control);

// A clock runs when it has a fixed time per move or a base or increment.
bool clock_runs(const engine::EngineTimeControl& control);

// Charges one move; true when the flag has fallen.
bool update_clock(Clock& clock, uint64_t elapsed_ms);

// The overrun shown for a loss on time.
uint64_t overrun_ms(const Clock& clock);

engine::GoLimits go_limits(const Clock& white, const Clock& black, chess::Color side_to_move);

// The latest instant the side's move may arrive; none without a running clock.
std::optional<engine::Instant> move_deadline(const Clock& clock, engine::Instant search_start);

struct AdjudicationState {
  uint32_t draw_count = 0;
  uint32_t white_resign_count = 0;
  uint32_t black_resign_count = 0;
  uint32_t shared_resign_count = 0;
  std::optional<engine::Score> white_last_score;
  std::optional<engine::Score> black_last_score;
  uint32_t engine_plies = 0;
};

struct AdjudicationSettings {
  std::optional<DrawAdjudication> draw;
  std::optional<ResignAdjudication> resign;
  std::optional<uint32_t> max_moves;
};

AdjudicationSettings adjudication_settings(const TournamentConfig& config);

enum class Adjudication : uint8_t { SideToMoveWins, Draw };

// Before each search: a win for the side to move, a draw, or none.
std::optional<Adjudication> adjudicate(const AdjudicationState& state, const AdjudicationSettings& settings,
                                       const chess::Position& position, chess::Color side_to_move);

// After each engine move of `mover`, with the score kept for that move's search.
void record_score(AdjudicationState& state, const AdjudicationSettings& settings, chess::Color mover,
                  const chess::Position& after, std::optional<engine::Score> score);

}  // namespace tournament
