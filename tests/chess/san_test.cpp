/*
 * Tests writing moves as SAN and reading them back. It covers the standard forms with
 * disambiguation, capture, promotion, castling and check or mate marks, and the lenient forms
 * parse_san accepts. It also checks the error parse_san gives for malformed, illegal and ambiguous
 * text, and that parse_uci_move takes only exact coordinate text. A random walk compares parse_san
 * with a plain filter over legal_moves for every generated text in many positions.
 */
#include "chess/san.h"

#include <random>

#include "helpers.h"

namespace chess {
namespace {

using test::fen;
using test::uci;

TEST(San, WritesTheStandardForms) {
  struct Case {
    const char* fen;
    const char* move;
    const char* san;
  } cases[] = {
      {"4k3/8/8/8/8/5N2/8/1N2K3 w - - 0 1", "b1d2", "Nbd2"},
      {"4k3/8/8/R7/8/8/8/R3K3 w - - 0 1", "a1a3", "R1a3"},
      {"2k5/8/8/8/4Q2Q/8/8/K6Q w - - 0 1", "h4e1", "Qh4e1"},
      {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "e5d6", "exd6"},
      {"3r3k/4P3/8/8/8/8/8/4K3 w - - 0 1", "e7e8q", "e8=Q+"},
      {"3r3k/4P3/8/8/8/8/8/4K3 w - - 0 1", "e7e8n", "e8=N"},
      {"3r3k/4P3/8/8/8/8/8/4K3 w - - 0 1", "e7d8r", "exd8=R+"},
      {"r3k3/8/8/8/8/8/8/4K2R w K - 0 1", "e1g1", "O-O"},
      {"r3k3/8/8/8/8/8/8/3K4 b q - 0 1", "e8c8", "O-O-O+"},
      {"5k2/8/8/8/8/8/8/4K2R w K - 0 1", "e1g1", "O-O+"},
      {"6k1/5ppp/8/8/8/8/8/R3K3 w Q - 0 1", "a1a8", "Ra8#"},
      {"5rk1/5ppp/8/8/8/8/8/R3K2R w KQ - 0 1", "a1a8", "Ra8"},
      {"6k1/R7/1R6/8/8/8/8/4K3 w - - 0 1", "b6b8", "Rb8#"},
      {START_FEN.data(), "g1f3", "Nf3"},
      {START_FEN.data(), "e2e4", "e4"},
      {"4k3/8/8/3p4/2P1P3/8/8/4K3 w - - 0 1", "c4d5", "cxd5"},
      // Rivals on both the file and the rank of the mover.
      {"7k/2N5/8/8/8/2N1N3/8/4K3 w - - 0 1", "c3d5", "Nc3d5"},
  };
  // Nbd2 needs the file because the f3 knight also reaches d2. R1a3 needs the rank because both
  // rooks stand on the a-file. Qh4e1 needs both, because h1 shares the file and e4 the rank with
  // h4, and all three queens reach e1.
  for (const auto& c : cases) {
    const Position pos = fen(c.fen);
    // e8=Q and exd8=R check the h8 king along the back rank, while the knight does not. Ra8 gets
    // no mark because the f8 rook can take on a8.
    EXPECT_EQ(san(pos, uci(pos, c.move)), c.san) << c.fen << " " << c.move;
  }
}

TEST(San, CastlingMateIsMarked) {
  // The rook lands on f1 and mates the king on f8, boxed in by its own rooks and pawns.
  const Position pos = fen("4rkr1/4p1p1/8/8/8/8/8/4K2R w K - 0 1");
  // O-O# shows that check and mate are judged on the position after both the king and the rook
  // have moved.
  EXPECT_EQ(san(pos, uci(pos, "e1g1")), "O-O#");
}

TEST(ParseSan, AcceptsTheLenientForms) {
  struct Case {
    const char* fen;
    const char* text;
    const char* move;
  } cases[] = {
      {START_FEN.data(), "Nf3", "g1f3"},        {START_FEN.data(), "Nf3+", "g1f3"},
      {START_FEN.data(), "Nf3!?", "g1f3"},      {START_FEN.data(), "Ng1f3", "g1f3"},
      {START_FEN.data(), "g1f3", "g1f3"},       {START_FEN.data(), " e4 ", "e2e4"},
      {START_FEN.data(), "e2-e4", "e2e4"},      {START_FEN.data(), "\xC2\xA0" "e4\xE2\x80\x83", "e2e4"},
      {"4k3/8/8/4p3/8/5N2/8/4K3 w - - 0 1", "Nxe5", "f3e5"},
      {"4k3/8/8/4p3/8/5N2/8/4K3 w - - 0 1", "N:e5", "f3e5"},
      {"4k3/8/8/3p4/4P3/8/8/4K3 w - - 0 1", "exd5", "e4d5"},
      {"4k3/8/8/3p4/4P3/8/8/4K3 w - - 0 1", "ed5", "e4d5"},
      {"3k4/P7/8/8/8/8/8/4K3 w - - 0 1", "a8=Q", "a7a8q"},
      {"3k4/P7/8/8/8/8/8/4K3 w - - 0 1", "a8Q", "a7a8q"},
      {"3k4/P7/8/8/8/8/8/4K3 w - - 0 1", "a8q", "a7a8q"},
      {"3k4/P7/8/8/8/8/8/4K3 w - - 0 1", "a8=n", "a7a8n"},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "O-O", "e1g1"},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "0-0", "e1g1"},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "o-o", "e1g1"},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "O-O-O+", "e1c1"},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "Kg1", "e1g1"},
      {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", "O-O-O", "e8c8"},
  };
  for (const auto& c : cases) {
    const Position pos = fen(c.fen);
    // Check marks, annotations, surrounding spaces and the bytes around e4 are all accepted. So
    // are a hyphen or colon, a missing x, a lowercase or bare promotion letter, zeros or lowercase
    // letters for castling, and a king's two-square move, each read as the same legal move.
    auto m = parse_san(pos, c.text);
    // The error text is printed so that a refused case shows why.
    ASSERT_TRUE(m) << c.text << ": " << san_error_text(m.error());
    EXPECT_EQ(move_text(*m), c.move) << c.text;
  }
}

