/*
 * Pins the text the tournament report produces: number_text and limit_text for single values, and
 * format_results for either a two-engine match block or a standings table of three or more
 * engines. Each test builds a TournamentConfig with engines from engine_named, fills a RunSummary
 * from summary_for with ResultCounts keyed by pairs of engine indices, and compares the whole text
 * or chosen lines. The expected strings fix rounding, column widths and the spelling of NaN and
 * infinity.
 */
#include "tournament/results.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace tournament {
namespace {

// Builds an engine with only a name and a base-plus-increment clock; every other field keeps its
// default, and the expected texts rely on those defaults.
TournamentEngine engine_named(std::string name, uint64_t base_ms, uint64_t increment_ms) {
  TournamentEngine e;
  e.name = std::move(name);
  e.time_control.base_ms = base_ms;
  e.time_control.increment_ms = increment_ms;
  return e;
}

TEST(NumberText, WritesTwoDecimalsAndTheSpecialValues) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Rounding is to two places with no negative zero: -0.004 becomes 0.00 while -0.005001 becomes
  // -0.01, and NaN prints as nan whatever its sign bit.
  const struct {
    double x;
    const char* text;
  } cases[] = {{12.345, "12.35"}, {-1.5, "-1.50"}, {0, "0.00"},       {-0.0, "0.00"},   {-0.004, "0.00"},
               {-0.005001, "-0.01"}, {nan, "nan"},  {-nan, "nan"}, {inf, "inf"}, {-inf, "-inf"}};
  for (const auto& c : cases) EXPECT_EQ(number_text(c.x), c.text) << c.x;
}

