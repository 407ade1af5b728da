#pragma once
// A PGN collection for the reading benchmarks: random legal play from a fixed seed with the tags
// of a tournament, 40 to 160 plies a game, optionally an engine-style comment on every move.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "chess/movegen.h"
#include "pgn/writer.h"
#include "sys/number.h"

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

// The benchmarks' common arguments: [megabytes] [--comments] [--in FILE], and [--out FILE]
// where the benchmark writes the collection.
struct CollectionOptions {
  size_t megabytes;
  bool comments = false;
  const char* in_path = nullptr;
  const char* out_path = nullptr;
};

inline std::optional<CollectionOptions> parse_collection_args(int argc, char** argv, size_t default_megabytes,
                                                              bool allow_out) {
  CollectionOptions o{default_megabytes};
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--comments") {
      o.comments = true;
    } else if (arg == "--out" && allow_out && i + 1 < argc) {
      o.out_path = argv[++i];
    } else if (arg == "--in" && i + 1 < argc) {
      o.in_path = argv[++i];
    } else if (auto mb = sys::parse_u32(arg); mb && *mb > 0 && *mb <= 4096) {
      o.megabytes = *mb;
    } else {
      return std::nullopt;
    }
  }
  return o;
}

// The file's bytes, or a generated collection; none when the file cannot be read.
inline std::optional<std::string> collection_text(const CollectionOptions& o) {
  if (!o.in_path) return make_collection(o.megabytes << 20, o.comments);
  FILE* f = std::fopen(o.in_path, "rb");
  if (!f) return std::nullopt;
  std::string text;
  char buffer[1 << 16];
  for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, got);
  std::fclose(f);
  return text;
}

}  // namespace bench