TEST(ParseSan, RefusesWithTheRightError) {
  struct Case {
    const char* fen;
    const char* text;
    SanError error;
  } cases[] = {
      {START_FEN.data(), "", SanError::NotAMove},
      {START_FEN.data(), "+", SanError::NotAMove},
      {START_FEN.data(), "Zf3", SanError::NotAMove},
      {START_FEN.data(), "e9", SanError::NotAMove},
      {START_FEN.data(), "Nf", SanError::NotAMove},
      {START_FEN.data(), "e8K", SanError::NotAMove},
      {START_FEN.data(), "N1a3a", SanError::NotAMove},
      {START_FEN.data(), "nf3", SanError::NotAMove},
      {START_FEN.data(), "Ne2e4e", SanError::NotAMove},
      {START_FEN.data(), "N11f3", SanError::NotAMove},
      {START_FEN.data(), "N1gf3", SanError::NotAMove},
      {START_FEN.data(), "x-:", SanError::NotAMove},
      {START_FEN.data(), "O-O", SanError::Illegal},
      {START_FEN.data(), "e5", SanError::Illegal},
      {START_FEN.data(), "Nf3=Q", SanError::Illegal},
      {"3k4/P7/8/8/8/8/8/4K3 w - - 0 1", "a8", SanError::Illegal},
      {"4k3/8/8/8/8/5N2/8/1N2K3 w - - 0 1", "Nd2", SanError::Ambiguous},
      {"4k3/8/8/3p4/2P1P3/8/8/4K3 w - - 0 1", "xd5", SanError::Ambiguous},
  };
  for (const auto& c : cases) {
    // Malformed text, such as a lowercase piece letter, a king promotion, an extra character or a
    // doubled hint, is NotAMove. Well-formed text that matches no legal move, such as castling in
    // the start position or a pawn reaching a8 without promotion, is Illegal. Text that matches
    // two moves is Ambiguous.
    auto m = parse_san(fen(c.fen), c.text);
    ASSERT_FALSE(m) << c.text;
    // Errors are compared through their texts.
    EXPECT_EQ(san_error_text(m.error()), san_error_text(c.error)) << c.text;
  }
}

