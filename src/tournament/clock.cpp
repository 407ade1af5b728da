/*
 * Keeps each side's clock in saturating signed milliseconds, turns the clocks into the engine's
 * search limits and a move deadline, and keeps the score runs used to adjudicate games. go_limits
 * and move_deadline are read before each search and update_clock charges the move afterwards;
 * adjudicate reads, before each search, the state that record_score updates after each engine
 * move.
 */
#include "tournament/clock.h"

#include <algorithm>
#include <limits>

namespace tournament {

namespace {

constexpr int64_t I64_MAX = std::numeric_limits<int64_t>::max();
constexpr int64_t I64_MIN = std::numeric_limits<int64_t>::min();

// Every time value may be as large as the command line allows: all sums saturate.
int64_t to_i64(uint64_t v) { return v > uint64_t(I64_MAX) ? I64_MAX : int64_t(v); }

int64_t sat_add(int64_t a, int64_t b) {
  if (b > 0 && a > I64_MAX - b) return I64_MAX;
  if (b < 0 && a < I64_MIN - b) return I64_MIN;
  return a + b;
}

int64_t sat_sub(int64_t a, int64_t b) {
  // -I64_MIN does not fit, so that case is done here: a non-negative a saturates, and a negative a
  // minus I64_MIN fits exactly.
  if (b == I64_MIN) return a >= 0 ? I64_MAX : a - b;
  return sat_add(a, -b);
}

bool has_fixed_move_time(const engine::EngineTimeControl& c) { return c.move_time_ms != 0; }

// Whether the next move completes a period: its charge adds the next period's base first.
bool completes_period(const Clock& clock) {
  return clock.control.moves_per_period != 0 && clock.moves_left == 1;
}

bool is_losing(const engine::Score& s) { return s.value < 0; }

}  // namespace

bool clock_runs(const engine::EngineTimeControl& c) {
  return c.move_time_ms != 0 || c.base_ms != 0 || c.increment_ms != 0;
}

Clock new_clock(const engine::EngineTimeControl& control) {
  // The first move's increment is credited at the start: base 60000 with increment 1000 starts at
  // 61000.
  const int64_t start = has_fixed_move_time(control) ? to_i64(control.move_time_ms)
                                                     : sat_add(to_i64(control.base_ms), to_i64(control.increment_ms));
  return Clock{control, start, control.moves_per_period};
}

bool update_clock(Clock& clock, uint64_t elapsed_ms) {
  const auto& c = clock.control;
  if (c.moves_per_period != 0) {
    // With 40 moves per period, moves_left counts 40 down to 1; the 40th move adds a fresh base
    // before its time is taken and sets the count back to 40.
    if (clock.moves_left == 1) {
      clock.moves_left = c.moves_per_period;
      clock.remaining = sat_add(clock.remaining, to_i64(c.base_ms));
    } else {
      --clock.moves_left;
    }
  }
  // A clock limited only by nodes or depth still counts periods but never loses on time.
  if (!clock_runs(c)) return false;
  clock.remaining = sat_sub(clock.remaining, to_i64(elapsed_ms));
  // Only an overrun beyond the margin loses: remaining 100, elapsed 150 and margin 50 give -50,
  // which is not below -50.
  if (clock.remaining < -to_i64(c.margin_ms)) return true;
  // A fixed move time is restored in full each move; otherwise an overrun within the margin is
  // forgiven to 0 before the increment is added.
  clock.remaining = has_fixed_move_time(c) ? to_i64(c.move_time_ms)
                                           : sat_add(std::max<int64_t>(clock.remaining, 0), to_i64(c.increment_ms));
  return false;
}

uint64_t overrun_ms(const Clock& clock) {
  if (clock.remaining >= 0) return 0;
  return clock.remaining == I64_MIN ? uint64_t(I64_MAX) + 1 : uint64_t(-clock.remaining);
}

engine::GoLimits go_limits(const Clock& white, const Clock& black, chess::Color side_to_move) {
  engine::GoLimits limits;
  const auto side_times = [](const Clock& clock, std::optional<uint64_t>& time, std::optional<uint64_t>& inc) {
    const auto& c = clock.control;
    // Sides with a fixed move time or no running clock send no time; a negative remainder is sent
    // as 0.
    if (c.move_time_ms != 0 || !clock_runs(c)) return;
    time = uint64_t(std::max<int64_t>(clock.remaining, 0));
    if (c.increment_ms != 0) inc = c.increment_ms;
  };
  side_times(white, limits.wtime, limits.winc);
  side_times(black, limits.btime, limits.binc);
  const Clock& own = side_to_move == chess::Color::White ? white : black;
  if (own.control.move_time_ms != 0) limits.movetime = own.control.move_time_ms;
  if (own.control.move_time_ms == 0 && own.control.moves_per_period != 0) limits.movestogo = own.moves_left;
  limits.nodes = own.control.nodes;
  limits.depth = own.control.depth;
  return limits;
}

std::optional<engine::Instant> move_deadline(const Clock& clock, engine::Instant start) {
  if (!clock_runs(clock.control)) return std::nullopt;
  // The deadline counts what the charge will count: on the move that completes a period the
  // next period's time is already the side's, so an answer in time never loses on time.
  int64_t available = clock.remaining;
  if (completes_period(clock)) available = sat_add(available, to_i64(clock.control.base_ms));
  // Remaining 5000 with margin 0 gives a deadline 5100 ms after the search start; a negative
  // remainder counts as 0.
  int64_t ms = sat_add(sat_add(std::max<int64_t>(available, 0), to_i64(clock.control.margin_ms)), 100);
  // Keep the instant representable: a deadline beyond the clock's range is no deadline in effect.
  using namespace std::chrono;
  const auto room = duration_cast<milliseconds>(engine::Instant::max() - start).count();
  if (ms >= room) return engine::Instant::max();
  return start + milliseconds(ms);
}

AdjudicationSettings adjudication_settings(const TournamentConfig& config) {
  return {config.draw, config.resign, config.max_moves};
}

std::optional<Adjudication> adjudicate(const AdjudicationState& state, const AdjudicationSettings& settings,
                                       const chess::Position& position, chess::Color side_to_move) {
  const bool white_to_move = side_to_move == chess::Color::White;
  // Resignation is checked before the draw rules, so it decides when both apply. Two-sided, the
  // shared run of decisive scores from both sides must reach twice movecount.
  if (settings.resign) {
    const uint64_t needed = settings.resign->movecount;
    bool counted;
    if (settings.resign->twosided) {
      counted = state.shared_resign_count >= 2 * needed;
    } else {
      // Only the last mover's own run counts: it has reported a losing score on `movecount` of
      // its own moves in a row. The side to move's run, however long, gives the last mover nothing.
      counted = (white_to_move ? state.black_resign_count : state.white_resign_count) >= needed;
    }
    const auto& other_score = white_to_move ? state.black_last_score : state.white_last_score;
    // The run alone is not enough: the last mover's latest score must be negative, whatever its
    // kind.
    if (counted && other_score && is_losing(*other_score)) return Adjudication::SideToMoveWins;
  }
  // The draw run counts plies of both sides, hence twice movecount, and counts only after the
  // given move number.
  if (settings.draw && position.fullmove_number > settings.draw->movenumber &&
      state.draw_count >= 2 * uint64_t(settings.draw->movecount))
    return Adjudication::Draw;
  if (settings.max_moves && state.engine_plies >= 2 * uint64_t(*settings.max_moves)) return Adjudication::Draw;
  return std::nullopt;
}

void record_score(AdjudicationState& state, const AdjudicationSettings& settings, chess::Color mover,
                  const chess::Position& after, std::optional<engine::Score> score) {
  // The score is stored even when absent, and a missing one resets the draw run, this side's
  // resign run and the shared run.
  const bool white = mover == chess::Color::White;
  (white ? state.white_last_score : state.black_last_score) = score;
  uint32_t& own_resign = white ? state.white_resign_count : state.black_resign_count;
  if (!score) {
    state.draw_count = 0;
    own_resign = 0;
    state.shared_resign_count = 0;
    return;
  }
  const bool cp = score->kind == engine::Score::Cp;
  const int64_t value = score->value;
  // A capture or pawn move (halfmove clock 0) restarts the draw run, which this move's score may
  // then begin again at 1.
  if (after.halfmove_clock == 0) state.draw_count = 0;
  if (settings.draw) {
    if (cp && (value < 0 ? -value : value) <= settings.draw->score)
      ++state.draw_count;
    else
      state.draw_count = 0;
  }
  if (settings.resign) {
    const int64_t limit = settings.resign->score;
    // One-sided, a centipawn score counts as losing at -limit or below and any other kind when
    // negative; two-sided, any non-centipawn score or one at least limit in size counts.
    if (!settings.resign->twosided) {
      const bool losing = cp ? value <= -limit : value < 0;
      own_resign = losing ? own_resign + 1 : 0;
    } else {
      const bool decisive = !cp || (value < 0 ? -value : value) >= limit;
      state.shared_resign_count = decisive ? state.shared_resign_count + 1 : 0;
    }
  }
}

}  // namespace tournament
