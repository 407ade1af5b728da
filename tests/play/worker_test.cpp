// Games against scripted engines: every way a game ends, and what the worker does with engines.
#include <gtest/gtest.h>

#include <atomic>

#include <fmt/format.h>

#include "book/book.h"
#include "chess/fen.h"
#include "play/play.h"
#include "scripted_engine.h"

namespace {

using chess::GameResult;
using play_test::Answer;
using play_test::cp;
using play_test::crash;
using play_test::play;
using play_test::resign;
using play_test::stall;
using tournament::Termination;
using tournament::WorkerMessage;


// Parses an opening book from literal text, either one position per line or PGN. A parse error is
// added as a non-fatal test failure carrying the book's error text.
book::OpeningBook book_of(std::string_view text, book::BookFormat format = book::BookFormat::Epd) {
  auto b = book::parse_opening_book(text, format);
  if (!b) ADD_FAILURE() << book::book_error_text(b.error());
  return std::move(*b);
}

// Runs one worker on this thread and collects everything it sent.
struct WorkerRun {
  // Every message the worker sent, in the order the receiver gave them back.
  std::vector<WorkerMessage> messages;
  // The scheduler's stop flag, read after the worker returned. The error tests expect it set when
  // a failure stops the whole run.
  bool stop_flag = false;

