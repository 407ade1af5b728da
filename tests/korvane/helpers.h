/*
 * Helpers that turn FEN and coordinate move text into boards and moves, recording a test failure
 * instead of stopping the test. The board helper parses FEN and falls back to the start position
 * when the text is refused, so later steps still have a board to work on. The after helper builds
 * on board and find_move to replay a list of moves, stopping at the first one that is not legal.
 * PERFT_CASES lists positions with known node counts for each depth, and PrintTo makes tests over
 * them show each position's name.
 */
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "attacks.h"
#include "board.h"

namespace korvane::test {

inline EngineBoard board(std::string_view fen) {
  auto b = EngineBoard::from_fen(fen);
  if (!b) ADD_FAILURE() << "refused FEN " << fen << ": " << b.error();
  // The failure is already recorded, so the start position only keeps the rest of the test from
  // working on an empty result.
  return b.value_or(EngineBoard::startpos());
}

inline std::vector<std::string> move_texts(const EngineMoveList& list) {
  std::vector<std::string> out;
  for (EngineMove m : list) out.push_back(move_to_uci(m));
  return out;
}

// The generated move with this coordinate text, or NO_MOVE (and a failure).
inline EngineMove find_move(const EngineBoard& b, std::string_view text) {
  for (EngineMove m : generate_legal_moves(b))
    if (move_to_uci(m) == text) return m;
  ADD_FAILURE() << "no legal move " << text << " in " << b.to_fen();
  return NO_MOVE;
}

inline EngineBoard after(std::string_view fen, std::initializer_list<std::string_view> moves) {
  EngineBoard b = board(fen);
  for (auto text : moves) {
    const EngineMove m = find_move(b, text);
    // Stopping here leaves b at the last position reached, so NO_MOVE is never played.
    if (m == NO_MOVE) break;
    b.make_move(m);
  }
  return b;
}

// Positions with published perft counts, depths 1..6 (0 = not listed here).
struct PerftCase {
  const char* name;
  const char* fen;
  // nodes[d - 1] holds the count at depth d, so the start position's 400 is its depth-2 count.
  uint64_t nodes[6];
};
inline constexpr PerftCase PERFT_CASES[] = {
    {"start", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
     {20, 400, 8902, 197281, 4865609, 119060324}},
    {"kiwipete", "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
     {48, 2039, 97862, 4085603, 193690690, 0}},
    {"endgame", "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", {14, 191, 2812, 43238, 674624, 11030083}},
    {"promotions", "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
     {6, 264, 9467, 422333, 15833292, 706045033}},
    {"promotions-mirrored", "r2q1rk1/pP1p2pp/Q4n2/bbp1p3/Np6/1B3NBn/pPPP1PPP/R3K2R b KQ - 0 1",
     {6, 264, 9467, 422333, 15833292, 0}},
    {"talkchess", "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8", {44, 1486, 62379, 2103487, 89941194, 0}},
    {"middlegame", "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10",
     {46, 2079, 89890, 3894594, 164075551, 0}},
};

// Test names and failure texts show the position's name, not the record's bytes.
inline void PrintTo(const PerftCase& c, std::ostream* os) { *os << c.name; }

}  // namespace korvane::test
