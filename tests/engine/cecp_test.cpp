// CECP engines through the Engine interface, against the scripted fake engine.
#include <gtest/gtest.h>

#include "engine/cecp.h"
#include "helpers.h"

namespace {

using namespace std::chrono_literals;
using engine::EngineError;
using engine::GoLimits;
using testing_engine::fake;
using testing_engine::game_of;
using testing_engine::in;
using testing_engine::Transcript;

// Discards search information, for tests that only need the move.
const auto NO_INFO = [](engine::SearchInfo) {};

// Handshake lines for the fake engine. It offers ping, setboard, usermove and coordinate moves,
// ends the feature list with done=1, and answers each ping line with a matching pong.
constexpr const char* FEATURES =
    "protover 2 => say feature ping=1 setboard=1 san=0 usermove=1 done=1\n"
    "ping* => say pong$*\n";

// Starts the fake engine over CECP and records the error text as a failure if start-up fails. The
// caller then gets null and stops at its ASSERT.
std::unique_ptr<engine::Engine> start(const std::string& script, const Transcript* t = nullptr) {
  auto e = engine::start_engine(fake(script, t), engine::Protocol::Cecp, 10);
  EXPECT_TRUE(e.has_value()) << (e ? "" : error_text(e.error()));
  return e ? std::move(*e) : nullptr;
}

TEST(CecpHandshake, EveryFeatureIsAcceptedAndDoneEndsThePhase) {
  Transcript t;
  auto before = std::chrono::steady_clock::now();
  // With done=1 the handshake ends as soon as the features arrive.
  auto e = start(FEATURES, &t);
  ASSERT_TRUE(e);
  // Well before the 10 s a feature without "done=1" would wait, however slowly the engine starts.
  EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
  // No myname feature was given, so the name stays empty, and no options are listed.
  EXPECT_EQ(e->name(), "");
  EXPECT_TRUE(e->options().empty());
  EXPECT_EQ(e->option_value("Hash"), std::nullopt);
  // ping=1 was accepted, so sync sends ping 1 and waits for its pong.
  ASSERT_TRUE(e->sync(5000ms));
  // Every offered feature is answered with an accepted line, in the order offered.
  EXPECT_EQ(t.wait_for("ping 1\n"),
            "xboard\nprotover 2\naccepted ping\naccepted setboard\naccepted san\naccepted usermove\naccepted done\n"
            "ping 1\n");
}

TEST(CecpHandshake, DoneZeroWaitsForTheLongDeadline) {
  Transcript t;
  auto before = std::chrono::steady_clock::now();
  auto e = start(
      "protover 2 => say feature done=0 myname=\"Fake  Chess 2\" ; sleep 2500 ; say feature memory=1 done=1", &t);
  ASSERT_TRUE(e);
  // done=0 keeps the handshake open through the sleep until done=1 arrives.
  EXPECT_GE(std::chrono::steady_clock::now() - before, 2500ms);
  // The name keeps the inner double space written between the quotes.
  EXPECT_EQ(e->name(), "Fake  Chess 2");
  // Without ping, sync writes nothing and succeeds.
  ASSERT_TRUE(e->sync(5000ms));
  // With memory=1 accepted, the Hash option, matched here regardless of case, goes out as memory
  // 128. Other options go out as option lines.
  ASSERT_TRUE(e->set_option("HASH", "128"));
  ASSERT_TRUE(e->set_option("Threads", "4"));
  EXPECT_EQ(t.wait_for("option Threads=4\n"),
            "xboard\nprotover 2\naccepted done\naccepted myname\naccepted memory\naccepted done\nmemory 128\n"
            "option Threads=4\n");
}

TEST(CecpHandshake, SilentEngineIsAskedOnceMoreThenAcceptedAndExitsFail) {
  Transcript t;
  auto before = std::chrono::steady_clock::now();
  auto e = start("protover 2 => say Hello, I am not chatty ; say no features here", &t);
  ASSERT_TRUE(e);
  auto took = std::chrono::steady_clock::now() - before;
  // 2 s, then 1 s after the second "protover 2"; never the 10 s of the long deadline.
  EXPECT_GE(took, 3s);
  EXPECT_LT(took, 8s);
  // An engine accepted without features has no name, and the transcript holds no accepted lines.
  EXPECT_EQ(e->name(), "");
  EXPECT_EQ(t.wait_for("protover 2\nprotover 2\n"), "xboard\nprotover 2\nprotover 2\n");
  // An engine that exits after offering ping but before done fails the start with the exited
  // error.
  auto gone = engine::start_engine(fake("protover 2 => say feature ping=1 ; sleep 200 ; exit 1"), engine::Protocol::Cecp, 10);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), EngineError::exited());
}

