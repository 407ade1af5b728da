// UCI engines through the Engine interface, against the scripted fake engine.
#include <gtest/gtest.h>

#include "engine/uci.h"
#include "helpers.h"

namespace {

using namespace std::chrono_literals;
using engine::EngineError;
using engine::GoLimits;
using testing_engine::fake;
using testing_engine::game_of;
using testing_engine::in;
using testing_engine::Transcript;
using testing_engine::UCI_BASICS;

std::unique_ptr<engine::Engine> start(const std::string& script, const Transcript* t = nullptr) {
  auto e = engine::start_engine(fake(script, t), engine::Protocol::Uci, 5);
  EXPECT_TRUE(e.has_value()) << (e ? "" : error_text(e.error()));
  return e ? std::move(*e) : nullptr;
}

const auto NO_INFO = [](engine::SearchInfo) {};

TEST(UciHandshake, NameAndOptions) {
  auto e = start(
      "uci => say id name First ; say id author Someone ; say option name Hash type spin default 16 min 1 max 1024 ; "
      "say option name Tag type tag ; say option name Ponder type check default true ; "
      "say option name Hash type spin default 32 min 1 max 64 ; say id name  Fake Engine 1.0  ; "
      "say id name ; say uciok ; say readyok");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->name(), "Fake Engine 1.0");
  auto options = e->options();
  ASSERT_EQ(options.size(), 3u);
  EXPECT_EQ(options[0].name, "Hash");
  EXPECT_EQ(options[1].name, "Ponder");
  EXPECT_EQ(options[2].kind, (engine::EngineOptionKind{engine::EngineOptionKind::Spin{32, 1, 64}}));
  // The first declaration under ASCII case folding; the declared default, not a set value.
  EXPECT_EQ(e->option_value("hash"), "16");
  EXPECT_EQ(e->option_value("PONDER"), "true");
  EXPECT_EQ(e->option_value("Threads"), std::nullopt);
  ASSERT_TRUE(e->set_option("Hash", "64"));
  EXPECT_EQ(e->option_value("Hash"), "16");
  // A line the engine sent after "uciok" waits in the channel for later operations.
  EXPECT_TRUE(e->sync(5000ms));
}

TEST(UciHandshake, BareUciok) {
  auto e = start("uci => say uciok");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->name(), "");
  EXPECT_TRUE(e->options().empty());
}

TEST(UciHandshake, FailuresKillTheChild) {
  // Silent: the deadline passes whatever else arrives.
  auto start_time = std::chrono::steady_clock::now();
  auto silent = engine::start_engine(fake("uci => say id name Mute ; say uciok please"), engine::Protocol::Uci, 1);
  ASSERT_FALSE(silent);
  EXPECT_EQ(error_text(silent.error()), "the engine did not send 'uciok' in time");
  EXPECT_GE(std::chrono::steady_clock::now() - start_time, 1s);
  // Crashes before "uciok".
  auto crash = engine::start_engine(fake("uci => say id name Crash ; crash"), engine::Protocol::Uci, 5);
  ASSERT_FALSE(crash);
  EXPECT_EQ(crash.error(), EngineError::exited());
  // Closes its output but stays alive: the closed channel ends the wait at once.
  auto closed = engine::start_engine(fake("uci => close ; hang"), engine::Protocol::Uci, 5);
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error(), EngineError::exited());
}

TEST(UciHandshake, StalledEngineIsKilledAfterTheTimeout) {
  Transcript t;
  auto e = engine::start_engine(fake("start => pid\nuci => hang", &t), engine::Protocol::Uci, 1);
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error(), EngineError::timeout("uciok"));
  EXPECT_EQ(t.text(), "uci\n");
}

