#pragma once
// Static exchange evaluation: does a move win at least a given amount of material once every
// capture on its target square is played out, cheapest attacker first, each side free to stop?
#include <array>
#include <cstdint>

#include "board.h"
#include "types.h"

namespace korvane {

// Indexed by piece type: Pawn .. King.
inline constexpr std::array<int32_t, 6> PIECE_VALUES = {100, 300, 300, 500, 900, 0};

// True when the exchange started by `m` (a move of the side to move on `b`) nets at least
// `threshold` for the side to move. Pins and checks are ignored.
bool see_ge(const EngineBoard& b, EngineMove m, int32_t threshold);

}  // namespace korvane
