// Writes what the two engine builds' evaluations must agree on, byte for byte: along random games,
// every evaluation and a digest of every accumulator built move by move, under the embedded network
// and under random tame and extreme ones. The test compares korvane-avx2's output with korvane-base's.
#include <cstdio>

#include "nnue_helpers.h"

namespace {

using namespace korvane;

uint64_t digest(const Accumulator& acc) {
  uint64_t d = 0xCBF29CE484222325u;
  for (const auto& half : acc.values)
    for (const int16_t v : half) d = (d ^ static_cast<uint16_t>(v)) * 0x100000001B3u;
  return d;
}

}  // namespace

int main() {
  const auto tame = test::tame_network(7);
  const auto extreme = test::extreme_network(13);
  const struct {
    const char* name;
    const NnueNetwork* net;
  } networks[] = {{"embedded", &nnue_network()}, {"tame", tame.get()}, {"extreme", extreme.get()}};
  for (const auto& [name, net] : networks) {
    test::Random rng{31};
    for (const std::string& fen : test::game_starts()) {
      const test::Game game = test::random_game(fen, 120, rng);
      AccumulatorCache cache(*net);
      Accumulator acc = nnue_root_accumulator(*net, game.boards[0]);
      std::printf("%s %s\n", name, fen.c_str());
      for (size_t i = 0;; ++i) {
        std::printf("%s %d %016llx\n", move_to_uci(i == 0 ? NO_MOVE : game.moves[i - 1]).c_str(),
                    nnue_evaluate(*net, acc, game.boards[i]), static_cast<unsigned long long>(digest(acc)));
        if (i == game.moves.size()) break;
        Accumulator child;
        nnue_make_move(*net, child, acc, game.boards[i], game.moves[i], cache);
        acc = child;
      }
    }
  }
  return 0;
}