  // Collects pointers to the messages holding alternative M of the message variant. They point
  // into messages, so they stay valid only while this run and its vector are unchanged.
  template <typename M>
  std::vector<const M*> all() const {
    std::vector<const M*> found;
    for (const auto& m : messages)
      if (auto p = std::get_if<M>(&m.value)) found.push_back(p);
    return found;
  }
  // Returns the i-th finished game. at() throws if fewer than i + 1 games finished.
  const tournament::FinishedGame& game(size_t i = 0) const { return *all<WorkerMessage::GameFinished>().at(i)->finished; }
};

// Runs worker 0 to completion on the calling thread, then drains the channel with try_recv.
// Draining happens only after the worker returns, so the run holds every message the worker sent.
WorkerRun run_worker(const tournament::TournamentConfig& config, play_test::ScriptedStarter& engines,
                     tournament::StopCheck stop = nullptr) {
  // The scheduler gets its own shared, const copy of the config. Any later change to the caller's
  // config only affects the next run.
  tournament::Scheduler scheduler(std::make_shared<const tournament::TournamentConfig>(config), std::move(stop));
  auto channel = sys::make_channel<WorkerMessage>();
  // Worker index 0 selects which slice of config.cpus this worker pins to.
  play::run_worker(scheduler, std::move(channel.sender), 0, engines.starter());
  WorkerRun run;
  while (auto m = channel.receiver.try_recv()) run.messages.push_back(std::move(*m));
  run.stop_flag = scheduler.stop_flag();
  return run;
}

std::atomic<bool> stop_requested = false;

// One row of the ending table: start position, both scripts, config tweak and the expected
// finished game.
struct Ending {
  const char* name;
  const char* fen;  // nullptr: the standard start position
  // Queued answers for W and B. W plays White in the single game.
  std::vector<Answer> white, black;
  std::function<void(tournament::TournamentConfig&)> setup;
  GameResult result;
  Termination termination;
  // Used for timeouts at the deadline, where the overrun in milliseconds is not fixed.
  std::string reason;  // a prefix when it ends in '('
  // Compared with both the ply records and the game's move list, which must agree.
  size_t plies;
  bool white_failed = false, black_failed = false;
};

TEST(Worker, EndsEveryGameWithTheRightResultTerminationAndReason) {
  // With these numbers, two searched plies scoring 5 and -3 are enough for a draw, as the "draw
  // adjudication" row shows.
  const auto draw_rule = [](tournament::TournamentConfig& c) { c.draw = tournament::DrawAdjudication{0, 1, 10}; };
  // With these numbers, one White score of -700 ends the game for Black after a single ply.
  const auto resign_rule = [](tournament::TournamentConfig& c) { c.resign = tournament::ResignAdjudication{1, 600, false}; };
  // One move each: the game is adjudicated a draw after 2 plies.
  const auto short_games = [](tournament::TournamentConfig& c) { c.max_moves = 1; };
  // White's clock is 1000 ms. A bestmove stamped 1500 ms after the search start overruns by 1500 -
  // 1000 = 500 ms, which the reason text reports.
  const auto short_clock = [](tournament::TournamentConfig& c) { c.engines[0].time_control.base_ms = 1000; };
  // The stalled search sleeps until the deadline set by this 100 ms clock and then times out. The
  // exact overrun varies, so only the prefix is checked.
  const auto tiny_clock = [](tournament::TournamentConfig& c) { c.engines[0].time_control.base_ms = 100; };
  // Clears the global before the interrupted case so the stop check starts false.
  const auto stops = [](tournament::TournamentConfig&) { stop_requested = false; };
  // Black's search stalls but raises the stop as it starts. The game ends after White's one ply,
  // and Black counts as failed because it was thinking.
  Answer stopping = stall();
  stopping.on_search = [] { stop_requested = true; };
  // Worked cases. The mate and stalemate positions end with 0 plies before any search. Fifty moves
  // starts at halfmove clock 99, so one quiet move reaches 100. In the repetition case the start
  // position recurs after plies 4 and 8, giving a third occurrence. A crash leaves white_failed
  // set.
  const Ending cases[] = {
      {"mate", "6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1", {play("a1a8")}, {}, {}, GameResult::WhiteWins,
       Termination::Normal, "White mates", 1},
      {"mate before any search", "R5k1/5ppp/8/8/8/8/5PPP/6K1 b - - 0 1", {}, {}, {}, GameResult::WhiteWins,
       Termination::Normal, "White mates", 0},
      {"stalemate", "7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", {}, {}, {}, GameResult::Draw, Termination::Normal,
       "Draw by stalemate", 0},
      {"bare kings", "8/8/8/4k3/8/8/8/4K3 w - - 0 1", {}, {}, {}, GameResult::Draw, Termination::Normal,
       "Draw by insufficient mating material", 0},
      {"fifty moves", "8/8/8/4k3/8/8/R7/4K3 w - - 99 80", {play("a2a3")}, {}, {}, GameResult::Draw,
       Termination::Normal, "Draw by fifty moves rule", 1},
      {"repetition, moves in SAN", nullptr, {play("Nf3"), play("Ng1"), play("Nf3"), play("Ng1")},
       {play("g8f6"), play("f6g8"), play("g8f6"), play("f6g8")}, {}, GameResult::Draw, Termination::Normal,
       "Draw by 3-fold repetition", 8},
      {"draw adjudication", nullptr, {cp("g1f3", 5)}, {cp("g8f6", -3)}, draw_rule, GameResult::Draw,
       Termination::Adjudication, "Draw by adjudication", 2},
      {"resign adjudication", nullptr, {cp("g1f3", -700)}, {}, resign_rule, GameResult::BlackWins,
       Termination::Adjudication, "Black wins by adjudication", 1},
      {"maximum moves", nullptr, {play("g1f3")}, {play("g8f6")}, short_games, GameResult::Draw,
       Termination::Adjudication, "Draw by adjudication", 2},
      {"illegal move", nullptr, {play("e2e5")}, {}, {}, GameResult::BlackWins, Termination::IllegalMove,
       "White makes an illegal move: e2e5", 0},
      {"resignation after a promotion", "8/4P3/8/8/8/k7/8/K7 w - - 0 1", {play("e7e8Q")}, {resign()}, {},
       GameResult::WhiteWins, Termination::Normal, "Black resigns", 1},
      {"crash", nullptr, {crash()}, {}, {}, GameResult::BlackWins, Termination::Abandoned, "White disconnects", 0,
       true},
      {"time after the move", nullptr, {play("g1f3", std::nullopt, 1500)}, {}, short_clock, GameResult::BlackWins,
       Termination::TimeForfeit, "White loses on time (500ms overrun)", 1},
      {"time at the deadline", nullptr, {stall()}, {}, tiny_clock, GameResult::BlackWins, Termination::TimeForfeit,
       "White loses on time (", 0, true},
      {"interrupted", nullptr, {play("e2e4")}, {stopping}, stops, GameResult::Unknown, Termination::Unterminated,
       "Game interrupted", 1, false, true},
  };
  // Each case gets a fresh config and starter, so scripts and counters never carry over between
  // cases.
  for (const Ending& c : cases) {
    SCOPED_TRACE(c.name);
    tournament::TournamentConfig config = play_test::scripted_pair();
    // A one-line book makes the game start from that FEN.
    if (c.fen) config.book = book_of(c.fen);
    if (c.setup) c.setup(config);
    play_test::ScriptedStarter engines;
    for (const Answer& a : c.white) engines["W"]->answers.push_back(a);
    for (const Answer& a : c.black) engines["B"]->answers.push_back(a);
    // Every case shares the same stop check; only the interrupted case ever makes it return true.
    const WorkerRun run = run_worker(config, engines, [] { return stop_requested.load(); });
    // ASSERT ends the whole test at the first case that does not finish exactly one game.
    ASSERT_EQ(run.all<WorkerMessage::GameFinished>().size(), 1u);
    const tournament::FinishedGame& f = run.game();
    EXPECT_EQ(f.result, c.result);
    EXPECT_EQ(f.termination, c.termination);
    // A reason ending in '(' is a prefix; any other reason must match exactly.
    if (c.reason.ends_with('('))
      EXPECT_TRUE(f.reason.starts_with(c.reason)) << f.reason;
    else
      EXPECT_EQ(f.reason, c.reason);
    EXPECT_EQ(f.plies.size(), c.plies);
    EXPECT_EQ(f.game.moves.size(), c.plies);
    EXPECT_EQ(f.white_failed, c.white_failed);
    EXPECT_EQ(f.black_failed, c.black_failed);
  }
}

// Shows that opening_start counts from 1 and that later encounters wrap. Start 3 picks fens[2] for
// the first game, and the next game wraps to fens[0].
TEST(Worker, EncountersTakeTheBookRoundFromTheOpeningStart) {
  const char* const fens[] = {"4k3/8/8/8/8/8/8/4K3 w - - 0 1", "3k4/8/8/8/8/8/8/3K4 w - - 0 1",
                              "2k5/8/8/8/8/8/8/2K5 w - - 0 1"};
  tournament::TournamentConfig config = play_test::scripted_pair(2);
  config.book = book_of(fmt::format("{}\n{}\n{}\n", fens[0], fens[1], fens[2]));
  config.opening_start = 3;
  // Only White moves before each game ends. Two answers per engine cover whichever engine is White
  // in each game.
  play_test::ScriptedStarter engines;
  // No piece on a1: each game ends at once with the illegal move.
  for (const char* name : {"W", "B"})
    for (int i = 0; i < 2; ++i) engines[name]->answers.push_back(play("a1a2"));
  const WorkerRun run = run_worker(config, engines);
  ASSERT_EQ(run.all<WorkerMessage::GameFinished>().size(), 2u);
  // The first recorded position is the start position taken from the book.
  EXPECT_EQ(chess::fen_text(run.game(0).game.positions.front()), fens[2]);
  EXPECT_EQ(chess::fen_text(run.game(1).game.positions.front()), fens[0]);
}

TEST(Worker, RecordsEachPlyWithItsSearchAndTheBookMoves) {
  tournament::TournamentConfig config = play_test::scripted_pair();
  // Three book plies, after which Black's engine plays the mating Qh4#.
  config.book = book_of("1. f3 e5 2. g4 *", book::BookFormat::Pgn);
  config.move_events = true;
  play_test::ScriptedStarter engines;
  // cp() adds one exact info with depth 7, nodes 1234 and a score of 31000 centipawns.
  play_test::Answer mate = cp("Qh4#", 31000);
  mate.after_ms = 37;
  // After this line infos holds the exact score followed by a lower-bound mate in 1. The record
  // keeps the exact centipawn score, following keep_best_info.
  mate.infos.insert(mate.infos.begin(), mate.infos.front());  // an exact score, then a later bound
  mate.infos.back().bound = engine::ScoreBound::Lower;
  mate.infos.back().score = engine::Score{engine::Score::Mate, 1};
  engines["B"]->answers.push_back(mate);
  const WorkerRun run = run_worker(config, engines);
  const tournament::FinishedGame& f = run.game();
  EXPECT_EQ(f.reason, "Black mates");
  ASSERT_EQ(f.plies.size(), 4u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_TRUE(f.plies[i].book);
    // Book plies take no time and carry no score.
    EXPECT_EQ(f.plies[i].elapsed_ms, 0u);
    EXPECT_FALSE(f.plies[i].score);
  }
  const tournament::PlyRecord& last = f.plies[3];
  EXPECT_FALSE(last.book);
  // 37 is the after_ms stamp measured from the search start.
  EXPECT_EQ(last.elapsed_ms, 37u);
  EXPECT_EQ(last.score, (engine::Score{engine::Score::Cp, 31000}));
  EXPECT_EQ(last.depth, 7u);
  EXPECT_EQ(last.nodes, 1234u);
  // The opening is reported with the game; only the engine's move comes as a move event.
  const auto started = run.all<WorkerMessage::GameStarted>();
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0]->opening_moves.size(), 3u);
  EXPECT_EQ(started[0]->game.number, 1u);
  const auto moves = run.all<WorkerMessage::MoveMade>();
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(moves[0]->number, 1u);
  EXPECT_EQ(moves[0]->move, f.game.moves.back());

  // A second run with the same starter. Black's first answer was consumed, so it is queued again.
  config.move_events = false;
  engines["B"]->answers.push_back(mate);
  EXPECT_TRUE(run_worker(config, engines).all<WorkerMessage::MoveMade>().empty());
}