// parse_san finds its candidates without the full legal list; it must agree with a plain filter
// of legal_moves for every piece, square, origin hint and promotion, in positions with pins,
// checks, en passant and promotions.
TEST(ParseSan, AgreesWithTheLegalMoveList) {
  // A fixed seed keeps the random walk, and so any failure, reproducible.
  std::mt19937 rng(7);
  const char* starts[] = {START_FEN.data(), "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
                          "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", "n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1",
                          "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1"};
  // Index 0 is the pawn, which gets no letter when the text is built.
  const std::string pieces = "PNBRQK";
  int positions = 0;
  for (const char* start : starts) {
    Position pos = fen(start);
    for (int ply = 0; ply < 12; ++ply) {
      ++positions;
      const MoveList legal = legal_moves(pos);
      for (int kind = 0; kind < 6; ++kind)
        for (Square to = 0; to < 64; ++to)
          for (int hint = -1; hint < 16; ++hint)
            for (PieceKind promotion : {NO_PROMOTION, PieceKind::Queen, PieceKind::Knight}) {
              // Only pawn texts get a promotion suffix.
              if (kind != 0 && promotion != NO_PROMOTION) continue;
              std::string text = kind == 0 ? "" : std::string(1, pieces[kind]);
              // Hints 0 to 7 add a file letter and hints 8 to 15 a rank digit, so hint 10 adds
              // '3'.
              if (hint >= 0) text += hint < 8 ? static_cast<char>('a' + hint) : static_cast<char>('1' + hint - 8);
              text += square_text(to);
              if (promotion != NO_PROMOTION) text += promotion == PieceKind::Queen ? "=Q" : "=N";
              std::optional<Move> expected;
              bool ambiguous = false;
              for (Move m : legal) {
                // The filter keeps legal moves of that piece kind to that square with the same
                // promotion, whose origin is on the hinted file or rank. A pawn move to the last
                // rank without a suffix therefore matches nothing and is expected to be Illegal.
                if (m.to != to || m.promotion != promotion || index(pos.board[m.from].kind) != kind) continue;
                if (hint >= 0 && hint < 8 && file_of(m.from) != hint) continue;
                if (hint >= 8 && rank_of(m.from) != hint - 8) continue;
                // A second match marks the text ambiguous.
                ambiguous |= expected.has_value();
                expected = m;
              }
              const auto got = parse_san(pos, text);
              // On success, error holds NotAMove, so a parse that should have been refused fails
              // whichever check below applies.
              const SanError error = got ? SanError::NotAMove : got.error();
              if (ambiguous) {
                EXPECT_EQ(error, SanError::Ambiguous) << fen_text(pos) << " " << text;
              } else if (expected) {
                EXPECT_EQ(got.value_or(Move{}), *expected) << fen_text(pos) << " " << text;
              } else {
                EXPECT_EQ(error, SanError::Illegal) << fen_text(pos) << " " << text;
              }
            }
      // A position without legal moves ends the walk from that start.
      if (legal.empty()) break;
      // Each next position comes from a random legal move, so later positions move away from the
      // starts.
      make(pos, legal[rng() % legal.size()]);
    }
  }
  // Five starts of at most twelve plies each give at most 60 positions, so this check fails if the
  // walks end too early.
  EXPECT_GT(positions, 50);
}

TEST(ParseUciMove, TakesOnlyExactCoordinateText) {
  const Position start = start_position();
  const Position promo = fen("3r3k/4P3/8/8/8/8/8/K7 w - - 0 1");
  // Squares count rank by rank from a1, so 12 is e2, 28 is e4, 52 is e7 and 60 is e8.
  EXPECT_EQ(parse_uci_move(start, "e2e4"), (Move{NO_PROMOTION, 12, 28}));
  // The promotion letter is accepted in either case.
  EXPECT_EQ(parse_uci_move(promo, "e7e8Q"), (Move{PieceKind::Queen, 52, 60}));
  EXPECT_EQ(parse_uci_move(promo, "e7e8q"), (Move{PieceKind::Queen, 52, 60}));
  // Surrounding spaces, an uppercase file, the null move, an illegal move, short text and a
  // promotion letter on a plain move are all refused.
  for (const char* bad : {"e2e4 ", " e2e4", "E2e4", "0000", "e2e5", "e2", "e2e4q"})
    EXPECT_FALSE(parse_uci_move(start, bad)) << bad;
  // A promotion needs a valid kind letter: a missing letter, a king letter or a stray byte is
  // refused.
  for (const char* bad : {"e7e8", "e7e8k", "e7e8\xC3"}) EXPECT_FALSE(parse_uci_move(promo, bad)) << bad;
}

}  // namespace
}  // namespace chess