// GNU Chess loses a "protover 2" read together with "xboard", and prints its prompt without a
// line end before the first feature.
TEST(CecpHandshake, AnEngineThatLostProtoverIsAskedAgain) {
  Transcript t;
  // The first protover 2 gets no reply. The second gets a prompt without a line end, done=0, and
  // after a pause the name and done=1.
  auto e = start("once protover 2 => sleep 1\n"
                 "protover 2 => raw White (1) :\\x20 ; say feature done=0 ; sleep 1500 ; say feature myname=\"GNU Chess\" done=1\n",
                 &t);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->name(), "GNU Chess");
  // protover 2 appears twice, and features are accepted only after the second.
  EXPECT_EQ(t.wait_for("accepted myname\naccepted done\n"),
            "xboard\nprotover 2\nprotover 2\naccepted done\naccepted myname\naccepted done\n");
}

TEST(CecpEngine, FullSetUpThenTheShortPath) {
  Transcript t;
  auto e = start(std::string(FEATURES) +
                     "once go => say 1. e2e4 ; say 3 25 12 4500 e7e5 g1f3 ; say move e7e5\n"
                     "once usermove g1f3 => say 2. g1f3 ; say 2. ... Nc6\n"
                     "once usermove f1b5 => say move a7a6\n"
                     "once go => say move h7h6\n",
                 &t);
  ASSERT_TRUE(e);
  engine::EngineTimeControl tc;
  // A base of 150000 ms becomes 2:30 and an increment of 1500 ms becomes 1.5 in the level command
  // below, and depth 12 becomes sd 12.
  tc.base_ms = 150000, tc.increment_ms = 1500, tc.depth = 12;
  // false gives easy in the new-game lines and true gives hard, as the SAN test shows.
  ASSERT_TRUE(e->new_game(tc, false, 5000ms));

  GoLimits clocks;
  // Clocks go out in centiseconds: 59999 ms as time 5999 for the engine's side, Black, and 61234
  // ms as otim 6123.
  clocks.wtime = 61234, clocks.btime = 59999;
  ASSERT_TRUE(e->start_search(game_of({"e4"}), clocks));
  std::vector<engine::SearchInfo> infos;
  // The 1. e2e4 echo is not counted as search information. The post line gives depth 3, its time
  // field of 12 read as 120 ms, and the two-move principal variation.
  auto best = e->wait_for_move(in(5000), [&](engine::SearchInfo i) { infos.push_back(std::move(i)); });
  ASSERT_TRUE(best);
  EXPECT_EQ(best->text, "e7e5");
  EXPECT_EQ(best->ponder, std::nullopt);
  ASSERT_EQ(infos.size(), 1u);
  EXPECT_EQ(infos[0].depth, 3u);
  EXPECT_EQ(infos[0].time, 120u);
  EXPECT_EQ(infos[0].pv, (std::vector<std::string>{"e7e5", "g1f3"}));

  // The engine's answer joined the known game: only the clocks and the move go out.
  ASSERT_TRUE(e->start_search(game_of({"e4", "e5", "Nf3"}), clocks));
  best = e->wait_for_move(in(5000), NO_INFO);
  ASSERT_TRUE(best);
  EXPECT_EQ(best->text, "Nc6");  // read as SAN against the known game

  GoLimits black_only;
  black_only.btime = 30000;
  // With only Black's clock set, just the time line goes out, 30000 ms as 3000, with no otim.
  ASSERT_TRUE(e->start_search(game_of({"e4", "e5", "Nf3", "Nc6", "Bb5"}), black_only));
  best = e->wait_for_move(in(5000), NO_INFO);
  ASSERT_TRUE(best);
  EXPECT_EQ(best->text, "a7a6");

  // Another game than the known one plus a move: a full set-up from a FEN.
  auto other = game_of({}, "4k3/8/8/8/8/8/4P3/4K3 b - - 0 1");
  // An empty GoLimits sends no clock lines.
  ASSERT_TRUE(e->start_search(other, GoLimits{}));
  best = e->wait_for_move(in(5000), NO_INFO);
  ASSERT_TRUE(best);
  // h7h6 is not legal there: returned as it is, and the known game is dropped.
  EXPECT_EQ(best->text, "h7h6");
  ASSERT_TRUE(e->sync(5000ms));

  // The first search sets the game up in full after new and force. The next two searches send only
  // the clocks and the new white move. The unrelated game is set up again with setboard.
  EXPECT_EQ(t.wait_for("ping 2\n"),
            "xboard\nprotover 2\naccepted ping\naccepted setboard\naccepted san\naccepted usermove\naccepted done\n"
            "new\nforce\npost\neasy\nping 1\n"
            "new\nforce\nlevel 0 2:30 1.5\nsd 12\nusermove e2e4\ntime 5999\notim 6123\ngo\n"
            "time 5999\notim 6123\nusermove g1f3\n"
            "time 3000\nusermove f1b5\n"
            "new\nforce\nlevel 0 2:30 1.5\nsd 12\nsetboard 4k3/8/8/8/8/8/4P3/4K3 b - - 0 1\ngo\n"
            "ping 2\n");
}