TEST(Worker, KeepsEnginesBetweenGamesAndRestartsOnlyFailedOnes) {
  // Three rounds of one game each, with recover on so a failed engine is started again.
  tournament::TournamentConfig config = play_test::scripted_pair(3, 1);
  config.recover = true;
  play_test::ScriptedStarter engines;
  // Game 1: W (White) crashes. Game 2: B (White) resigns. Game 3: W (White) plays illegally.
  engines["W"]->answers = {crash(), play("e2e5")};
  engines["B"]->answers = {resign()};
  const WorkerRun run = run_worker(config, engines);
  ASSERT_EQ(run.all<WorkerMessage::GameFinished>().size(), 3u);
  EXPECT_EQ(run.game(0).reason, "White disconnects");
  EXPECT_EQ(run.game(1).reason, "White resigns");
  EXPECT_EQ(run.game(2).reason, "White makes an illegal move: e2e5");
  // Only the crash counts as a failure: W is started twice and B, whose resignation is not a
  // failure, once. Each start reports its texts, giving 2 + 1 = 3.
  EXPECT_EQ(engines["W"]->starts, 2);
  EXPECT_EQ(engines["B"]->starts, 1);
  EXPECT_EQ(run.all<WorkerMessage::EngineTexts>().size(), 3u);
}