TEST(LimitText, NamesTheFirstLimitThatIsSet) {
  // Builds a clock from milliseconds; moves and move_time default to zero, which the cases treat
  // as unset.
  const auto tc = [](uint64_t base, uint64_t inc, uint32_t moves = 0, uint64_t move_time = 0) {
    engine::EngineTimeControl t;
    t.base_ms = base;
    t.increment_ms = inc;
    t.moves_per_period = moves;
    t.move_time_ms = move_time;
    return t;
  };
  engine::EngineTimeControl depth_only;
  depth_only.depth = 12;
  engine::EngineTimeControl nodes_only;
  nodes_only.nodes = 5000;
  engine::EngineTimeControl depth_and_nodes = depth_only;
  depth_and_nodes.nodes = 5000;
  // Seconds print with trailing zeros dropped (1500 ms reads 1.5, 2000 ms reads 2). A moves count
  // prefixes the clock as in 40/300+2, a per-move time takes over from the moves count (40 moves
  // with 2000 ms reads 2/move), depth takes over from nodes, and nothing set gives an empty text.
  const struct {
    engine::EngineTimeControl tc;
    const char* text;
  } cases[] = {
      {tc(60000, 0), "60"},           {tc(1500, 0), "1.5"},         {tc(10000, 100), "10+0.1"},
      {tc(0, 10), "0+0.01"},          {tc(60000, 600), "60+0.6"},   {tc(60000, 2000), "60+2"},
      {tc(60000, 15000), "60+15"},    {tc(60000, 10000), "60+10"},  {tc(300000, 2000, 40), "40/300+2"},
      {tc(5000, 50), "5+0.05"},       {tc(0, 1234), "0+1.2"},      {tc(0, 0, 0, 500), "0.5/move"},
      {tc(0, 0, 40, 2000), "2/move"}, {depth_only, "12 plies"},     {nodes_only, "5000 nodes"},
      {depth_and_nodes, "12 plies"},  {tc(0, 0), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(limit_text(c.tc), c.text) << c.text;
}

// Makes an empty summary for the given engine count; the tests then add results per engine pair.
RunSummary summary_for(size_t engines) { return new_run_summary(engines, 0); }

TEST(FormatResults, TwoEnginesTrinomial) {
  TournamentConfig config;
  config.engines = {engine_named("A", 10000, 100), engine_named("B", 5000, 50)};
  config.book_path = "C:\\suites\\openings.epd";
  config.games = 1;
  RunSummary summary = summary_for(2);
  summary.threads_texts = {"1t", "1t"};
  summary.hash_texts = {"16MB", "NULL"};
  summary.results[{0, 1}] = {.wins = 60, .losses = 50, .draws = 90};
  // The header lists both clocks and both hash texts, which differ, the one threads text both
  // engines share, and only the file name of the book path. Points are wins plus half the draws:
  // 60 + 90 / 2 = 105 of 200 games is 52.50 %, and 90 drawn of 200 gives the 45.00 % draw ratio.
  EXPECT_EQ(format_results(config, summary),
            "Results of A vs B (10+0.1 - 5+0.05, 1t, 16MB - NULL, openings.epd):\n"
            "Elo: 17.39 +/- 35.85, nElo: 23.48 +/- 48.15\n"
            "LOS: 83.04 %, DrawRatio: 45.00 %\n"
            "Games: 200, Wins: 60, Losses: 50, Draws: 90, Points: 105.0 (52.50 %)\n");
}

TEST(FormatResults, TwoEnginesPentanomialWithSprt) {
  TournamentConfig config;
  config.engines = {engine_named("A", 10000, 100), engine_named("B", 10000, 100)};
  config.book_path = "/suites/";
  config.games = 2;
  // SPRT with elo bounds 0 and 5 on the normalized model and symmetric log-likelihood bounds;
  // having it adds the LLR line.
  config.sprt = stats::SprtConfig{0, 5, -2.9444389791664403, 2.9444389791664403, stats::EloModel::Normalized};
  RunSummary summary = summary_for(2);
  summary.results[{0, 1}] = {.wins = 55, .losses = 50, .draws = 95, .pairs = {5, 25, 20, 25, 20, 5}};
  // With pair counts the block gains pentanomial lines: the middle Ptnml bucket 45 is 20 + 25,
  // whose ratio is the WL/DD 0.80, and PairsRatio 1.20 is the buckets above even, 25 + 5, over
  // those below, 5 + 20.
  EXPECT_EQ(format_results(config, summary),
            "Results of A vs B (10+0.1, NULL, NULL):\n"
            "Elo: 8.69 +/- 31.45, nElo: 13.34 +/- 48.15\n"
            "LOS: 70.65 %, DrawRatio: 45.00 %, PairsRatio: 1.20\n"
            "Games: 200, Wins: 55, Losses: 50, Draws: 95, Points: 102.5 (51.25 %)\n"
            "Ptnml(0-2): [5, 20, 45, 25, 5], WL/DD Ratio: 0.80\n"
            "LLR: 0.09 (3.0%) (-2.94, 2.94) [0.00, 5.00]\n");

  // A negative LLR is shown as the way to the lower bound.
  config.sprt->elo1 = 30;
  // Only elo1 changes, so every other line stays as above.
  const std::string text = format_results(config, summary);
  EXPECT_NE(text.find("LLR: -0.08 (-2.7%) (-2.94, 2.94) [0.00, 30.00]\n"), std::string::npos) << text;
}

TEST(FormatResults, EmptyPairsReadNanAndAZeroDenominatorInf) {
  TournamentConfig config;
  config.engines = {engine_named("A", 1000, 0), engine_named("B", 1000, 0)};
  config.games = 2;
  RunSummary summary = summary_for(2);
  // With no games every ratio is 0/0 and reads nan, while the points still print as 0.0.
  EXPECT_EQ(format_results(config, summary),
            "Results of A vs B (1, NULL, NULL):\n"
            "Elo: nan +/- nan, nElo: nan +/- nan\n"
            "LOS: nan %, DrawRatio: nan %, PairsRatio: nan\n"
            "Games: 0, Wins: 0, Losses: 0, Draws: 0, Points: 0.0 (nan %)\n"
            "Ptnml(0-2): [0, 0, 0, 0, 0], WL/DD Ratio: nan\n");

  // Three pairs of one win and one loss each: no pair lands above or below even, so PairsRatio is
  // 0/0, and WL/DD is 3/0.
  summary.results[{0, 1}] = {.wins = 3, .losses = 3, .draws = 0, .pairs = {0, 0, 3, 0, 0, 0}};
  const std::string text = format_results(config, summary);
  EXPECT_NE(text.find("PairsRatio: nan\n"), std::string::npos) << text;
  EXPECT_NE(text.find("WL/DD Ratio: inf\n"), std::string::npos) << text;
}

TEST(FormatResults, StandingsForThreeOrMoreEngines) {
  TournamentConfig config;
  config.engines = {engine_named("Alpha", 1000, 0), engine_named("Beta", 1000, 0), engine_named("Gamma", 1000, 0),
                    engine_named("Delta", 1000, 0)};
  config.games = 1;
  RunSummary summary = summary_for(4);
  // Alpha scores 3 + 1 + 2/2 = 5 of 8 for 62.5 % with 2 of 8 drawn; Gamma 2 of 4 with half drawn;
  // Beta 1 of 4 with no draws. With one game per encounter there are no pairs, so the Ptnml column
  // stays blank.
  summary.results[{0, 1}] = {.wins = 3, .losses = 1, .draws = 0};
  summary.results[{0, 2}] = {.wins = 1, .losses = 1, .draws = 2};
  // Delta has played nobody: its row is all NaN, and NaN sorts below every number.
  EXPECT_EQ(format_results(config, summary),
            "Rank Name                             Elo        +/-       nElo        +/-      Games      Score       "
            "Draw           Ptnml(0-2)\n"
            "   1 Alpha                          88.74     261.91     104.76     240.76          8      62.5%      "
            "25.0%                     \n"
            "   2 Gamma                           0.00     296.58       0.00     340.48          4      50.0%      "
            "50.0%                     \n"
            "   3 Beta                         -190.85        nan    -200.59     340.48          4      25.0%       "
            "0.0%                     \n"
            "   4 Delta                            nan        nan        nan        nan          0       nan%       "
            "nan%                     \n");
}

TEST(FormatResults, StandingsWidenTheNameColumnAndKeepEngineOrderOnEqualElo) {
  TournamentConfig config;
  const std::string long_name(30, 'x');
  const std::string other = std::string(29, 'y') + "\xC3\xA9";  // 30 characters, 31 bytes
  config.engines = {engine_named(long_name, 1000, 0), engine_named(other, 1000, 0), engine_named("z", 1000, 0)};
  config.games = 2;
  RunSummary summary = summary_for(3);
  // Every engine scores even: equal Elo keeps the engine order.
  summary.results[{0, 1}] = {.wins = 1, .losses = 1, .draws = 0, .pairs = {0, 0, 1, 0, 0, 0}};
  summary.results[{1, 2}] = {.wins = 1, .losses = 1, .draws = 0, .pairs = {0, 0, 1, 0, 0, 0}};
  summary.results[{0, 2}] = {.wins = 1, .losses = 1, .draws = 0, .pairs = {0, 0, 1, 0, 0, 0}};
  const std::string text = format_results(config, summary);
  std::vector<std::string> lines;
  for (size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
    lines.push_back(text.substr(at, nl - at));
  ASSERT_EQ(lines.size(), 4u) << text;
  // The name column grows to fit the 30-character names, so the header pads Name to 30 places.
  EXPECT_EQ(lines[0].substr(0, 36), "Rank Name                           ");
  EXPECT_EQ(lines[1].substr(0, 36), "   1 " + long_name + " ");
  // The second name is 31 bytes but 30 characters and gets the same padding, so the width counts
  // characters, not bytes; that row is one byte longer.
  EXPECT_EQ(lines[2].substr(0, 37), "   2 " + other + " ");
  EXPECT_EQ(lines[3].substr(0, 36), "   3 z                              ");
  // Row width: 4 for Rank, a space, 30 for the name, seven 11-wide columns from Elo to Draw, and
  // 21 for Ptnml.
  EXPECT_EQ(lines[0].size(), 4 + 1 + 30 + 7 * 11 + 21u);
  // Each engine plays two encounters of one win and one loss, and both land in the middle Ptnml
  // bucket.
  EXPECT_TRUE(lines[1].ends_with("   [0, 0, 2, 0, 0]")) << lines[1];
}

}  // namespace
}  // namespace tournament
