/*
 * Checks depth-five perft counts of the standard cases, skipping any above twenty million nodes.
 */
#include "chess/perft.h"

#include "helpers.h"

namespace chess {
namespace {

TEST(PerftSlow, StandardPositionsAtDepthFive) {
  for (const auto& c : PERFT_CASES) {
    if (c.nodes[4] > 20'000'000) continue;
    EXPECT_EQ(perft(test::fen(c.fen), 5), c.nodes[4]) << c.name;
  }
}

}  // namespace
}  // namespace chess
