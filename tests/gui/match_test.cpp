// The match thread and its reporter with scripted engines: the events a run sends, a missing
// suite, a stopped match, the suite's order, and the match choice turned into a tournament.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "gui/matchrun/matchrun.h"
#include "play/scripted_engine.h"
#include "support/temp_folder.h"

namespace {

using events::MatchEvent;
using events::UiEvent;

// Drains whatever is queued without waiting. std::get throws if a non-match event arrives, and
// each event must carry the given match id.
std::vector<MatchEvent> events_of(sys::Receiver<UiEvent>& receiver, uint64_t match) {
  std::vector<MatchEvent> out;
  while (auto e = receiver.try_recv()) {
    auto& m = std::get<UiEvent::Match>(e->value).event;
    EXPECT_EQ(m.match, match);
    out.push_back(std::move(m));
  }
  return out;
}

// Returns the first tag with that name, or an empty string when there is none.
std::string tag(const pgn::PgnGame& game, std::string_view name) {
  for (const auto& t : game.tags)
    if (t.name == name) return t.value;
  return {};
}

template <typename T>
size_t count_kind(const std::vector<MatchEvent>& events) {
  return std::ranges::count_if(events, [](const MatchEvent& e) { return std::holds_alternative<T>(e.value); });
}

// Each scripted engine resigns in both games of the run.
TEST(MatchThread, ReportsEveryGameAndEndsOnce) {
  play_test::ScriptedStarter starter;
  starter["W"]->add({play_test::resign(), play_test::resign()});
  starter["B"]->add({play_test::resign(), play_test::resign()});
  tournament::TournamentConfig config = play_test::scripted_pair(1, 2);
  config.move_events = true;
  auto channel = sys::make_channel<UiEvent>();
  auto stop = std::make_shared<std::atomic<bool>>(false);
  matchrun::run_match(9, config, std::nullopt, channel.sender, {}, stop, starter.starter());
  const auto events = events_of(channel.receiver, 9);
  EXPECT_EQ(count_kind<MatchEvent::GameStarted>(events), 2u);
  EXPECT_EQ(count_kind<MatchEvent::GameFinished>(events), 2u);
  // Results come after every pair of games, the last game included.
  EXPECT_EQ(count_kind<MatchEvent::Results>(events), 1u);
  // The Results event comes right before the final Finished event.
  EXPECT_TRUE(std::holds_alternative<MatchEvent::Results>(events[events.size() - 2].value));
  ASSERT_EQ(count_kind<MatchEvent::Finished>(events), 1u);
  EXPECT_TRUE(std::holds_alternative<MatchEvent::Finished>(events.back().value));
  const auto& finished = std::get<MatchEvent::Finished>(events.back().value);
  EXPECT_FALSE(finished.text);
  EXPECT_EQ(finished.decision, 2);
  for (const MatchEvent& e : events) {
    if (const auto* g = std::get_if<MatchEvent::GameFinished>(&e.value)) {
      EXPECT_EQ(tag(g->game, "White"), g->white);
      EXPECT_EQ(tag(g->game, "Round"), "1");
      EXPECT_NE(g->result, 3);
    }
    if (const auto* r = std::get_if<MatchEvent::Results>(&e.value)) {
      EXPECT_TRUE(r->text.starts_with("Results of W vs B"));
      EXPECT_FALSE(r->sprt_progress);
    }
  }
}

TEST(MatchThread, MissingSuiteEndsAtOnceWithoutEngines) {
  play_test::ScriptedStarter starter;
  auto channel = sys::make_channel<UiEvent>();
  auto stop = std::make_shared<std::atomic<bool>>(false);
  // The suite path does not exist, so the run must fail before any engine is started.
  matchrun::run_match(4, play_test::scripted_pair(), "/nonexistent/suite.epd", channel.sender, {}, stop,
                      starter.starter());
  const auto events = events_of(channel.receiver, 4);
  ASSERT_EQ(events.size(), 1u);
  const auto& finished = std::get<MatchEvent::Finished>(events[0].value);
  ASSERT_TRUE(finished.text);
  // The error text starts with the suite path and ": ".
  EXPECT_TRUE(finished.text->starts_with("/nonexistent/suite.epd: ")) << *finished.text;
  EXPECT_EQ(finished.decision, 2);
  EXPECT_EQ(starter["W"]->starts, 0);
}

TEST(MatchThread, StoppedMatchEndsWithoutError) {
  play_test::ScriptedStarter starter;
  auto channel = sys::make_channel<UiEvent>();
  // The stop flag is already set before the run starts. The run must still send exactly one
  // Finished event, without error text.
  auto stop = std::make_shared<std::atomic<bool>>(true);
  matchrun::run_match(5, play_test::scripted_pair(3, 2), std::nullopt, channel.sender, {}, stop, starter.starter());
  const auto events = events_of(channel.receiver, 5);
  ASSERT_FALSE(events.empty());
  ASSERT_EQ(count_kind<MatchEvent::Finished>(events), 1u);
  EXPECT_FALSE(std::get<MatchEvent::Finished>(events.back().value).text);
}

TEST(MatchThread, EachMatchShufflesTheWholeSuite) {
  test_support::TempFolder folder("velmora-match-suite");
  const std::string path = (folder.path() / "suite.epd").string();
  std::ofstream out(path);
  // Each line uses a different halfmove count, so all 40 positions are distinct.
  for (int i = 0; i < 40; ++i) out << "4k3/8/8/8/8/8/8/4K2R w K - " << i << " 1\n";
  out.close();
  auto first = matchrun::load_match_book(path);
  auto second = matchrun::load_match_book(path);
  ASSERT_TRUE(first && second);
  // Two loads of the same file give different orders, and each order must be a permutation of 0 to
  // 39.
  EXPECT_NE(first->order, second->order);
  for (auto* order : {&first->order, &second->order}) {
    std::vector<uint32_t> sorted = *order;
    std::ranges::sort(sorted);
    ASSERT_EQ(sorted.size(), 40u);
    for (uint32_t i = 0; i < 40; ++i) EXPECT_EQ(sorted[i], i);
  }
}

TEST(MatchChoice, TimeControlText) {
  struct Row {
    const char* text;
    bool valid;
    uint32_t moves;
    uint64_t base, increment;
  };
  // Base values are in seconds or minutes:seconds, with an optional moves/ prefix and a
  // +increment. 8 s becomes 8000 ms, and 0.0005 s ends up as a 1 ms base. Negative parts, missing
  // numbers, infinity, overflow and empty text are all rejected.
  const Row rows[] = {{"8+0.08", true, 0, 8000, 80},     {"40/1:30+0.5", true, 40, 90000, 500},
                      {"60+0.6", true, 0, 60000, 600},   {"0.0005", true, 0, 1, 0},
                      {"1:-5", false, 0, 0, 0},          {"+", false, 0, 0, 0},
                      {"/5", false, 0, 0, 0},            {"-/5", false, 0, 0, 0},
                      {"5+", false, 0, 0, 0},            {"inf", false, 0, 0, 0},
                      {"1e30", false, 0, 0, 0},          {"", false, 0, 0, 0}};
  for (const Row& r : rows) {
    auto tc = matchrun::parse_match_time_control(r.text);
    ASSERT_EQ(tc.has_value(), r.valid) << r.text;
    if (!r.valid) {
      // Every rejected input gives the same error text.
      EXPECT_EQ(tc.error(), "invalid time control");
      continue;
    }
    EXPECT_EQ(tc->moves_per_period, r.moves) << r.text;
    EXPECT_EQ(tc->base_ms, r.base) << r.text;
    EXPECT_EQ(tc->increment_ms, r.increment) << r.text;
  }
}

TEST(MatchChoice, ConfigurationFromTheChoice) {
  settings::EngineEntry a;
  a.name = "Same";
  a.command.path = "/e/a";
  a.options = {{"Hash", "64"}};
  // Two identical entries check that the second gets a distinct name while both keep their
  // options.
  std::vector<settings::EngineEntry> engines = {a, a};
  settings::MatchSettings choice;
  choice.first = 0;
  choice.second = 1;
  choice.sprt = 1;
  choice.rounds = 4;
  auto config = matchrun::match_config(choice, engines);
  ASSERT_TRUE(config) << config.error();
  EXPECT_EQ(config->engines[1].name, "Same (2)");
  EXPECT_EQ(config->engines[0].options, a.options);
  // With SPRT chosen, the requested 4 rounds are replaced by 100 rounds of 2 games each.
  EXPECT_EQ(config->rounds, 100u);
  EXPECT_EQ(config->games, 2u);
  // With no time control set, the default base is 8000 ms.
  EXPECT_EQ(config->engines[0].time_control.base_ms, 8000u);
  ASSERT_TRUE(config->sprt);
  EXPECT_EQ(config->sprt->upper, 2.9444389791664403);
  EXPECT_EQ(config->sprt->lower, -2.9444389791664403);
  ASSERT_TRUE(config->resign);
  EXPECT_FALSE(config->resign->twosided);
  choice.second = 2;
  // An index past the list, or any index into an empty list, is reported as "no such engine".
  EXPECT_EQ(matchrun::match_config(choice, engines).error(), "no such engine");
  EXPECT_EQ(matchrun::match_config(choice, {}).error(), "no such engine");
}

}  // namespace
