// Real engines from Debian's packages as protocol peers: stockfish (UCI), gnuchess (CECP).
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "chess/movegen.h"
#include "helpers.h"

namespace {

using namespace std::chrono_literals;
using engine::GoLimits;
using testing_engine::game_of;
using testing_engine::in;

// Debian installs both engines in /usr/games, which is not on every PATH.
std::string find_program(const std::string& name) {
  std::string path = getenv("PATH") ? getenv("PATH") : "";
  path += ":/usr/games";
  size_t start = 0;
  while (start <= path.size()) {
    size_t colon = std::min(path.find(':', start), path.size());
    std::string candidate = path.substr(start, colon - start) + "/" + name;
    if (colon > start && access(candidate.c_str(), X_OK) == 0) return candidate;
    start = colon + 1;
  }
  return {};
}

// Plays a move the engine named on the game; fails the test when it is not legal.
void play(chess::Game& game, const std::string& text) {
  auto move = chess::parse_uci_move(game.positions.back(), text);
  if (!move) {
    auto san_move = chess::parse_san(game.positions.back(), text);
    ASSERT_TRUE(san_move) << "not a legal move: " << text;
    move = *san_move;
  }
  chess::Position next = game.positions.back();
  chess::make(next, *move);
  game.positions.push_back(next);
  game.moves.push_back(*move);
}

bool over(const chess::Game& game) { return !chess::has_legal_move(game.positions.back()); }

TEST(Stockfish, OptionsGameWithClocksPonderStopQuit) {
  std::string program = find_program("stockfish");
  ASSERT_FALSE(program.empty()) << "stockfish is not installed (scripts/setup-deps installs it)";
  auto started = engine::start_engine({program, {}, std::nullopt}, engine::Protocol::Uci, 10);
  ASSERT_TRUE(started) << error_text(started.error());
  auto e = std::move(*started);
  EXPECT_TRUE(e->name().starts_with("Stockfish")) << e->name();
  auto options = e->options();
  EXPECT_TRUE(std::any_of(options.begin(), options.end(), [](const auto& o) {
    return o.name == "Hash" && std::holds_alternative<engine::EngineOptionKind::Spin>(o.kind.value);
  }));
  EXPECT_EQ(e->option_value("threads"), "1");
  ASSERT_TRUE(e->set_option("Threads", "1"));
  ASSERT_TRUE(e->set_option("Hash", "16"));
  ASSERT_TRUE(e->sync(10s));
  ASSERT_TRUE(e->new_game({}, true, 10s));

  chess::Game game = game_of({});
  GoLimits clocks;
  clocks.wtime = 3000, clocks.btime = 3000, clocks.winc = 50, clocks.binc = 50;
  int ponder_hits = 0;
  for (int ply = 0; ply < 8 && !over(game); ++ply) {
    auto sent = e->start_search(game, clocks);
    ASSERT_TRUE(sent) << error_text(sent.error());
    std::vector<engine::SearchInfo> infos;
    auto best = e->wait_for_move(in(10000), [&](engine::SearchInfo i) { infos.push_back(std::move(i)); });
    ASSERT_TRUE(best) << error_text(best.error());
    EXPECT_FALSE(infos.empty());
    auto used = std::chrono::duration_cast<std::chrono::milliseconds>(best->time - *sent).count();
    uint64_t& own = game.positions.back().side_to_move == chess::Color::White ? *clocks.wtime : *clocks.btime;
    own = static_cast<uint64_t>(std::max<int64_t>(100, static_cast<int64_t>(own) + 50 - used));
    play(game, best->text);
    if (HasFatalFailure()) return;
    // Odd plies: the opponent plays the expected reply, so the ponder search becomes the real one.
    if (ply % 2 == 0 && best->ponder && !over(game)) {
      ASSERT_TRUE(e->start_pondering(game, *best->ponder, clocks));
      play(game, *best->ponder);
      ++ponder_hits;
      ++ply;
    }
  }
  EXPECT_GT(ponder_hits, 0);
  // The last reply may have been pondered on and not searched yet: give that search up.
  EXPECT_TRUE(e->stop());

  GoLimits infinite;
  infinite.infinite = true;
  ASSERT_TRUE(e->start_search(game, infinite));
  std::vector<engine::SearchInfo> infos;
  EXPECT_EQ(e->wait_for_move(in(300), [&](engine::SearchInfo i) { infos.push_back(std::move(i)); }).error(),
            engine::EngineError::timeout("bestmove"));
  ASSERT_FALSE(infos.empty());
  EXPECT_TRUE(std::any_of(infos.begin(), infos.end(), [](const auto& i) { return i.score && !i.pv.empty(); }));
  EXPECT_TRUE(e->stop());
  EXPECT_TRUE(e->sync(10s));
  EXPECT_TRUE(engine::quit(std::move(e), 2000ms));
}

TEST(GnuChess, ShortGameThroughTheShortPath) {
  std::string program = find_program("gnuchess");
  ASSERT_FALSE(program.empty()) << "gnuchess is not installed (scripts/setup-deps installs it)";
  testing_engine::Transcript t;
  // tee keeps a copy of every command. GNU Chess is started plainly: "xboard" switches it to
  // CECP, while "--xboard" keeps its output in a buffer that a pipe never sees flushed.
  engine::EngineCommand command{"sh", {"-c", "tee -a \"$1\" | exec \"$0\"", program, t.path()}, std::nullopt};
  auto started = engine::start_engine(command, engine::Protocol::Cecp, 10);
  ASSERT_TRUE(started) << error_text(started.error());
  auto e = std::move(*started);
  engine::EngineTimeControl tc;
  tc.base_ms = 5000;
  ASSERT_TRUE(e->new_game(tc, false, 10s));

  // White plays the first legal move, GNU Chess answers as Black.
  chess::Game game = game_of({});
  GoLimits clocks;
  clocks.wtime = 5000, clocks.btime = 5000;
  int answers = 0;
  for (int move = 0; move < 6 && !over(game); ++move) {
    play(game, chess::move_text(chess::legal_moves(game.positions.back())[0]));
    if (over(game)) break;
    ASSERT_TRUE(e->start_search(game, clocks));
    auto best = e->wait_for_move(in(20000), [](engine::SearchInfo) {});
    ASSERT_TRUE(best) << error_text(best.error());
    play(game, best->text);
    if (HasFatalFailure()) return;
    ++answers;
  }
  EXPECT_EQ(answers, 6);

  // A stop while it thinks gives up the search; the next request sets the game up afresh.
  engine::EngineTimeControl slow;
  slow.base_ms = 600000;
  ASSERT_TRUE(e->new_game(slow, false, 10s));
  ASSERT_FALSE(over(game));
  play(game, chess::move_text(chess::legal_moves(game.positions.back())[0]));
  ASSERT_TRUE(e->start_search(game, GoLimits{}));
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(e->stop());
  ASSERT_TRUE(e->start_search(game, GoLimits{}));
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(e->stop());

  // tee copies in its own time.
  std::string sent;
  test_support::wait_until([&] {
    sent = t.text();
    return std::count(sent.begin(), sent.end(), '?') == 2 && sent.ends_with("force\n");
  });
  size_t news = 0;
  for (size_t at = 0; (at = sent.find("new\n", at)) != std::string::npos; ++at) ++news;
  // Two new games, one full set-up in the first, two in the second; every other move was sent alone.
  EXPECT_EQ(news, 5u) << sent;
  EXPECT_EQ(std::count(sent.begin(), sent.end(), '?'), 2) << sent;
}

TEST(GnuChess, QuitsWhenAsked) {
  std::string program = find_program("gnuchess");
  ASSERT_FALSE(program.empty()) << "gnuchess is not installed (scripts/setup-deps installs it)";
  auto started = engine::start_engine({program, {}, std::nullopt}, engine::Protocol::Cecp, 10);
  ASSERT_TRUE(started) << error_text(started.error());
  EXPECT_TRUE((*started)->is_running());
  // GNU Chess takes up to a few hundred milliseconds to quit when idle, seconds on a loaded
  // machine; one that ignored "quit" would still be killed after the full wait.
  EXPECT_TRUE(engine::quit(std::move(*started), 20s));
}

}  // namespace