TEST(UciEngine, GameWithInfoAndPonderTranscript) {
  Transcript t;
  auto e = start("uci => say option name ponder type check default false ; say uciok\n"
                     "isready => say readyok\n"
                     "once go wtime* => say info depth 1 score cp 20 pv e7e5 ; say info string thinking bestmove soon ; "
                     "say Bestmove e7e6 ; say bestmove e7e5 ponder g1f3\n"
                     "go ponder* => say info depth 1\n"
                     "ponderhit => say info depth 9 score mate 3 ; say bestmove b8c6 ponder f1b5\n"
                     "stop => say bestmove d7d6\n"
                     "go* => say bestmove a7a6",
                 &t);
  ASSERT_TRUE(e);
  ASSERT_TRUE(e->set_option("Threads", "2"));
  ASSERT_TRUE(e->sync(5000ms));
  engine::EngineTimeControl tc;
  ASSERT_TRUE(e->new_game(tc, true, 5000ms));

  auto game = game_of({"e4"});
  GoLimits limits;
  limits.wtime = 60000, limits.btime = 58000, limits.winc = 1000, limits.binc = 1000;
  // The answer may be stamped before start_search reads the clock after its write, so the
  // stamp is only bounded by the moment before the command went out.
  const auto before = std::chrono::steady_clock::now();
  auto started = e->start_search(game, limits);
  ASSERT_TRUE(started);
  std::vector<engine::SearchInfo> infos;
  auto best = e->wait_for_move(in(5000), [&](engine::SearchInfo i) { infos.push_back(std::move(i)); });
  ASSERT_TRUE(best);
  EXPECT_EQ(best->text, "e7e5");
  EXPECT_EQ(best->ponder, "g1f3");
  EXPECT_GE(best->time, before);
  ASSERT_EQ(infos.size(), 2u);
  EXPECT_EQ(infos[0].score, (engine::Score{engine::Score::Cp, 20}));
  EXPECT_EQ(infos[1].string, "thinking bestmove soon");

  // Ponder on the expected reply, then the opponent plays it: only "ponderhit" is written.
  game = game_of({"e4", "e5"});
  ASSERT_TRUE(e->start_pondering(game, "g1f3", limits));
  game = game_of({"e4", "e5", "Nf3"});
  ASSERT_TRUE(e->start_search(game, limits));
  best = e->wait_for_move(in(5000), NO_INFO);
  ASSERT_TRUE(best);
  EXPECT_EQ(best->text, "b8c6");

  // A miss: the ponder search is stopped and the real position searched.
  game = game_of({"e4", "e5", "Nf3", "Nc6"});
  ASSERT_TRUE(e->start_pondering(game, "f1b5", GoLimits{}));
  game = game_of({"e4", "e5", "Nf3", "Nc6", "Bc4"});
  GoLimits movetime;
  movetime.movetime = 100;
  ASSERT_TRUE(e->start_search(game, movetime));
  best = e->wait_for_move(in(5000), NO_INFO);
  ASSERT_TRUE(best);
  EXPECT_EQ(best->text, "a7a6");
  EXPECT_TRUE(engine::quit(std::move(e), 5000ms));

  EXPECT_EQ(t.wait_for("quit\n"),
            "uci\n"
            "setoption name Threads value 2\n"
            "isready\n"
            "setoption name Ponder value true\n"
            "ucinewgame\n"
            "isready\n"
            "position startpos moves e2e4\n"
            "go wtime 60000 btime 58000 winc 1000 binc 1000\n"
            "position startpos moves e2e4 e7e5 g1f3\n"
            "go ponder wtime 60000 btime 58000 winc 1000 binc 1000\n"
            "ponderhit\n"
            "position startpos moves e2e4 e7e5 g1f3 b8c6 f1b5\n"
            "go ponder\n"
            "stop\n"
            "position startpos moves e2e4 e7e5 g1f3 b8c6 f1c4\n"
            "go movetime 100\n"
            "quit\n");
}

TEST(UciEngine, PonderIsOnlyForEnginesThatDeclareIt) {
  Transcript t;
  auto e = start(std::string(UCI_BASICS) + "go* => say bestmove e7e5", &t);
  ASSERT_TRUE(e);
  ASSERT_TRUE(e->new_game({}, true, 5000ms));
  // Without a Ponder option nothing is written; nor for an illegal ponder move.
  ASSERT_TRUE(e->start_pondering(game_of({"e4", "e5"}), "g1f3", GoLimits{}));
  ASSERT_TRUE(e->sync(5000ms));
  EXPECT_EQ(t.wait_for("isready\n"), "uci\nucinewgame\nisready\nisready\n");
}