TEST(CecpEngine, SanEnginesGetSanAndPlainMoves) {
  Transcript t;
  auto e = start("protover 2 => say feature san=1 time=0 ping=1 done=1\nping* => say pong$*\n"
                 "once go => say move Nf6\nNc3 => say move d5\n",
                 &t);
  ASSERT_TRUE(e);
  // An empty time control sends no level or sd lines, and true gives hard instead of easy.
  ASSERT_TRUE(e->new_game({}, true, 5000ms));
  GoLimits clocks;
  clocks.wtime = 1000, clocks.btime = 1000;
  ASSERT_TRUE(e->start_search(game_of({"e4"}), clocks));
  // With san=1 the answer is returned as the SAN the engine wrote.
  ASSERT_EQ(e->wait_for_move(in(5000), NO_INFO)->text, "Nf6");
  ASSERT_TRUE(e->start_search(game_of({"e4", "Nf6", "Nc3"}), clocks));
  // Nc3 goes out as plain SAN, with neither usermove nor go, and the engine answers d5.
  ASSERT_EQ(e->wait_for_move(in(5000), NO_INFO)->text, "d5");
  ASSERT_TRUE(e->sync(5000ms));
  // time=0: no clock lines.
  EXPECT_EQ(t.wait_for("ping 2\n"),
            "xboard\nprotover 2\naccepted san\naccepted time\naccepted ping\naccepted done\n"
            "new\nforce\npost\nhard\nping 1\nnew\nforce\ne4\ngo\nNc3\nping 2\n");
}

