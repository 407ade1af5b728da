/*
 * Tests the board: fixed Zobrist keys, FEN reading and writing with each refusal message, and
 * make_move's updates to pieces, rights, clocks, en passant square and key. After each change the
 * incrementally kept key is checked against compute_key. expect_consistent cross-checks the
 * mailbox, the piece and colour sets, and a FEN round trip at every node of small perft trees. The
 * FEN tables show how the reader normalizes input: missing fields, unusable castling rights and en
 * passant squares, signs, repeated letters and Unicode white space.
 */
#include <algorithm>
#include <functional>

#include "helpers.h"

namespace korvane {
namespace {

using test::after;
using test::board;

TEST(Zobrist, KeysAreTheFixedSplitMixSequence) {
  // The expected values are fixed, so any change to key generation shows up here and in the start
  // position key below.
  EXPECT_EQ(piece_key(White, Pawn, 0), 0x05EAE5061BE5B0D9u);
  EXPECT_EQ(piece_key(White, Pawn, 1), 0x9CD8FE8DF918A1F5u);
  EXPECT_EQ(piece_key(Black, King, 63), 0x79A42204B1339C70u);
  EXPECT_EQ(castling_key(0), 0x812719DD3C8B3B66u);
  EXPECT_EQ(castling_key(15), 0xC907EF2CE83BBFE2u);
  EXPECT_EQ(en_passant_key(0), 0xD3843BFBF7655B0Au);
  EXPECT_EQ(en_passant_key(7), 0xDD73F2606743137Du);
  EXPECT_EQ(SIDE_KEY, 0x028840F047CFAE07u);
  // Sorting places equal keys side by side, so adjacent_find finds none only when every key
  // differs.
  std::vector<uint64_t> keys(ZOBRIST_KEYS.begin(), ZOBRIST_KEYS.end());
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(std::adjacent_find(keys.begin(), keys.end()), keys.end());
}

TEST(Zobrist, StartPositionKey) {
  const EngineBoard b = EngineBoard::startpos();
  EXPECT_EQ(b.key, 0xF389BCDD263ACA6Au);
  EXPECT_EQ(b.to_fen(), START_FEN);
}

TEST(Fen, ReadsAndWritesBack) {
  struct Case {
    const char* fen;
    const char* written;
  } cases[] = {
      {"8/8/8/8/8/8/8/K6k w", "8/8/8/8/8/8/8/K6k w - - 0 1"},
      {"8/8/8/8/8/8/8/K6k b - - 3 7 extra words", "8/8/8/8/8/8/8/K6k b - - 3 7"},
      // A right whose rook has left its corner is not granted; letters may repeat, in any order.
      {"r3k2r/8/8/8/8/8/8/R3K3 w KQkq - 0 1", "r3k2r/8/8/8/8/8/8/R3K3 w Qkq - 0 1"},
      {"r3k2r/8/8/8/8/8/8/R3K2R w qkQKK - 0 1", "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1"},
      {"r3k2r/8/8/8/8/8/8/R2K3R w KQkq - 0 1", "r3k2r/8/8/8/8/8/8/R2K3R w kq - 0 1"},
      // En passant only when a pawn of the side to move can take.
      {"rnbqkbnr/pppp1ppp/8/8/3Pp3/8/PPP1PPPP/RNBQKBNR b KQkq d3 0 2",
       "rnbqkbnr/pppp1ppp/8/8/3Pp3/8/PPP1PPPP/RNBQKBNR b KQkq d3 0 2"},
      {"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1",
       "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1"},
      {"4k3/8/8/3pP3/8/8/8/4K3 b - d6 0 1", "4k3/8/8/3pP3/8/8/8/4K3 b - - 0 1"},  // wrong side to move
      {"4k3/8/8/8/3pP3/8/8/4K3 b - e3 0 1", "4k3/8/8/8/3pP3/8/8/4K3 b - e3 0 1"},
      {"4k3/8/8/8/3pP3/8/8/4K3 b - e6 0 1", "4k3/8/8/8/3pP3/8/8/4K3 b - - 0 1"},  // wrong rank
      {"8/8/8/8/8/8/8/K6k w - - +12 +12", "8/8/8/8/8/8/8/K6k w - - 12 12"},
      {"8/8/8/8/8/8/8/K6k w - - 65535 0", "8/8/8/8/8/8/8/K6k w - - 65535 0"},
      // Fields are split at runs of Unicode white space.
      {"  8/8/8/8/8/8/8/K6k\t\xC2\xA0w\xE3\x80\x80-\n- 0  1 ", "8/8/8/8/8/8/8/K6k w - - 0 1"},
      // The side to move may be in check.
      {"4k3/8/8/8/8/8/8/r3K3 w - - 0 1", "4k3/8/8/8/8/8/8/r3K3 w - - 0 1"},
  };
  for (const auto& c : cases) {
    // Every case must parse. The written FEN is the normalized form, with omitted fields filled
    // in, extra words dropped, and rights or en passant squares that cannot be used removed.
    auto b = EngineBoard::from_fen(c.fen);
    ASSERT_TRUE(b.has_value()) << c.fen << ": " << b.error();
    EXPECT_EQ(b->to_fen(), c.written) << c.fen;
    // The key set while parsing must equal one computed from scratch for the normalized position.
    EXPECT_EQ(b->key, b->compute_key()) << c.fen;
  }
}

TEST(Fen, RefusalsNameTheFirstFault) {
  struct Case {
    const char* fen;
    const char* error;
  } cases[] = {
      {"", "FEN boş"},
      {" \t ", "FEN boş"},
      {"8/8/8/8/8/8/8/K6k", "FEN'de hamle sırası eksik"},
      {"K7/8/8/8/8/8/7k w", "FEN'de 8 yatay bekleniyordu, 7 bulundu"},
      {"8/8/8/8/8/8/8/8/K6k w", "FEN'de 8 yatay bekleniyordu, 9 bulundu"},
      {"44p/8/8/8/8/8/8/K6k w", "FEN yatayı çok uzun: 44p"},
      {"8/8/8/8/8/8/8/K6k1p x", "FEN yatayı çok uzun: K6k1p"},
      {"8/8/8/8/8/8/8/K3k9 w", "FEN'de geçersiz karakter: 9"},
      {"8/8/8/4x3/8/8/8/K6k w", "FEN'de geçersiz karakter: x"},
      {"8/8/8/4\xC3\xA7""3/8/8/8/K6k w", "FEN'de geçersiz karakter: \xC3\xA7"},
      {"8/8/8/4\xFF""3/8/8/8/K6k w", "FEN'de geçersiz karakter: \xEF\xBF\xBD"},
      {"8/8/8/0/8/8/8/K6k w", "FEN'de geçersiz karakter: 0"},
      // Ranks are read from the eighth down: the first bad rank is reported.
      {"54/8/8/8/8/8/8/K6k9 w", "FEN yatayı 8 kare değil: 54"},
      {"8/8//8/8/8/8/K6k w", "FEN yatayı 8 kare değil: "},
      {"8/8/8/8/8/8/8/K6k W", "geçersiz hamle sırası: W"},
      {"8/8/8/8/8/8/8/K6k white", "geçersiz hamle sırası: white"},
      {"8/8/8/8/8/8/8/KK5k x", "geçersiz hamle sırası: x"},
      {"8/8/8/8/8/8/8/KK5k w", "her tarafın tam olarak bir şahı olmalı"},
      {"8/8/8/8/8/8/8/K7 w", "her tarafın tam olarak bir şahı olmalı"},
      {"P7/8/8/8/8/8/8/K6k w - - x", "piyonlar ilk ya da son yatayda olamaz"},
      {"8/8/8/8/8/8/8/Kp5k w", "piyonlar ilk ya da son yatayda olamaz"},
      {"4k3/8/8/8/8/8/8/r3K3 b x", "hamle sırası olmayan tarafın şahı tehdit altında"},
      {"8/8/8/8/8/8/8/K6k w KX x", "geçersiz rok hakkı: X"},
      {"8/8/8/8/8/8/8/K6k w K- x", "geçersiz rok hakkı: -"},
      {"8/8/8/8/8/8/8/K6k w \xC3\x96 x", "geçersiz rok hakkı: \xC3\x96"},
      {"8/8/8/8/8/8/8/K6k w - e9 x", "geçersiz geçerken alma karesi: e9"},
      {"8/8/8/8/8/8/8/K6k w - i3 x", "geçersiz geçerken alma karesi: i3"},
      {"8/8/8/8/8/8/8/K6k w - e3e x", "geçersiz geçerken alma karesi: e3e"},
      {"8/8/8/8/8/8/8/K6k w - - -1", "geçersiz yarım hamle sayacı: -1"},
      {"8/8/8/8/8/8/8/K6k w - - 65536", "geçersiz yarım hamle sayacı: 65536"},
      {"8/8/8/8/8/8/8/K6k w - - +", "geçersiz yarım hamle sayacı: +"},
      {"8/8/8/8/8/8/8/K6k w - - 1x", "geçersiz yarım hamle sayacı: 1x"},
      {"8/8/8/8/8/8/8/K6k w - - 0 ++1", "geçersiz hamle numarası: ++1"},
      {"8/8/8/8/8/8/8/K6k w - - 0 99999999999999999999", "geçersiz hamle numarası: 99999999999999999999"},
      // More pieces than one side can ever own: checked after every other field.
      {"7k/8/8/8/8/PPPPPPPP/PPPPPPPP/K7 w - - 0 1", "her tarafın en çok 16 taşı olabilir"},
      {"7k/8/8/8/8/PPPPPPPP/PPPPPPPP/K7 w - - x 1", "geçersiz yarım hamle sayacı: x"},
  };
  for (const auto& c : cases) {
    // Each bad FEN must be refused with exactly the expected message. When a FEN has several
    // faults, only the first one the reader meets is named, as the rank and piece count cases
    // show.
    auto b = EngineBoard::from_fen(c.fen);
    ASSERT_FALSE(b.has_value()) << c.fen;
    EXPECT_EQ(b.error(), c.error) << c.fen;
  }
}

TEST(Fen, SixteenPiecesOfOneSideAreAccepted) {
  // Fifteen pawns and a king make sixteen white pieces, the most one side may own; the case above
  // with one more pawn is refused.
  EXPECT_TRUE(EngineBoard::from_fen("7k/8/8/8/8/PPPPPPPP/PPPPPPP1/K7 w - - 0 1").has_value());
}

TEST(MakeMove, UpdatesRightsClocksAndRooks) {
  struct Case {
    const char* fen;
    std::vector<std::string_view> moves;
    const char* result;
  } cases[] = {
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 5 9", {"e1g1"}, "r3k2r/8/8/8/8/8/8/R4RK1 b kq - 6 9"},
      {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 5 9", {"e8c8"}, "2kr3r/8/8/8/8/8/8/R3K2R w KQ - 6 10"},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 5 9", {"a1a8"}, "R3k2r/8/8/8/8/8/8/4K2R b Kk - 0 9"},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 5 9", {"h1h2"}, "r3k2r/8/8/8/8/8/7R/R3K3 b Qkq - 6 9"},
      {"4k3/8/8/8/8/8/4P3/4K3 w - - 7 30", {"e2e3", "e8d8"}, "3k4/8/8/8/8/4P3/8/4K3 w - - 1 31"},
      {"4k3/8/8/8/3pP3/8/8/4K3 b - e3 3 30", {"d4e3"}, "4k3/8/8/8/8/4p3/8/4K3 w - - 0 31"},
      {"4k3/1P6/8/8/8/8/8/4K3 w - - 3 30", {"b7b8n"}, "1N2k3/8/8/8/8/8/8/4K3 b - - 0 30"},
      {"r3k3/1P6/8/8/8/8/8/4K3 w q - 3 30", {"b7a8q"}, "Q3k3/8/8/8/8/8/8/4K3 b - - 0 30"},
      // No black pawn on d4 or f4: the square is not set after 1. e4.
      {START_FEN.data(), {"e2e4"}, "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1"},
      // The d4 pawn is pinned against its king, yet the square is set.
      {"3k4/8/8/8/3p4/8/4P3/3RK3 w - - 0 1", {"e2e4"}, "3k4/8/8/8/3pP3/8/8/3RK3 b - e3 0 1"},
  };
  for (const auto& c : cases) {
    EngineBoard b = board(c.fen);
    for (auto text : c.moves) {
      // A text that matches no legal move gives NO_MOVE and stops the sequence, so the FEN
      // comparison below then fails.
      const EngineMove m = test::find_move(b, text);
      if (m == NO_MOVE) break;
      b.make_move(m);
    }
    // The cases cover the rook's jump on castling and the rights lost when a rook moves or is
    // taken. They also cover the half-move clock counting up and resetting on pawn moves and
    // captures, and the full-move number rising after Black's move.
    EXPECT_EQ(b.to_fen(), c.result) << c.fen;
    EXPECT_EQ(b.key, b.compute_key()) << c.fen;
  }
}

TEST(MakeMove, EnPassantFileEntersTheKey) {
  const EngineBoard b = after("3k4/8/8/8/3p4/8/4P3/3RK3 w - - 0 1", {"e2e4"});
  EngineBoard without = b;
  // Only the en passant square is cleared, so the recomputed key differs from the real one by
  // exactly the key of file e, index 4.
  without.ep_square = NO_SQUARE;
  EXPECT_EQ(b.key ^ without.compute_key(), en_passant_key(4));
}

TEST(MakeMove, MovesFromAnotherPositionEndTheProcess) {
  EngineBoard b = EngineBoard::startpos();
  // Square 20, e3, is empty at the start, and 12 to 28, e2 to e4, is flagged as a capture onto an
  // empty square. Each must end the process with its message.
  EXPECT_DEATH(b.make_move(make_move_value(20, 28, Quiet)), "çıkış karesinde taş olmalı");
  EXPECT_DEATH(b.make_move(make_move_value(12, 28, Capture)), "alış hamlesinin varış karesinde taş olmalı");
}

// Every field agrees with the others: mailbox, piece and colour sets, and the key.
void expect_consistent(const EngineBoard& b) {
  for (Square s = 0; s < 64; ++s) {
    const Bitboard bit = square_bit(s);
    // Each square counts its owners among the two colour sets and its types among the six piece
    // sets. An empty mailbox square must appear in none of them, and an occupied one in exactly
    // one of each.
    const int owners = ((b.colors[White] & bit) != 0) + ((b.colors[Black] & bit) != 0);
    int types = 0;
    for (int t = 0; t < 6; ++t) types += (b.pieces[t] & bit) != 0;
    if (b.mailbox[s] == NO_PIECE) {
      ASSERT_EQ(owners + types, 0) << b.to_fen() << " square " << s;
    } else {
      ASSERT_EQ(owners, 1) << b.to_fen() << " square " << s;
      ASSERT_EQ(types, 1) << b.to_fen() << " square " << s;
      // The mailbox entry is used as an index into pieces, so it must name the type whose set
      // holds the square.
      ASSERT_TRUE(b.pieces[b.mailbox[s]] & bit) << b.to_fen() << " square " << s;
    }
  }
  ASSERT_EQ(b.key, b.compute_key()) << b.to_fen();
  // The written FEN reads back as the very same position.
  auto again = EngineBoard::from_fen(b.to_fen());
  ASSERT_TRUE(again.has_value()) << b.to_fen();
  // Equal keys show that side, rights and en passant square survive the trip through writing and
  // reading.
  ASSERT_EQ(again->key, b.key) << b.to_fen();
}

TEST(MakeMove, IncrementalKeyEqualsComputedKeyOverPerftTrees) {
  // std::function lets the lambda call itself. Each child is a copy of its parent, so make_move
  // changes only the copy.
  const std::function<void(const EngineBoard&, int)> walk = [&](const EngineBoard& b, int depth) {
    expect_consistent(b);
    // The ASSERTs in expect_consistent return only from that helper. Checking for a fatal failure
    // here stops the walk after the first inconsistent node instead of reporting it again in every
    // subtree below.
    if (depth == 0 || ::testing::Test::HasFatalFailure()) return;
    for (EngineMove m : generate_legal_moves(b)) {
      EngineBoard child = b;
      child.make_move(m);
      walk(child, depth - 1);
    }
  };
  for (const auto& c : test::PERFT_CASES) {
    SCOPED_TRACE(c.name);
    walk(board(c.fen), 3);
  }
  walk(board("3k4/8/8/8/3p4/8/4P3/3RK3 w - - 0 1"), 4);   // en-passant squares with pins
  walk(board("r3k2r/1P4P1/8/8/8/8/1p4p1/R3K2R w KQkq - 0 1"), 3);  // promotions onto rooks
}

}  // namespace
}  // namespace korvane
