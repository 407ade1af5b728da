/*
 * Checks see_ge, the static exchange test, against a table of positions. Each case gives a FEN and
 * a move in coordinate form. The move is looked up on the parsed board, and see_ge must report
 * whether the exchange on the target square nets at least the threshold. Most positions appear
 * twice, with thresholds just either side of the exchange value. A second test expects the call to
 * end the process when the move's origin square holds no piece.
 */
#include "see.h"

#include "helpers.h"

namespace korvane {
namespace {

// The pairs pin the values down. A pawn takes an undefended rook: 500 passes and 501 fails. A rook
// takes a knight defended by a pawn: it gains 300 and loses 500, so -200 passes.
TEST(See, ExchangeTable) {
  struct Case {
    const char* what;
    const char* fen;
    const char* move;
    // Compared as exchange value >= threshold, so a threshold equal to the value must pass.
    int32_t threshold;
    bool result;
  } cases[] = {
      {"quiet move to an unattacked square", "4k3/8/8/8/8/8/8/R3K3 w - - 0 1", "a1a5", 0, true},
      {"quiet move to an unattacked square", "4k3/8/8/8/8/8/8/R3K3 w - - 0 1", "a1a5", 1, false},
      {"quiet move into a pawn's attack", "4k3/8/1p6/8/8/8/8/R3K3 w - - 0 1", "a1a5", -500, true},
      {"quiet move into a pawn's attack", "4k3/8/1p6/8/8/8/8/R3K3 w - - 0 1", "a1a5", -499, false},
      {"queen takes a pawn defended by a pawn", "4k3/8/2p5/3p4/8/8/8/3QK3 w - - 0 1", "d1d5", 0, false},
      {"queen takes a pawn defended by a pawn", "4k3/8/2p5/3p4/8/8/8/3QK3 w - - 0 1", "d1d5", -800, true},
      {"queen takes a pawn defended by a pawn", "4k3/8/2p5/3p4/8/8/8/3QK3 w - - 0 1", "d1d5", -799, false},
      {"rook takes a knight defended by a pawn", "4k3/8/2p5/3n4/8/8/8/3RK3 w - - 0 1", "d1d5", 0, false},
      {"rook takes a knight defended by a pawn", "4k3/8/2p5/3n4/8/8/8/3RK3 w - - 0 1", "d1d5", -200, true},
      {"pawn takes an undefended rook", "4k3/8/8/3r4/4P3/8/8/4K3 w - - 0 1", "e4d5", 500, true},
      {"pawn takes an undefended rook", "4k3/8/8/3r4/4P3/8/8/4K3 w - - 0 1", "e4d5", 501, false},
      // The rear rook joins once the front one has taken: RxN, RxR, RxR wins the knight.
      {"doubled rooks", "3rk3/3r4/8/3n4/8/8/3R4/3RK3 w - - 0 1", "d2d5", 0, false},
      {"doubled rooks", "3rk3/8/8/3n4/8/8/3R4/3RK3 w - - 0 1", "d2d5", 300, true},
      {"doubled rooks", "3rk3/8/8/3n4/8/8/3R4/3RK3 w - - 0 1", "d2d5", 301, false},
      {"single rook against a defended knight", "3rk3/8/8/3n4/8/8/8/3RK3 w - - 0 1", "d1d5", 0, false},
      // The king may not recapture onto a square the bishop still covers.
      {"king recapture into an attack", "4k3/5p2/8/8/8/1B6/8/4KQ2 w - - 0 1", "f1f7", 0, true},
      {"king recapture without support", "4k3/5p2/8/8/8/8/8/4KQ2 w - - 0 1", "f1f7", 0, false},
      {"castling passes any threshold", "4k3/8/8/8/8/8/8/4K2R w K - 0 1", "e1g1", 10000, true},
      {"castling passes any threshold", "r3k3/8/8/8/8/8/8/4K3 b q - 0 1", "e8c8", 10000, true},
      // En passant: the victim counts 100 and leaves the line open for the rook behind it.
      {"en passant opens the file for their rook", "4k3/8/8/3pP3/8/8/3r4/4K3 w - d6 0 1", "e5d6", 0, true},
      {"en passant opens the file for their rook", "4k3/8/8/3pP3/8/8/3r4/4K3 w - d6 0 1", "e5d6", 1, false},
      {"en passant opens the file for our rook", "8/4k3/8/3pP3/8/8/8/3RK3 w - d6 0 1", "e5d6", 100, true},
      {"queen promotion on a free square", "4k3/1P6/8/8/8/8/8/4K3 w - - 0 1", "b7b8q", 800, true},
      {"queen promotion on a free square", "4k3/1P6/8/8/8/8/8/4K3 w - - 0 1", "b7b8q", 801, false},
      {"under-promotion on a free square", "4k3/1P6/8/8/8/8/8/4K3 w - - 0 1", "b7b8n", 200, true},
      {"queen promotion into a rook's attack", "1r2k3/P7/8/8/8/8/8/4K3 w - - 0 1", "a7a8q", 0, false},
      {"capture promotion onto a defended square", "1r2k3/P7/8/8/8/8/8/4K3 w - - 0 1", "a7b8q", 500, true},
  };
  // Several rows share a description, so a failure is identified by the full text streamed below
  // rather than by the name alone.
  for (const auto& c : cases) {
    const EngineBoard b = test::board(c.fen);
    const EngineMove m = test::find_move(b, c.move);
    // The stream names the case, position, move and threshold, so a failing row can be found in
    // the table.
    EXPECT_EQ(see_ge(b, m, c.threshold), c.result) << c.what << ": " << c.fen << " " << c.move << " >= " << c.threshold;
  }
}

TEST(See, MoveFromAnEmptySquareEndsTheProcess) {
  // The move is built from raw square numbers instead of being taken from the board's move list.
  // EXPECT_DEATH needs the process to die with output that matches the quoted message.
  EXPECT_DEATH(see_ge(EngineBoard::startpos(), make_move_value(20, 28, Quiet), 0), "çıkış karesinde taş olmalı");
}

}  // namespace
}  // namespace korvane