TEST(UciEngine, StopOnlyWhenASearchIsOutstanding) {
  Transcript t;
  auto e = start(std::string(UCI_BASICS) + "go* => say info depth 1\nstop => say bestmove e2e4", &t);
  ASSERT_TRUE(e);
  // Nothing to stop: success at once, nothing written.
  auto before = std::chrono::steady_clock::now();
  EXPECT_TRUE(e->stop());
  EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
  GoLimits infinite;
  infinite.infinite = true;
  ASSERT_TRUE(e->start_search(game_of({}), infinite));
  // A timeout leaves the search running; stop then consumes its answer.
  EXPECT_EQ(e->wait_for_move(in(50), NO_INFO).error(), EngineError::timeout("bestmove"));
  EXPECT_TRUE(e->stop());
  EXPECT_TRUE(e->stop());
  ASSERT_TRUE(e->sync(5000ms));
  EXPECT_EQ(t.wait_for("isready\n"), "uci\nposition startpos\ngo infinite\nstop\nisready\n");
}

TEST(UciEngine, MisbehavingEnginesGiveErrors) {
  // Stalls on "stop": the wait for "bestmove" ends after 5 s.
  {
    auto e = start(std::string(UCI_BASICS) + "stop => sleep 1");
    ASSERT_TRUE(e);
    ASSERT_TRUE(e->start_search(game_of({}), GoLimits{}));
    auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(e->stop().error(), EngineError::timeout("bestmove"));
    EXPECT_GE(std::chrono::steady_clock::now() - before, 5s);
  }
  // Crashes in the middle of a search, after sending garbage.
  {
    auto e = start(std::string(UCI_BASICS) + "go* => raw \\xFF\\xFE\\r\\n ; say info depth x ; say bestmove\\x00 ; crash");
    ASSERT_TRUE(e);
    ASSERT_TRUE(e->start_search(game_of({}), GoLimits{}));
    int infos = 0;
    auto best = e->wait_for_move(in(5000), [&](engine::SearchInfo) { ++infos; });
    // "bestmove" followed by a NUL byte is not the word "bestmove"
    EXPECT_EQ(best.error(), EngineError::exited());
    EXPECT_EQ(infos, 1);
    EXPECT_TRUE(testing_engine::stops_running(*e));
    EXPECT_EQ(e->sync(5000ms).error().kind, EngineError::Write);
  }
  // Answers "readyok" only in other spellings.
  {
    auto e = start("uci => say uciok\nisready => say readyok now ; say READYOK");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->sync(300ms).error(), EngineError::timeout("readyok"));
  }
  // "bestmove" alone, and a ponder word without its move.
  {
    auto e = start(std::string(UCI_BASICS) + "once go* => say bestmove\ngo* => say bestmove e2e4 ponder");
    ASSERT_TRUE(e);
    ASSERT_TRUE(e->start_search(game_of({}), GoLimits{}));
    auto best = e->wait_for_move(in(5000), NO_INFO);
    ASSERT_TRUE(best);
    EXPECT_EQ(best->text, "0000");
    EXPECT_EQ(best->ponder, std::nullopt);
    ASSERT_TRUE(e->start_search(game_of({}), GoLimits{}));
    best = e->wait_for_move(in(5000), NO_INFO);
    EXPECT_EQ(best->text, "e2e4");
    EXPECT_EQ(best->ponder, std::nullopt);
  }
}

TEST(UciEngine, OptionValuesCannotInjectCommands) {
  Transcript t;
  auto e = start(std::string(UCI_BASICS), &t);
  ASSERT_TRUE(e);
  auto refused = e->set_option("Book", "x\nquit");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, EngineError::Write);
  EXPECT_FALSE(e->set_option("Book\r", "x"));
  ASSERT_TRUE(e->sync(5000ms));
  EXPECT_EQ(t.wait_for("isready\n"), "uci\nisready\n");
  EXPECT_TRUE(e->is_running());
}

TEST(EngineQuit, PoliteRudeAndAlreadyGone) {
  {
    auto e = start(std::string(UCI_BASICS));
    ASSERT_TRUE(e);
    EXPECT_TRUE(engine::quit(std::move(e), 2000ms));
  }
  {
    auto e = start(std::string(UCI_BASICS) + "quit => hang");
    ASSERT_TRUE(e);
    auto before = std::chrono::steady_clock::now();
    EXPECT_FALSE(engine::quit(std::move(e), 200ms));
    EXPECT_GE(std::chrono::steady_clock::now() - before, 200ms);
  }
  {
    auto e = start("isready => exit 0\n" + std::string(UCI_BASICS));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->sync(5000ms).error(), EngineError::exited());
    EXPECT_TRUE(testing_engine::stops_running(*e));
    auto before = std::chrono::steady_clock::now();
    EXPECT_TRUE(engine::quit(std::move(e), 2000ms));
    EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
  }
}

}  // namespace