TEST(Worker, InterruptedGameKillsTheThinkingEngineAndTakesNoFurtherGame) {
  // Five rounds are available, but the stop must leave only the first game finished.
  tournament::TournamentConfig config = play_test::scripted_pair(5, 1);
  play_test::ScriptedStarter engines;
  std::atomic<bool> stop = false;
  // Timed from the stop, not from the engines' start; the stalled search would wait out a minute.
  std::chrono::steady_clock::time_point stopped;
  Answer a = stall();
  // Sets the stop while White's search stalls under a one-minute clock. Finishing within 10 s
  // shows the worker ends the search instead of sleeping to the deadline.
  a.on_search = [&stop, &stopped] {
    stopped = std::chrono::steady_clock::now();
    stop = true;
  };
  engines["W"]->answers = {a};
  const WorkerRun run = run_worker(config, engines, [&stop] { return stop.load(); });
  EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(10));
  ASSERT_EQ(run.all<WorkerMessage::GameFinished>().size(), 1u);
  EXPECT_EQ(run.game().reason, "Game interrupted");
  EXPECT_EQ(run.game().result, GameResult::Unknown);
  // White was thinking when stopped, so it is marked failed; Black was not.
  EXPECT_TRUE(run.game().white_failed);
  EXPECT_FALSE(run.game().black_failed);
}

TEST(Worker, EngineThatCannotStartStopsTheRun) {
  tournament::TournamentConfig config = play_test::scripted_pair(2, 1);
  play_test::ScriptedStarter engines;
  // Two rounds are scheduled, yet one failed start stops the run with no game and no retry.
  engines["B"]->fail_start = true;
  const WorkerRun run = run_worker(config, engines);
  EXPECT_TRUE(run.stop_flag);
  EXPECT_TRUE(run.all<WorkerMessage::GameStarted>().empty());
  const auto errors = run.all<WorkerMessage::Error>();
  ASSERT_EQ(errors.size(), 1u);
  // The worker's prefix is followed by the starter's own "B: not here" text.
  EXPECT_EQ(errors[0]->text, "engine B: could not start the engine: B: not here");
  EXPECT_EQ(engines["B"]->starts, 1);
}

TEST(Worker, EachWorkerPinsItsEnginesToItsOwnSliceOfProcessors) {
  tournament::TournamentConfig config = play_test::scripted_pair();
  config.engines[1].options = {{"Threads", "2"}};
  // Worker 0 takes the first two entries; the second cannot be used.
  config.cpus = {0, 64, 1, 2};
  play_test::ScriptedStarter engines;
  const WorkerRun run = run_worker(config, engines);
  EXPECT_TRUE(run.stop_flag);
  const auto errors = run.all<WorkerMessage::Error>();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0]->text, "engine W: cpu 64 cannot be used: only the first 64 are supported");
  EXPECT_TRUE(run.all<WorkerMessage::EngineTexts>().empty());
}

