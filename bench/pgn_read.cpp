// PGN reading speed, SAN resolution of every move included: writes a collection of games with
// the PGN writer (random legal play from a fixed seed, the tags of a tournament), then reads it
// whole with read_game and reports MB/s and games/s, best of several runs.
// Usage: pgn_read [megabytes] [--comments] [--out FILE] [--in FILE]
//   --comments gives every move an engine-style comment, as tournament output has.
//   --out also writes the generated collection to FILE.
//   --in reads FILE instead of a generated collection.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "pgn/reader.h"
#include "pgn_collection.h"

int main(int argc, char** argv) {
  const auto options = bench::parse_collection_args(argc, argv, 16, true);
  if (!options) {
    std::fprintf(stderr, "pgn_read: usage: pgn_read [megabytes] [--comments] [--out FILE] [--in FILE]\n");
    return 2;
  }
  const bool comments = options->comments;
  const char* in_path = options->in_path;
  const char* out_path = options->out_path;
  const auto collection = bench::collection_text(*options);
  if (!collection) {
    std::fprintf(stderr, "pgn_read: could not open %s\n", in_path);
    return 1;
  }
  const std::string& text = *collection;
  if (out_path) {
    FILE* f = std::fopen(out_path, "wb");
    if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fclose(f) != 0) {
      std::fprintf(stderr, "pgn_read: could not write %s\n", out_path);
      return 1;
    }
  }
  double best = 1e300;
  size_t games = 0, moves = 0;
  for (int run = 0; run < 5; ++run) {
    games = moves = 0;
    const auto start = std::chrono::steady_clock::now();
    pgn::PgnReader reader(text);
    for (;;) {
      auto game = pgn::read_game(reader);
      if (!game) {
        std::fprintf(stderr, "pgn_read: %s\n", pgn::pgn_error_text(game.error()).c_str());
        return 1;
      }
      if (!*game) break;
      ++games;
      moves += (*game)->moves.size();
    }
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  const double mb = text.size() / 1e6;
  std::printf("pgn read%s%s: %.1f MB, %zu games, %zu moves in %.3f s: %.1f MB/s, %.0f games/s, %.2f M moves/s\n",
              comments ? " (commented moves)" : "", in_path ? " (file)" : "", mb, games, moves, best, mb / best, games / best,
              moves / best / 1e6);
  return 0;
}
