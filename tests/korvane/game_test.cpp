// Full games of both engine builds against Debian's stockfish, driven through the suite's own
// engine control, as the graphical program and the match runner drive them.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "chess/fen.h"
#include "chess/game.h"
#include "chess/movegen.h"
#include "chess/san.h"
#include "engine/engine.h"

namespace {

using namespace std::chrono_literals;

// Debian installs stockfish in /usr/games, which is not on every PATH.
std::string stockfish_path() {
  // Returns the first of the two paths that is executable, or an empty string, which the test
  // reports as stockfish not being installed.
  for (const char* p : {"/usr/games/stockfish", "/usr/bin/stockfish"})
    if (access(p, X_OK) == 0) return p;
  return {};
}

std::unique_ptr<engine::Engine> start(const std::string& path) {
  // The engine's start error goes into the expectation message, and null is returned on failure,
  // so callers must check the pointer.
  auto started = engine::start_engine({path, {}, std::nullopt}, engine::Protocol::Uci, 10);
  EXPECT_TRUE(started) << path << ": " << (started ? "" : engine::error_text(started.error()));
  return started ? std::move(*started) : nullptr;
}

// The position without its move counters, for counting repetitions.
std::string placement(const chess::Position& pos) {
  const std::string fen = chess::fen_text(pos);
  // The last space comes before the fullmove number and the one before it precedes the halfmove
  // clock, so cutting there keeps placement, side, castling and en passant: "... w KQkq - 2 9"
  // becomes "... w KQkq -".
  return fen.substr(0, fen.rfind(' ', fen.rfind(' ') - 1));
}

class Game : public testing::TestWithParam<std::string> {};

TEST_P(Game, PlaysWholeGamesAgainstStockfish) {
  const std::string stockfish = stockfish_path();
  ASSERT_FALSE(stockfish.empty()) << "stockfish is not installed (scripts/setup-deps installs it)";
  auto korvane = start(GetParam());
  auto opponent = start(stockfish);
  ASSERT_TRUE(korvane && opponent);

  // The engine must report exactly these two options, each with its default, minimum and maximum.
  EXPECT_EQ(korvane->name(), "KorvaneNNUE 0.1.0");
  const auto options = korvane->options();
  ASSERT_EQ(options.size(), 2u);
  EXPECT_EQ(options[0], (engine::EngineOption{"Hash", {engine::OptionSpin{64, 1, 65536}}}));
  EXPECT_EQ(options[1], (engine::EngineOption{"Threads", {engine::OptionSpin{1, 1, 256}}}));
  ASSERT_TRUE(korvane->set_option("Hash", "16"));
  ASSERT_TRUE(korvane->set_option("Threads", "2"));
  ASSERT_TRUE(opponent->set_option("Hash", "16"));
  // Waits until the engine has taken the option changes before the first game starts.
  ASSERT_TRUE(korvane->sync(10s));

  // Two games, korvane White then Black, on clocks with an increment.
  for (int korvane_side = 0; korvane_side < 2; ++korvane_side) {
    engine::EngineTimeControl tc;
    tc.base_ms = 3000, tc.increment_ms = 30;
    ASSERT_TRUE(korvane->new_game(tc, false, 10s));
    ASSERT_TRUE(opponent->new_game(tc, false, 10s));
    chess::Game game(chess::start_position());
    engine::GoLimits clocks;
    clocks.wtime = 3000, clocks.btime = 3000, clocks.winc = 30, clocks.binc = 30;
    // The start position counts as seen once, so a third return to it ends the game.
    std::map<std::string, int> seen{{placement(game.positions.back()), 1}};
    int korvane_reports = 0;
    for (int ply = 0; ply < 300; ++ply) {
      const chess::Position& pos = game.positions.back();
      // A game ends with no legal move, at a halfmove clock of 100, on the third occurrence of a
      // placement, or after 300 plies.
      if (!chess::has_legal_move(pos) || pos.halfmove_clock >= 100 || seen[placement(pos)] >= 3) break;
      const bool white = pos.side_to_move == chess::Color::White;
      const bool korvane_moves = (white ? 0 : 1) == korvane_side;
      engine::Engine& mover = korvane_moves ? *korvane : *opponent;
      auto sent = mover.start_search(game, clocks);
      ASSERT_TRUE(sent) << engine::error_text(sent.error());
      // The deadline is 20 s after the search was sent. Only korvane's info lines that carry a
      // depth, a score and a principal variation are counted, which shows that it reports search
      // progress.
      auto best = mover.wait_for_move(*sent + 20s, [&](engine::SearchInfo info) {
        if (korvane_moves && info.depth && info.score && !info.pv.empty()) ++korvane_reports;
      });
      ASSERT_TRUE(best) << (korvane_moves ? "korvane: " : "stockfish: ") << engine::error_text(best.error());
      const auto move = chess::parse_uci_move(pos, best->text);
      ASSERT_TRUE(move) << "not a legal move: " << best->text << " in " << chess::fen_text(pos);
      // Charge the mover's clock, never below a small floor, so a slow machine does not end the game.
      const auto used = std::chrono::duration_cast<std::chrono::milliseconds>(best->time - *sent).count();
      // The mover's clock gains the 30 ms increment, loses the time used, and never drops below
      // 200 ms: 3000 + 30 − 250 = 2780, while a result of 100 becomes 200.
      uint64_t& own = white ? *clocks.wtime : *clocks.btime;
      own = static_cast<uint64_t>(std::max<int64_t>(200, static_cast<int64_t>(own) + 30 - used));
      ASSERT_TRUE(chess::play_move(game, *move));
      ++seen[placement(game.positions.back())];
    }
    // Each game must last at least 10 moves, and korvane must have reported progress during it.
    EXPECT_GE(game.moves.size(), 10u);
    EXPECT_GT(korvane_reports, 0);
  }
  EXPECT_TRUE(korvane->is_running());
  EXPECT_TRUE(engine::quit(std::move(korvane), 2000ms));
  EXPECT_TRUE(engine::quit(std::move(opponent), 2000ms));
}

// Runs the whole test once for each engine build path, named "avx2" and "base" in the test names
// by their index.
INSTANTIATE_TEST_SUITE_P(Builds, Game, testing::Values(KORVANE_AVX2_PATH, KORVANE_BASE_PATH),
                         [](const auto& info) { return info.index == 0 ? std::string("avx2") : std::string("base"); });

}  // namespace
