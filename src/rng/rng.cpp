/*
 * Provides a seed taken from the system clock and a seeded in-place shuffle of a list of indices.
 */
#include "rng/rng.h"

#include <chrono>
#include <utility>

namespace rng {

uint64_t clock_seed() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  return ns < 0 ? 0 : uint64_t(ns);
}

void shuffle(std::span<uint32_t> order, uint64_t seed) {
  const size_t n = order.size();
  // A list of 0 or 1 entries has only one order.
  if (n < 2) return;
  uint64_t x = seed + 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  x = x ^ (x >> 31);
  // Setting the low bit keeps the xorshift state nonzero, since a zero state would stay zero
  // forever.
  uint64_t state = x | 1;
  for (size_t r = n; r >= 2; --r) {
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    const uint64_t v = state * 0x2545F4914F6CDD1Dull;
    // Multiplying by r and keeping the high 64 bits maps v into 0..r-1, so j never lies past the
    // slot being filled.
    const size_t j = size_t((unsigned __int128)v * r >> 64);
    std::swap(order[r - 1], order[j]);
  }
}

}  // namespace rng
