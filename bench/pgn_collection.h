#pragma once
// A PGN collection for the reading benchmarks: random legal play from a fixed seed with the tags
// of a tournament, 40 to 160 plies a game, optionally an engine-style comment on every move.
#include <cstdint>
#include <random>
#include <string>

#include <fmt/format.h>

#include "chess/movegen.h"
#include "pgn/writer.h"

namespace bench {

inline std::string make_collection(size_t bytes, bool comments) {
  std::mt19937_64 rng(0x5EED);
  std::string text;
  text.reserve(bytes + 4096);
  for (uint64_t g = 1; text.size() < bytes; ++g) {
    pgn::PgnGame game;
    pgn::set_tag(game.tags, "Event", "Velmora bench");
    pgn::set_tag(game.tags, "Site", "localhost");
    pgn::set_tag(game.tags, "Date", "2026.12.14");
    pgn::set_tag(game.tags, "Round", std::to_string(g));
    pgn::set_tag(game.tags, "White", "korvane-avx2");
    pgn::set_tag(game.tags, "Black", "korvane-base");
    pgn::set_tag(game.tags, "TimeControl", "10+0.1");
    pgn::set_tag(game.tags, "PlyCount", "0");
    chess::Position pos = game.start;
    // Lengths of real games: 40 to 160 plies.
    const int plies = 40 + static_cast<int>(rng() % 121);
    for (int p = 0; p < plies; ++p) {
      const chess::MoveList legal = chess::legal_moves(pos);
      if (legal.empty()) break;
      pgn::PgnMove move{{}, std::nullopt, legal[rng() % legal.size()]};
      if (comments) move.comment = fmt::format("{:+.2f}/{} {:.3f}s", (int(rng() % 400) - 200) / 100.0, 8 + rng() % 20, (rng() % 1000) / 1000.0);
      game.moves.push_back(move);
      chess::make(pos, move.move);
    }
    pgn::set_tag(game.tags, "PlyCount", std::to_string(game.moves.size()));
    game.result = static_cast<chess::GameResult>(rng() % 4);
    pgn::write_pgn(game, text);
    text += '\n';
  }
  return text;
}

}  // namespace bench
