// Builds the first network of the engine without any training data: it counts material only.
// Usage: make_material_net OUTPUT_FILE
//
// A pair of hidden units u = B + d and u' = B - d, with d a linear count of material and B a common
// bias, gives u² - u'² = 4·B·d under the squared activation, as long as both stay within 0..255: so
// an output weight w on u and -w on u' turns the pair into a linear material term. A fine group
// (10 units per pawn) sets the values for differences up to about 12 pawns; a coarse group (1 unit
// per pawn) keeps larger differences growing. Every other unit stays at zero. The result is
// deterministic: no data, no random numbers.
#include <cstdio>
#include <cstring>
#include <memory>

#include "nnue.h"

namespace {

using korvane::NNUE_BUCKETS;
using korvane::NNUE_HIDDEN;
using korvane::NnueNetwork;

constexpr int16_t OUTPUT_BIASES[NNUE_BUCKETS] = {-33, 49, 360, 573, 601, 473, 399, 314};
constexpr int16_t PAIR_BIAS = 127;

struct Group {
  int first_pair, pairs;
  int16_t values[5];  // pawn, knight, bishop, rook, queen; the king counts nothing
  int16_t output_weight;
};
// About 101 cp per pawn, 323 per knight, 333 per bishop, 508 per rook and 914 per queen while the
// fine group is unclipped.
constexpr Group GROUPS[] = {
    {0, 8, {10, 32, 33, 50, 90}, 12},
    {8, 8, {1, 3, 3, 5, 9}, 10},
};

void build(NnueNetwork& net) {
  for (const Group& g : GROUPS) {
    for (int pair = g.first_pair; pair < g.first_pair + g.pairs; ++pair) {
      const int up = 2 * pair, down = 2 * pair + 1;
      net.feature_biases[up] = net.feature_biases[down] = PAIR_BIAS;
      // Inputs 0..383 are the point of view's own pieces, 384..767 the other side's.
      for (int side = 0; side < 2; ++side) {
        for (int type = 0; type < 5; ++type) {
          const int16_t v = side == 0 ? g.values[type] : static_cast<int16_t>(-g.values[type]);
          for (int sq = 0; sq < 64; ++sq) {
            const int input = side * 384 + type * 64 + sq;
            net.feature_weights[input][up] = v;
            net.feature_weights[input][down] = static_cast<int16_t>(-v);
          }
        }
      }
      // The other side's half sees the negated count, so its weights are negated too.
      for (int bucket = 0; bucket < NNUE_BUCKETS; ++bucket) {
        int16_t* w = net.output_weights[bucket];
        w[up] = g.output_weight;
        w[down] = static_cast<int16_t>(-g.output_weight);
        w[NNUE_HIDDEN + up] = static_cast<int16_t>(-g.output_weight);
        w[NNUE_HIDDEN + down] = g.output_weight;
      }
    }
  }
  std::memcpy(net.output_biases, OUTPUT_BIASES, sizeof OUTPUT_BIASES);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_material_net OUTPUT_FILE\n");
    return 2;
  }
  auto net = std::make_unique<NnueNetwork>();  // value-initialised: all zero, filler included
  build(*net);
  std::FILE* out = std::fopen(argv[1], "wb");
  if (!out) {
    std::perror(argv[1]);
    return 1;
  }
  const bool written = std::fwrite(net.get(), sizeof(NnueNetwork), 1, out) == 1;
  if (std::fclose(out) != 0 || !written) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