TEST(CecpEngine, StopResignAndRestartAfterStop) {
  Transcript t;
  auto e = start(std::string(FEATURES) +
                     "once go => say 1 5 1 10 e7e5\n"
                     "once ? => say move e7e5\n"
                     "once go => say tellics whisper hello ; say resign\n"
                     "once go => say 0-1 {White resigns} ; say 1-0 {Black resign}\n",
                 &t);
  ASSERT_TRUE(e);
  ASSERT_TRUE(e->new_game({}, false, 5000ms));
  // Idle: nothing to give up, so no "?"; the engine is still put in force mode.
  EXPECT_TRUE(e->stop());
  ASSERT_TRUE(e->start_search(game_of({"e4"}), GoLimits{}));
  // The engine answers this go only with a post line, so after 100 ms the wait for a move times
  // out.
  EXPECT_EQ(e->wait_for_move(in(100), NO_INFO).error(), EngineError::timeout("move"));
  // Stopping now sends ?, then force once the engine's move e7e5 has arrived.
  EXPECT_TRUE(e->stop());
  // After a stop the same game plus one move is set up in full again.
  ASSERT_TRUE(e->start_search(game_of({"e4", "e5", "Nf3"}), GoLimits{}));
  // The whisper line is ignored, and resign ends the search with the resigned error.
  EXPECT_EQ(e->wait_for_move(in(5000), NO_INFO).error(), EngineError::resigned());
  ASSERT_TRUE(e->start_search(game_of({"e4", "e5", "Nf3"}), GoLimits{}));
  // Here the resignation comes as a result line rather than the resign command.
  EXPECT_EQ(e->wait_for_move(in(5000), NO_INFO).error(), EngineError::resigned());
  ASSERT_TRUE(e->sync(5000ms));
  EXPECT_EQ(t.wait_for("ping 2\n"),
            "xboard\nprotover 2\naccepted ping\naccepted setboard\naccepted san\naccepted usermove\naccepted done\n"
            "new\nforce\npost\neasy\nping 1\n"
            "force\n"
            "new\nforce\nusermove e2e4\ngo\n?\nforce\n"
            "new\nforce\nusermove e2e4\nusermove e7e5\nusermove g1f3\ngo\n"
            "new\nforce\nusermove e2e4\nusermove e7e5\nusermove g1f3\ngo\n"
            "ping 2\n");
}

TEST(CecpEngine, SilentStopAndStrictPong) {
  Transcript t;
  auto e = start("protover 2 => say feature ping=1 done=1\nping 1 => say pong 01 ; say pong 1x\n", &t);
  ASSERT_TRUE(e);
  // Neither pong 01 nor pong 1x matches ping 1 exactly, so sync times out after 300 ms.
  EXPECT_EQ(e->sync(300ms).error(), EngineError::timeout("pong"));
  // Without new_game no level or sd is sent, only new, force and go.
  ASSERT_TRUE(e->start_search(game_of({}), GoLimits{}));
  auto before = std::chrono::steady_clock::now();
  // The engine never answers ?, so stop waits at least 5 s for the move before timing out.
  EXPECT_EQ(e->stop().error(), EngineError::timeout("move"));
  EXPECT_GE(std::chrono::steady_clock::now() - before, 5s);
  // quit still succeeds and writes quit.
  EXPECT_TRUE(engine::quit(std::move(e), 2000ms));
  // "force" is written even though the move never came.
  EXPECT_EQ(t.wait_for("quit\n"),
            "xboard\nprotover 2\naccepted ping\naccepted done\nping 1\nnew\nforce\ngo\n?\nforce\nquit\n");
}

TEST(CecpEngine, CrashWhileThinking) {
  auto e = start(std::string(FEATURES) + "go => say 1 5 1 10 e7e5 ; crash");
  ASSERT_TRUE(e);
  ASSERT_TRUE(e->start_search(game_of({"e4"}), GoLimits{}));
  int infos = 0;
  // The post line written before the crash still reaches the callback, and the crash then ends the
  // wait with the exited error.
  EXPECT_EQ(e->wait_for_move(in(5000), [&](engine::SearchInfo) { ++infos; }).error(), EngineError::exited());
  EXPECT_EQ(infos, 1);
  // After the crash the process is no longer running, and stop fails when writing to it.
  EXPECT_TRUE(testing_engine::stops_running(*e));
  EXPECT_EQ(e->stop().error().kind, EngineError::Write);
}

}  // namespace
