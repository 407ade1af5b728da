/*
 * Builds complete app::App values in fixed states, so tests, state renders and the paint benchmark
 * can lay out and paint the view without running engines or a match. new_app gives a fresh game
 * from a position, play advances it by SAN words and ends the program on any word it cannot read
 * or play, and info_line turns SAN text into an engine line whose moves and text agree. The three
 * state builders combine these into an engine game with clocks and engine lines for both sides, an
 * analysis standing in the middle of LONG_GAME, and a running match with results, finished games
 * and a watched game. Nothing random is used, so each call gives the same state.
 */
#pragma once
// Application states for the layout and painting tests, the state renders and the paint benchmark.
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "chess/san.h"
#include "gui/app/app.h"
#include "gui/matchrun/matchrun.h"
#include "stats/stats.h"
#include "sys/fatal.h"
#include "tournament/results.h"

namespace gui_test {

inline app::App new_app(const chess::Position& start = chess::start_position()) {
  app::App app{events::UiWaker{}};
  app.game = chess::Game(start);
  return app;
}

// Only the name and a command path are set; every other field keeps its default.
inline settings::EngineEntry engine_entry(std::string name) {
  settings::EngineEntry e;
  e.name = std::move(name);
  e.command.path = "/bin/true";
  return e;
}

// The game's moves given in SAN, one after another from where the game stands; a move that does
// not read or is not legal there ends the program, naming it.
inline void play(app::App& app, std::string_view moves) {
  std::istringstream in{std::string(moves)};
  std::string word;
  while (in >> word) {
    auto move = chess::parse_san(app.game.current(), word);
    // Each word is read against the current position, so it must be legal after all the words
    // before it.
    if (!move || !chess::play_move(app.game, *move)) sys::fatal(fmt::format("test move {} is not legal", word));
  }
}

inline constexpr const char* LONG_GAME =
    "e4 d6 d4 Nf6 Nc3 g6 Be3 Bg7 Qd2 c6 f3 b5 Nge2 Nbd7 Bh6 Bxh6 Qxh6 Bb7 a3 e5 O-O-O Qe7 Kb1 a6 Nc1 O-O-O "
    "Nb3 exd4 Rxd4 c5 Rd1 Nb6 g3 Kb8 Na5 Ba8 Bh3 d5 Qf4+ Ka7 Rhe1 d4 Nd5 Nbxd5 exd5 Qd6 Rxd4 cxd4 Re7+ Kb6 "
    "Qxd4+ Kxa5 b4+ Ka4 Qc3 Qxd5 Ra7 Bb7 Rxb7 Qc4 Qxf6 Kxa3 Qxa6+ Kxb4 c3+ Kxc3 Qa1+ Kd2 Qb2+ Kd1 Bf1 Rd2 "
    "Rd7 Rxd7 Bxc4 bxc4 Qxh8 Rd3 Qa8 c3 Qa4+ Ke1 f4 f5 Kc1 Rd2 Qa7";

// An engine line with a principal variation written out in SAN from `pos`.
inline app::InfoLine info_line(const chess::Position& pos, std::string_view pv, engine::Score score, uint32_t depth,
                               uint64_t nps) {
  app::InfoLine line;
  line.score = score;
  line.depth = depth;
  line.nps = nps;
  // A private copy, so making the moves does not change pos.
  chess::Position p = pos;
  std::istringstream in{std::string(pv)};
  std::string word;
  while (in >> word) {
    auto m = chess::parse_san(p, word);
    // Reading stops quietly at the first word that does not parse, keeping the moves before it.
    if (!m) break;
    line.pv_moves.push_back(*m);
    if (!line.pv_text.empty()) line.pv_text += ' ';
    line.pv_text += word;
    chess::make(p, *m);
  }
  return line;
}

// A game against an engine, Black to think, clocks running.
inline app::App engine_game_state(texts::Language language = texts::Language::English) {
  app::App app = new_app();
  app.language = language;
  app.engines = {engine_entry("Korvane 1.0 (avx2)"), engine_entry("Stockfish 15.1")};
  // players[1] is Black, played by the first engine.
  app.players[1] = app::PlayerChoice::engine_at(0);
  app.time_control = 2;
  play(app, "e4 e5 Nf3 Nc6 Bb5 a6 Ba4 Nf6 O-O Be7 Re1 b5 Bb3");
  app.clocks[0].remaining = 151234;
  app.clocks[1].remaining = 8432;
  // positions holds one more entry than moves, so size() - 2 is the position before Bb3, and
  // White's line starts with the move just played.
  app.side_info[0] = info_line(app.game.positions[app.game.positions.size() - 2], "Bb3 d6 c3 O-O h3",
                               {engine::Score::Cp, 35}, 18, 850000);
  // Black's line starts from the current position, where Black is to move.
  app.side_info[1] = info_line(app.game.current(), "d6 c3 O-O h3 Nb8 d4 Nbd7 c4 c6 cxb5 axb5 Nc3 Bb7 Bg5 b4",
                               {engine::Score::Cp, -24}, 21, 2340000);
  app.pending_slot = 1;
  return app;
}

// Analysis with `lines` lines of a long game, standing in its middle.
inline app::App analysis_state(uint32_t lines = 3, texts::Language language = texts::Language::English) {
  app::App app = new_app();
  app.language = language;
  app.engines = {engine_entry("Korvane 1.0 (avx2)")};
  play(app, LONG_GAME);
  app.analysis.emplace();
  app.analysis->engine = 0;
  // The analysis line keeps the whole game while the game itself is cut back below.
  app.analysis->line = app.game.moves;
  app.analysis->line_count = lines;
  // Moves and positions are popped together, so positions stays one longer than moves; after 41
  // plies Black is to move and the game's next move is d4, where the first line below starts.
  while (app.game.moves.size() > 41) {
    app.game.moves.pop_back();
    app.game.positions.pop_back();
  }
  const chess::Position& pos = app.game.current();
  const char* pvs[] = {"d4 Nd5 Nbxd5 exd5 Qd6 Rxd4 cxd4 Re7+ Kb6 Qxd4+ Kxa5 b4+ Ka4 Qc3 Qxd5",
                       "Rhe8 Nxd5 Nbxd5 exd5 Qd6 Re3", "Rd7 Nxd5 Nbxd5 exd5 Qd6", "Qd6 exd5 Nbxd5 Nxd5"};
  const int scores[] = {312, 18, -45, -130};
  // Only four variations exist, so asking for more than four lines gives four.
  for (uint32_t i = 0; i < lines && i < 4; ++i)
    app.analysis->lines.push_back(info_line(pos, pvs[i], {engine::Score::Cp, scores[i]}, 24, 1870000));
  return app;
}

// A running match with `games` finished games and a live SPRT.
inline app::App match_state(size_t games = 12, texts::Language language = texts::Language::English) {
  app::App app = new_app();
  app.language = language;
  app.engines = {engine_entry("Korvane 1.0 (avx2)"), engine_entry("Korvane 1.0 (base)")};
  settings::MatchSettings choice;
  choice.first = 0;
  choice.second = 1;
  choice.rounds = 4;
  choice.sprt = 1;
  choice.concurrency = 4;
  // When match_config fails, match.results stays empty and the rest of the state is still built.
  auto config = matchrun::match_config(choice, app.engines);
  matchrun::RunningMatch match;
  match.first_name = app.engines[0].name;
  match.second_name = app.engines[1].name;
  match.total_games = 200;
  match.finished_count = games;
  match.sprt_progress = 0.37;
  if (config) {
    tournament::RunSummary summary = tournament::new_run_summary(2, 200);
    stats::ResultCounts counts;
    // Integer shares of the finished games: for 12 games, 48 / 10 gives 4 wins, 36 / 10 gives 3
    // losses, and the remaining 5 are draws.
    counts.wins = static_cast<uint32_t>(games * 4 / 10);
    counts.losses = static_cast<uint32_t>(games * 3 / 10);
    counts.draws = static_cast<uint32_t>(games - counts.wins - counts.losses);
    counts.pairs = {0, 1, 2, 2, 1, 0};
    summary.results[{0, 1}] = counts;
    summary.games_done = games;
    match.results = tournament::format_results(*config, summary);
  }
  const char* reasons[] = {"White mates", "Black mates", "Draw by 3-fold repetition", "Black loses on time",
                           "Draw by adjudication", "White wins by adjudication"};
  const uint8_t results[] = {0, 1, 2, 1, 2, 0};
  // Listed newest first: i = 0 is numbered games, and colours swap from one game to the next;
  // reasons and results are paired by index and repeat every six games.
  for (size_t i = 0; i < games; ++i) {
    matchrun::FinishedGame g;
    const bool swap = i % 2 == 1;
    g.white = swap ? match.second_name : match.first_name;
    g.black = swap ? match.first_name : match.second_name;
    g.number = games - i;
    g.reason = reasons[i % 6];
    g.result = results[i % 6];
    match.finished_games.push_back(std::move(g));
  }
  {
    // A scratch state is used only to build the watched game by SAN; it is numbered games + 1, the
    // game after the finished ones.
    app::App scratch = new_app();
    play(scratch, "d4 Nf6 c4 e6 Nf3 d5 Nc3 Be7 Bf4 O-O e3 c5");
    match.watched = matchrun::WatchedGame{match.first_name, match.second_name, scratch.game, games + 1, false};
  }
  match.warnings.push_back("Korvane 1.0 (base) took 1250 ms longer than its clock allowed");
  app.running_match = std::move(match);
  app.match_view_shown = true;
  return app;
}

}  // namespace gui_test
