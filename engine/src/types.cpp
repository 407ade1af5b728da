/*
 * Writes squares and moves as coordinate text, such as "e4" or "e7e8q".
 */
#include "types.h"

namespace korvane {

std::string square_name(Square s) {
  return {static_cast<char>('a' + file_of(s)), static_cast<char>('1' + rank_of(s))};
}

std::string move_to_uci(EngineMove m) {
  std::string text = square_name(move_from(m)) + square_name(move_to(m));
  // The low two bits of the kind pick the letter: PromoteQueen (11) gives 'q', and
  // CapturePromoteKnight (12) gives 'n'.
  if (is_promotion(m)) text += "nbrq"[move_kind(m) & 3];
  return text;
}

}  // namespace korvane
