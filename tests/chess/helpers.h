/*
 * Test helpers that turn FEN and coordinate text into positions and moves. On a parse failure they
 * record a test failure and return the start position or a default move. A third helper lists
 * moves as coordinate text.
 */
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chess/fen.h"
#include "chess/movegen.h"
#include "chess/san.h"

namespace chess::test {

inline Position fen(std::string_view text) {
  auto pos = parse_fen(text);
  if (!pos) ADD_FAILURE() << "bad FEN " << text << ": " << fen_error_text(pos.error());
  return pos.value_or(start_position());
}

inline Move uci(const Position& pos, std::string_view text) {
  auto m = parse_uci_move(pos, text);
  if (!m) ADD_FAILURE() << "not legal: " << text;
  return m.value_or(Move{});
}

inline std::vector<std::string> move_texts(const MoveList& list) {
  std::vector<std::string> out;
  for (Move m : list) out.push_back(move_text(m));
  return out;
}

}  // namespace chess::test
