// Loading a PGN database into the game chooser: the whole road of a PGN file opened in the
// window (byte-order mark, every game read, the chooser filled), timed beside the bare reader
// over the same text, so the ratio shows what the application adds.
// Usage: chooser_load [megabytes] [--comments] [--in FILE]
// Prints the median of seven runs of each, in MB/s, and their ratio.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "gui/app/app.h"
#include "gui/app/game.h"
#include "pgn/reader.h"
#include "pgn_collection.h"

namespace {

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

template <typename F>
double seconds(F&& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const auto options = bench::parse_collection_args(argc, argv, 20, false);
  if (!options) {
    std::fprintf(stderr, "chooser_load: usage: chooser_load [megabytes] [--comments] [--in FILE]\n");
    return 2;
  }
  const auto collection = bench::collection_text(*options);
  if (!collection) {
    std::fprintf(stderr, "chooser_load: could not open %s\n", options->in_path);
    return 1;
  }
  const std::string& text = *collection;
  const bool comments = options->comments;

  std::vector<double> reader_runs, app_runs;
  size_t games = 0;
  for (int run = 0; run < 7; ++run) {
    // Each keeps its games past its timing and frees them before the other starts, so both
    // begin with the same free memory and freeing is counted in neither.
    {
      std::vector<pgn::PgnGame> kept;
      reader_runs.push_back(seconds([&] {
        pgn::PgnReader reader(text);
        while (auto game = pgn::read_game(reader)) {
          if (!*game) break;
          kept.push_back(std::move(**game));
        }
      }));
      games = kept.size();
    }
    app::App app{events::UiWaker{}};
    app_runs.push_back(seconds([&] { app::load_pgn_text(app, text); }));
    const auto* chooser = app.dialog ? std::get_if<dialog::GameChooser>(&*app.dialog) : nullptr;
    if (!chooser || chooser->games.size() != games) {
      std::fprintf(stderr, "chooser_load: the chooser did not get all %zu games\n", games);
      return 1;
    }
  }
  const double mb = text.size() / 1e6;
  const double reader = median(reader_runs), loaded = median(app_runs);
  std::printf("chooser load%s: %.1f MB, %zu games: reader %.1f MB/s, into the chooser %.1f MB/s (%.2f of the reader)\n",
              comments ? " (commented moves)" : "", mb, games, mb / reader, mb / loaded, reader / loaded);
  return 0;
}
