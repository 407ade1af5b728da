/*
 * Checks that rng::shuffle gives one fixed order for each seed and size on any machine, that it
 * stays a permutation on a large input, and that clock_seed reads the system clock in nanoseconds.
 * shuffled starts from 0..n-1, so each expected vector lists original positions.
 */
#include "rng/rng.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <numeric>
#include <vector>

namespace {

std::vector<uint32_t> shuffled(size_t n, uint64_t seed) {
  std::vector<uint32_t> order(n);
  std::iota(order.begin(), order.end(), 0u);
  rng::shuffle(order, seed);
  return order;
}

TEST(Shuffle, GivesTheSameOrderForASeedOnEveryMachine) {
  const struct {
    uint64_t seed;
    size_t n;
    std::vector<uint32_t> order;
  } cases[] = {
      {0, 10, {9, 3, 0, 1, 8, 2, 6, 5, 7, 4}},
      {1, 10, {3, 8, 6, 4, 0, 5, 1, 9, 7, 2}},
      {42, 5, {3, 4, 1, 2, 0}},
      {0xFFFFFFFFFFFFFFFFull, 8, {2, 7, 6, 4, 1, 3, 5, 0}},  // the seed's addition wraps
      {12345, 2, {1, 0}},
      {7, 1, {0}},
      {7, 0, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(shuffled(c.n, c.seed), c.order) << "seed " << c.seed << ", n " << c.n;
}

TEST(Shuffle, IsAPermutationOfLargeSuites) {
  std::vector<uint32_t> order = shuffled(100000, 987654321);
  std::sort(order.begin(), order.end());
  // ASSERT stops at the first gap or duplicate instead of reporting up to 100000 failures.
  for (uint32_t i = 0; i < order.size(); ++i) ASSERT_EQ(order[i], i);
}

TEST(ClockSeed, IsNanosecondsSince1970) {
  // The seed must fall between two system_clock readings taken around the call, both turned into
  // nanoseconds since the clock's epoch.
  const auto before = std::chrono::system_clock::now().time_since_epoch();
  const uint64_t seed = rng::clock_seed();
  const auto after = std::chrono::system_clock::now().time_since_epoch();
  EXPECT_GE(seed, uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(before).count()));
  EXPECT_LE(seed, uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(after).count()));
}

}  // namespace
