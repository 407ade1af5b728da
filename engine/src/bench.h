#pragma once
// The fixed benchmark: ten positions searched to one depth on the calling thread, each with a fresh
// search state. Its node count is a fingerprint of the search.
#include <cstdint>
#include <string>

namespace korvane {

inline constexpr uint32_t BENCH_DEFAULT_DEPTH = 6;

// "{} nodes {} nps"; writes nothing itself.
std::string run_bench(uint32_t depth);

}  // namespace korvane