TEST(Worker, UnreadableOpeningStopsTheRunBeforeAnyEngineStarts) {
  tournament::TournamentConfig config = play_test::scripted_pair();
  config.book = book_of("not a position\n");
  play_test::ScriptedStarter engines;
  const WorkerRun run = run_worker(config, engines);
  EXPECT_TRUE(run.stop_flag);
  const auto errors = run.all<WorkerMessage::Error>();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_TRUE(errors[0]->text.starts_with("opening book: line 1: ")) << errors[0]->text;
  EXPECT_EQ(engines["W"]->starts, 0);
}

TEST(Worker, FailedNewGameIsADisconnectOfThatSide) {
  tournament::TournamentConfig config = play_test::scripted_pair();
  play_test::ScriptedStarter engines;
  // new_game fails with a readyok timeout, which the worker records as Black abandoning.
  engines["B"]->fail_new_game = true;
  const WorkerRun run = run_worker(config, engines);
  EXPECT_EQ(run.game().reason, "Black disconnects");
  EXPECT_EQ(run.game().termination, Termination::Abandoned);
  EXPECT_TRUE(run.game().black_failed);
  EXPECT_FALSE(run.game().white_failed);
}

TEST(Worker, SetsOptionsReportsTheirTextsAndPonders) {
  tournament::TournamentConfig config = play_test::scripted_pair();
  // The options must reach set_option in this order. The lower-case "threads" entry is what yields
  // the "2t" text.
  config.engines[0].options = {{"threads", "2"}, {"Style", "solid"}};
  config.engines[0].ponder = true;
  play_test::ScriptedStarter engines;
  engines["W"]->values = {{"Hash", "16"}};
  Answer move = play("e2e4");
  move.ponder = "e7e5";
  // After e2e4 e7e5, W's e2e5 is illegal, so the game ends after three plies with one ponder.
  engines["W"]->answers = {move, play("e2e5")};
  engines["B"]->answers = {play("e7e5")};
  const WorkerRun run = run_worker(config, engines);
  EXPECT_EQ(engines["W"]->options_set, config.engines[0].options);
  EXPECT_EQ(engines["W"]->ponders, 1);
  const auto texts = run.all<WorkerMessage::EngineTexts>();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0]->engine, 0u);
  EXPECT_EQ(texts[0]->threads, "2t");
  // The hash text comes from the engine's reported Hash value. B has neither options nor values,
  // so both its texts are "NULL".
  EXPECT_EQ(texts[0]->hash, "16MB");
  EXPECT_EQ(texts[1]->threads, "NULL");
  EXPECT_EQ(texts[1]->hash, "NULL");
}

TEST(KeepBestInfo, KeepsTheNewestScoredReportButNeverABoundOverAnExactOne) {
  const auto info = [](std::optional<int32_t> cp, engine::ScoreBound bound) {
    engine::SearchInfo i;
    if (cp) i.score = engine::Score{engine::Score::Cp, *cp};
    i.bound = bound;
    return i;
  };
  using B = engine::ScoreBound;
  std::optional<engine::SearchInfo> slot;
  // A report without a score is never kept.
  play::keep_best_info(slot, info(std::nullopt, B::Exact));
  EXPECT_FALSE(slot);
  // A bound is kept while no exact score is held, and a newer bound replaces it.
  play::keep_best_info(slot, info(10, B::Lower));
  EXPECT_EQ(slot->score->value, 10);
  play::keep_best_info(slot, info(20, B::Upper));
  EXPECT_EQ(slot->score->value, 20);
  // Once 30 is held exact, neither the lower bound 40 nor the unscored report replaces it.
  play::keep_best_info(slot, info(30, B::Exact));
  play::keep_best_info(slot, info(40, B::Lower));
  play::keep_best_info(slot, info(std::nullopt, B::Exact));
  EXPECT_EQ(slot->score->value, 30);
  // A newer exact score does replace it.
  play::keep_best_info(slot, info(50, B::Exact));
  EXPECT_EQ(slot->score->value, 50);
}

TEST(GameOutcome, TheOtherSideWins) {
  // The reason gets the failing side's colour name in front, and the other side is given the win.
  const auto white = play::game_outcome(chess::Color::White, Termination::Abandoned, "disconnects");
  EXPECT_EQ(white.result, GameResult::BlackWins);
  EXPECT_EQ(white.reason, "White disconnects");
  const auto black = play::game_outcome(chess::Color::Black, Termination::TimeForfeit, "loses on time (3ms overrun)");
  EXPECT_EQ(black.result, GameResult::WhiteWins);
  EXPECT_EQ(black.termination, Termination::TimeForfeit);
  EXPECT_EQ(black.reason, "Black loses on time (3ms overrun)");
}

}  // namespace
