#pragma once
// The record of a game: its positions and the moves between them.
#include <vector>

#include "chess/position.h"

namespace chess {

struct Game {
  // Never empty: the first is the start position, the last the current one.
  std::vector<Position> positions;
  // Move i leads from position i to position i + 1.
  std::vector<Move> moves;
};

}  // namespace chess
