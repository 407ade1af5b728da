#pragma once
// The seed and the shuffle that give each run its own order of openings.
#include <cstdint>
#include <span>

namespace rng {

// Nanoseconds since 1970-01-01 00:00 UTC of the system time; 0 before that instant.
uint64_t clock_seed();

// Fisher-Yates from the end, driven by a xorshift generator seeded through SplitMix64: the same
// seed gives the same order on every machine.
void shuffle(std::span<uint32_t> order, uint64_t seed);

}  // namespace rng
