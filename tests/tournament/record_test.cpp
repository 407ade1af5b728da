/*
 * Covers how a finished game becomes PGN text. to_pgn_game turns plies, comment, result and
 * termination into a PgnGame, and set_runner_tags adds the event, player, time and time-control
 * tags before pgn::write_pgn renders it. local_stamp supplies the local time and the offset in
 * minutes.
 */
#include "tournament/record.h"

#include <cstdlib>
#include <gtest/gtest.h>

#include "chess/fen.h"
#include "chess/san.h"
#include "pgn/writer.h"

namespace tournament {
namespace {

using engine::Score;

// Centipawns print as pawns with two decimals and a sign, except at zero. Mate counts become
// plies: a win in n moves is +M(2n-1), so 3 gives +M5. A loss in n is -M(2n), so -2 gives -M4, and
// 0 counts as a loss.
TEST(ScoreText, SignsAndMates) {
  EXPECT_EQ(score_text({Score::Cp, 25}), "+0.25");
  EXPECT_EQ(score_text({Score::Cp, -130}), "-1.30");
  EXPECT_EQ(score_text({Score::Cp, 0}), "0.00");
  EXPECT_EQ(score_text({Score::Cp, -1}), "-0.01");
  EXPECT_EQ(score_text({Score::Mate, 1}), "+M1");
  EXPECT_EQ(score_text({Score::Mate, 3}), "+M5");
  EXPECT_EQ(score_text({Score::Mate, -2}), "-M4");
  EXPECT_EQ(score_text({Score::Mate, 0}), "-M0");
}

// A move time wins over a base, giving 1.5/move despite the 60 s base, and seconds drop trailing
// zeros. With no base, the period form leaves the base empty while the increment form writes 0,
// and a node-only control prints as -.
TEST(TimeControlText, Forms) {
  struct Case {
    engine::EngineTimeControl tc;
    const char* text;
  } cases[] = {
      {{.move_time_ms = 2'000}, "2/move"},
      {{.move_time_ms = 100}, "0.1/move"},
      {{.base_ms = 60'000, .move_time_ms = 1'500}, "1.5/move"},
      {{.base_ms = 60'000, .moves_per_period = 40}, "40/60"},
      {{.base_ms = 60'000, .increment_ms = 600}, "60+0.6"},
      {{.base_ms = 300'000, .increment_ms = 2'000, .moves_per_period = 40}, "40/300+2"},
      {{.moves_per_period = 40}, "40/"},
      {{.increment_ms = 100}, "0+0.1"},
      {{.nodes = 1000}, "-"},
  };
  for (const auto& c : cases) EXPECT_EQ(time_control_text(c.tc), c.text);
}

// The first four plies are book moves with no time. The last three carry elapsed times, and the
// final two also carry a score and depth for the comments.
FinishedGame scholars_mate() {
  FinishedGame f{chess::Game(chess::start_position()), {}, "White mates", chess::GameResult::WhiteWins,
                 Termination::Normal};
  const char* moves[] = {"e4", "e5", "Bc4", "Nc6", "Qh5", "Nf6", "Qxf7#"};
  for (size_t i = 0; i < 7; ++i) {
    const chess::Move m = *chess::parse_san(f.game.positions.back(), moves[i]);
    (void)chess::play_move(f.game, m);
    PlyRecord ply{.move = m};
    if (i < 4) {
      ply.book = true;
    } else {
      ply.elapsed_ms = i == 4 ? 512 : i == 5 ? 1234 : 20;
      if (i == 5) ply.score = Score{Score::Mate, -2};
      if (i == 5) ply.depth = 9;
      if (i == 6) ply.score = Score{Score::Mate, 1}, ply.depth = 5;
    }
    f.plies.push_back(ply);
  }
  return f;
}

TEST(ToPgnGame, WritesCommentsAndTagsThroughThePgnWriter) {
  TournamentConfig config;
  config.event = "Test event";
  config.site = "Here";
  TournamentEngine a{.time_control = {.base_ms = 60'000, .increment_ms = 600}, .name = "Alpha"};
  TournamentEngine b = a;
  b.name = "Beta";
  config.engines = {a, b};
  const ScheduledGame scheduled{3, 1, 1, 0, 1, 1, 1, 0};
  pgn::PgnGame game = to_pgn_game(scholars_mate());
  // Offsets are in minutes, so 60 prints as +0100 and -330 as -0530, and 3'661 seconds prints as
  // 01:01:01.
  set_runner_tags(game, config, scheduled, {2025, 3, 7, 21, 4, 5, 60}, {2025, 3, 7, 22, 5, 6, -330}, 3'661);
  std::string text;
  pgn::write_pgn(game, text);
  EXPECT_EQ(text,
            "[Event \"Test event\"]\n"
            "[Site \"Here\"]\n"
            "[Date \"2025.03.07\"]\n"
            "[Round \"2\"]\n"
            "[White \"Beta\"]\n"
            "[Black \"Alpha\"]\n"
            "[Result \"1-0\"]\n"
            "[PlyCount \"7\"]\n"
            "[Termination \"normal\"]\n"
            "[GameDuration \"01:01:01\"]\n"
            "[GameStartTime \"2025-03-07T21:04:05 +0100\"]\n"
            "[GameEndTime \"2025-03-07T22:05:06 -0530\"]\n"
            "[TimeControl \"60+0.6\"]\n"
            "\n"
            "1. e4 {book} 1... e5 {book} 2. Bc4 {book} 2... Nc6 {book} 3. Qh5 {0.512s} 3...\n"
            "Nf6 {-M4/9 1.234s} 4. Qxf7# {+M1/5 0.020s, White mates} 1-0\n");
}

// With no moves there are only two tags, the first valued 0 and the second holding the termination
// text, and the game comment is kept.
TEST(ToPgnGame, GameWithoutMovesAndSplitTimeControls) {
  FinishedGame f{chess::Game(chess::start_position()), {}, "White loses on time (3ms overrun)",
                 chess::GameResult::BlackWins, Termination::TimeForfeit};
  pgn::PgnGame game = to_pgn_game(f);
  EXPECT_TRUE(game.moves.empty());
  EXPECT_EQ(game.comment, "White loses on time (3ms overrun)");
  ASSERT_EQ(game.tags.size(), 2u);
  EXPECT_EQ(game.tags[0].value, "0");
  EXPECT_EQ(game.tags[1].value, "time forfeit");

  TournamentConfig config;
  TournamentEngine a{.time_control = {.base_ms = 1'000, .margin_ms = 10}, .name = "A"};
  TournamentEngine b{.time_control = {.base_ms = 1'000, .margin_ms = 20}, .name = "B"};
  config.engines = {a, b};
  // Both time controls print as 1, yet separate White and Black tags appear and no TimeControl
  // tag. The split therefore follows the differing margins, not the texts.
  set_runner_tags(game, config, {1, 0, 1, 0, 1, 0, 0, 1}, {}, {}, 0);
  EXPECT_EQ(*pgn::find_tag(game.tags, "WhiteTimeControl"), "1");
  EXPECT_EQ(*pgn::find_tag(game.tags, "BlackTimeControl"), "1");
  EXPECT_EQ(pgn::find_tag(game.tags, "TimeControl"), nullptr);
}

TEST(LocalStamp, OffsetFromOneReading) {
  // TZ is saved and restored, with tzset after each change, because local_stamp reads the process
  // time zone.
  const char* saved = std::getenv("TZ");
  const std::string old = saved ? saved : "";
  struct Case {
    const char* tz;
    int32_t offset;
  } cases[] = {{"UTC0", 0}, {"XST5:30", -330}, {"YST-5:45", 345}, {"ZST-14", 840}, {"WST11", -660}};
  // 2025-03-07 23:30:00 UTC: the local date differs from the UTC date for the far zones.
  const auto when = std::chrono::system_clock::from_time_t(1741390200);
  for (const auto& c : cases) {
    // POSIX TZ strings give the offset west of UTC, so XST5:30 yields -330 minutes and YST-5:45
    // yields +345.
    setenv("TZ", c.tz, 1);
    tzset();
    const LocalStamp s = local_stamp(when);
    EXPECT_EQ(s.utc_offset, c.offset) << c.tz;
  }
  setenv("TZ", "YST-5:45", 1);
  tzset();
  // At 23:30 UTC, an offset of +5:45 gives 05:15 on the next day.
  EXPECT_EQ(local_stamp(when), (LocalStamp{2025, 3, 8, 5, 15, 0, 345}));
  if (saved)
    setenv("TZ", old.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

}  // namespace
}  // namespace tournament
