#include "tournament/clock.h"

#include <gtest/gtest.h>

#include "chess/fen.h"

namespace tournament {
namespace {

using engine::EngineTimeControl;
using engine::Score;
using std::chrono::milliseconds;

TEST(Clock, ChargesMovesWithIncrementMarginAndPeriods) {
  struct Step {
    uint64_t elapsed;
    bool flag;
    int64_t remaining;
  };
  struct Case {
    const char* what;
    EngineTimeControl control;
    std::vector<Step> steps;
  } cases[] = {
      {"base and increment", {.base_ms = 10'000, .increment_ms = 100}, {{1'500, false, 8'700}, {0, false, 8'800}}},
      {"within the margin", {.base_ms = 1'000, .margin_ms = 50}, {{1'050, false, 0}}},
      {"past the margin", {.base_ms = 1'000, .margin_ms = 50}, {{1'051, true, -51}}},
      {"excess forgiven, increment added", {.base_ms = 1'000, .increment_ms = 200, .margin_ms = 50},
       {{1'230, false, 200}}},
      {"fixed time restored", {.move_time_ms = 1'000, .margin_ms = 10}, {{900, false, 1'000}, {1'005, false, 1'000}}},
      {"fixed time overrun", {.move_time_ms = 1'000, .margin_ms = 10}, {{1'011, true, -11}}},
      {"period refill before the charge", {.base_ms = 60'000, .moves_per_period = 2},
       {{10'000, false, 50'000}, {55'000, false, 55'000}, {1'000, false, 54'000}}},
      {"no clock never falls", {.nodes = 5'000}, {{1'000'000, false, 0}}},
  };
  for (const auto& c : cases) {
    Clock clock = new_clock(c.control);
    for (const auto& s : c.steps) {
      EXPECT_EQ(update_clock(clock, s.elapsed), s.flag) << c.what;
      EXPECT_EQ(clock.remaining, s.remaining) << c.what;
    }
  }
  Clock late = new_clock({.base_ms = 1'000, .margin_ms = 50});
  update_clock(late, 1'051);
  EXPECT_EQ(overrun_ms(late), 51u);
}

TEST(Clock, HugeTimesSaturateInsteadOfOverflowing) {
  Clock clock = new_clock({.base_ms = UINT64_MAX, .increment_ms = UINT64_MAX, .margin_ms = UINT64_MAX});
  EXPECT_EQ(clock.remaining, INT64_MAX);
  EXPECT_FALSE(update_clock(clock, 5));
  EXPECT_EQ(clock.remaining, INT64_MAX);
  EXPECT_FALSE(update_clock(clock, UINT64_MAX));
  const auto deadline = move_deadline(clock, engine::Instant{} + std::chrono::hours(1));
  ASSERT_TRUE(deadline);
  EXPECT_GT(*deadline, engine::Instant{} + std::chrono::hours(24 * 365));
}

TEST(GoLimits, FollowBothClocksAndTheSideToMove) {
  struct Case {
    const char* what;
    EngineTimeControl white, black;
    chess::Color side;
    engine::GoLimits expected;
  } cases[] = {
      {"base and increment", {.base_ms = 10'000, .increment_ms = 100}, {.base_ms = 10'000, .increment_ms = 100},
       chess::Color::White, {.wtime = 10'100, .btime = 10'100, .winc = 100, .binc = 100}},
      {"fixed time: no time words", {.move_time_ms = 1'000}, {.move_time_ms = 1'000}, chess::Color::Black,
       {.movetime = 1'000}},
      {"periods", {.base_ms = 60'000, .moves_per_period = 40}, {.base_ms = 60'000, .moves_per_period = 40},
       chess::Color::White, {.wtime = 60'000, .btime = 60'000, .movestogo = 40}},
      {"node limited side without time", {.nodes = 5'000}, {.base_ms = 3'000}, chess::Color::White,
       {.btime = 3'000, .nodes = 5'000}},
      {"depth limit follows the mover", {.depth = 7, .base_ms = 3'000}, {.depth = 9, .base_ms = 3'000},
       chess::Color::Black, {.wtime = 3'000, .btime = 3'000, .depth = 9}},
  };
  for (const auto& c : cases) {
    const auto limits = go_limits(new_clock(c.white), new_clock(c.black), c.side);
    EXPECT_EQ(limits.wtime, c.expected.wtime) << c.what;
    EXPECT_EQ(limits.btime, c.expected.btime) << c.what;
    EXPECT_EQ(limits.winc, c.expected.winc) << c.what;
    EXPECT_EQ(limits.binc, c.expected.binc) << c.what;
    EXPECT_EQ(limits.movetime, c.expected.movetime) << c.what;
    EXPECT_EQ(limits.movestogo, c.expected.movestogo) << c.what;
    EXPECT_EQ(limits.nodes, c.expected.nodes) << c.what;
    EXPECT_EQ(limits.depth, c.expected.depth) << c.what;
    EXPECT_FALSE(limits.infinite || limits.ponder) << c.what;
  }
}

TEST(MoveDeadline, CountsWhatTheChargeCounts) {
  const engine::Instant start{};
  EXPECT_EQ(move_deadline(new_clock({.move_time_ms = 1'000, .margin_ms = 20}), start), start + milliseconds(1'120));
  Clock negative = new_clock({.base_ms = 1'000, .margin_ms = 50});
  negative.remaining = -30;
  EXPECT_EQ(move_deadline(negative, start), start + milliseconds(150));
  EXPECT_FALSE(move_deadline(new_clock({.depth = 3}), start));

  // On the move that completes a period the charge adds the next period first; the deadline
  // must too, or an answer in time loses with "(0ms overrun)".
  Clock period = new_clock({.base_ms = 1'000, .moves_per_period = 1});
  const auto deadline = move_deadline(period, start);
  EXPECT_EQ(deadline, start + milliseconds(2'100));
  EXPECT_FALSE(update_clock(period, 1'500));
  EXPECT_EQ(period.remaining, 500);
}

struct Ply {
  chess::Color mover;
  std::optional<Score> score;
  bool capture_or_pawn = false;
};

constexpr Score cp(int v) { return {Score::Cp, v}; }
constexpr Score mate(int v) { return {Score::Mate, v}; }

// Plays the scores through record_score and returns the first verdict of adjudicate, with
// the ply index before which it came.
std::optional<std::pair<size_t, Adjudication>> run(const AdjudicationSettings& settings, const std::vector<Ply>& plies,
                                                   uint32_t first_fullmove = 1) {
  AdjudicationState state;
  chess::Position pos = chess::start_position();
  pos.fullmove_number = first_fullmove;
  for (size_t i = 0; i < plies.size(); ++i) {
    pos.side_to_move = plies[i].mover;
    if (auto verdict = adjudicate(state, settings, pos, plies[i].mover)) return std::pair(i, *verdict);
    pos.halfmove_clock = plies[i].capture_or_pawn ? 0 : pos.halfmove_clock + 1;
    record_score(state, settings, plies[i].mover, pos, plies[i].score);
    ++state.engine_plies;
    if (plies[i].mover == chess::Color::Black) ++pos.fullmove_number;
  }
  pos.side_to_move = chess::opponent(plies.back().mover);
  if (auto verdict = adjudicate(state, settings, pos, pos.side_to_move)) return std::pair(plies.size(), *verdict);
  return std::nullopt;
}

std::vector<Ply> alternate(size_t count, std::optional<Score> white, std::optional<Score> black) {
  std::vector<Ply> plies;
  for (size_t i = 0; i < count; ++i)
    plies.push_back(i % 2 == 0 ? Ply{chess::Color::White, white} : Ply{chess::Color::Black, black});
  return plies;
}

TEST(Adjudication, DrawRuleCountsPliesAfterTheMoveNumber) {
  const AdjudicationSettings draw{DrawAdjudication{40, 8, 10}, {}, {}};
  // Sixteen small scores in a row from fullmove 41 on: a draw before the seventeenth ply.
  EXPECT_EQ(run(draw, alternate(20, cp(5), cp(-10)), 41), std::pair(size_t(16), Adjudication::Draw));
  // Not before fullmove 41, however long the run.
  EXPECT_FALSE(run(draw, alternate(58, cp(0), cp(0)), 11));
  EXPECT_EQ(run(draw, alternate(60, cp(0), cp(0)), 11), std::pair(size_t(60), Adjudication::Draw));
  // A score outside the window, a mate score or a missing score restarts the count.
  auto plies = alternate(40, cp(5), cp(-10));
  plies[5].score = cp(11);
  EXPECT_EQ(run(draw, plies, 41)->first, 22u);
  plies = alternate(40, cp(5), cp(-10));
  plies[3].score = mate(3);
  EXPECT_EQ(run(draw, plies, 41)->first, 20u);
  plies = alternate(40, cp(5), cp(-10));
  plies[3].score.reset();
  EXPECT_EQ(run(draw, plies, 41)->first, 20u);
  // A capture or pawn move restarts the count at 1 when its own score is small.
  plies = alternate(40, cp(5), cp(-10));
  plies[3].capture_or_pawn = true;
  EXPECT_EQ(run(draw, plies, 41)->first, 19u);
}

TEST(Adjudication, ResignRules) {
  const AdjudicationSettings one_sided{{}, ResignAdjudication{3, 600, false}, {}};
  // White reports -600 or worse on three moves in a row: Black wins before its next move.
  auto verdict = run(one_sided, alternate(10, cp(-600), cp(650)));
  ASSERT_TRUE(verdict);
  EXPECT_EQ(*verdict, std::pair(size_t(5), Adjudication::SideToMoveWins));
  // A White mate against itself counts like -600.
  auto plies = alternate(10, cp(-700), cp(0));
  plies[2].score = mate(-5);
  EXPECT_EQ(run(one_sided, plies)->first, 5u);
  // A better score in between restarts the count; a missing score too.
  plies = alternate(12, cp(-700), cp(0));
  plies[2].score = cp(-599);
  EXPECT_EQ(run(one_sided, plies)->first, 9u);
  plies = alternate(12, cp(-700), cp(0));
  plies[2].score.reset();
  EXPECT_EQ(run(one_sided, plies)->first, 9u);
  // Black losing: White wins before its move once Black's own count is full.
  EXPECT_EQ(run(one_sided, alternate(12, cp(100), cp(-900))), std::pair(size_t(6), Adjudication::SideToMoveWins));

  const AdjudicationSettings two_sided{{}, ResignAdjudication{3, 600, true}, {}};
  // White +700 and Black -700: after six plies, before White's move, White wins.
  verdict = run(two_sided, alternate(10, cp(700), cp(-700)));
  EXPECT_EQ(verdict, std::pair(size_t(6), Adjudication::SideToMoveWins));
  // A small score in between resets the shared count.
  plies = alternate(12, cp(700), cp(-700));
  plies[3].score = cp(100);
  EXPECT_EQ(run(two_sided, plies)->first, 10u);
}

TEST(Adjudication, MaximumMovesCountEnginePliesOnly) {
  const AdjudicationSettings max{{}, {}, 100};
  EXPECT_EQ(run(max, alternate(250, cp(300), cp(-300))), std::pair(size_t(200), Adjudication::Draw));
  const AdjudicationSettings off{};
  EXPECT_FALSE(run(off, alternate(250, cp(0), cp(0))));
}

}  // namespace
}  // namespace tournament
