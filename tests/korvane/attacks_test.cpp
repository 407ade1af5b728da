/*
 * Tests the attack tables, the bit gather, the between and line masks, legal move generation, move
 * text and perft against fixed expectations. Slider lookups are checked against walk_rays, a
 * direct ray walk, over random occupancies drawn from fixed seeds, so any failure repeats on every
 * run. The move generation tests compare whole lists of coordinate moves, so a change in
 * generation order fails them just as a wrong or missing move does.
 */
#include <random>

#include "helpers.h"

namespace korvane {
namespace {

using test::board;
using test::move_texts;

// The attack set of a slider, walked square by square.
Bitboard walk_rays(Square s, Bitboard occupancy, const Direction (&directions)[4]) {
  Bitboard attacks = 0;
  for (const Direction& d : directions) {
    // Each ray starts one step away from s and runs until it leaves the board. Squares are
    // numbered rank*8+file, so a1 is 0 and h8 is 63.
    for (int f = file_of(s) + d.file_step, r = rank_of(s) + d.rank_step; f >= 0 && f < 8 && r >= 0 && r < 8;
         f += d.file_step, r += d.rank_step) {
      attacks |= square_bit(r * 8 + f);
      // The blocker itself is attacked and ends the ray, whatever its colour. For example, a rook
      // on a1 with a3 occupied gets a2 and a3 on that ray and nothing beyond.
      if (occupancy & square_bit(r * 8 + f)) break;
    }
  }
  return attacks;
}

TEST(AttackTables, MasksAndBlockSizes) {
  const AttackTables& t = attack_tables();
  EXPECT_EQ(t.rook_masks[0], 0x000101010101017Eu);  // b1-g1 and a2-a7
  // The nine are c3, b2, e5, f6, g7, c5, b6, e3 and f2; the edge squares are left out.
  EXPECT_EQ(count_squares(t.bishop_masks[27]), 9);   // d4
  EXPECT_EQ(t.rook_offsets[0], 0u);
  // The rook mask of a1 has 12 squares, so its block spans 2^12 = 4096 entries from offset 0, and
  // the bishop block for a1 begins right after it.
  EXPECT_EQ(t.bishop_offsets[0], 4096u);
  uint64_t rook_entries = 0, bishop_entries = 0;
  for (Square s = 0; s < 64; ++s) {
    // Each block holds one entry per subset of its mask, which is 2^bits entries. The sums over
    // all 64 squares give the two totals checked below.
    rook_entries += uint64_t{1} << count_squares(t.rook_masks[s]);
    bishop_entries += uint64_t{1} << count_squares(t.bishop_masks[s]);
  }
  EXPECT_EQ(rook_entries, 102'400u);
  EXPECT_EQ(bishop_entries, 5'248u);
}

TEST(AttackTables, SliderLookupsMatchRayWalks) {
  std::mt19937_64 rng(7);
  for (Square s = 0; s < 64; ++s) {
    for (int i = 0; i < 300; ++i) {
      // Sparse and dense occupancies alike.
      const Bitboard occ = i % 3 == 0 ? rng() & rng() & rng() : i % 3 == 1 ? rng() : rng() | rng();
      ASSERT_EQ(rook_attacks(s, occ), walk_rays(s, occ, ROOK_DIRECTIONS)) << s << " " << occ;
      ASSERT_EQ(bishop_attacks(s, occ), walk_rays(s, occ, BISHOP_DIRECTIONS)) << s << " " << occ;
    }
  }
}

TEST(AttackTables, GatherEqualsTheSoftwareGather) {
  std::mt19937_64 rng(11);
  for (int i = 0; i < 100'000; ++i) {
    // Half the masks come from one word and half from an AND of two, so both full and sparse masks
    // are tried.
    const Bitboard x = rng(), mask = i % 2 ? rng() : rng() & rng();
    ASSERT_EQ(gather(x, mask), gather_software(x, mask)) << x << " " << mask;
  }
  // Mask bits 5, 6 and 7 pick x's bits 1, 0 and 1, and these are packed from the lowest into
  // 0b101.
  EXPECT_EQ(gather_software(0b1010'0000, 0b1110'0000), 0b101u);
  // An empty mask gathers nothing, and a full mask returns x unchanged.
  EXPECT_EQ(gather_software(~Bitboard{0}, 0), 0u);
  EXPECT_EQ(gather_software(~Bitboard{0}, ~Bitboard{0}), ~Bitboard{0});
}

TEST(AttackTables, BetweenAndLine) {
  // between leaves out both end squares and gives the same set whichever square comes first.
  EXPECT_EQ(between(0, 63), 0x0040201008040200u);   // b2-g7
  EXPECT_EQ(between(63, 0), 0x0040201008040200u);
  EXPECT_EQ(between(4, 60), 0x0010101010101000u);   // e2-e7
  EXPECT_EQ(between(0, 17), 0u);                    // a1, b3: no shared line
  EXPECT_EQ(between(0, 1), 0u);                     // neighbours
  EXPECT_EQ(between(9, 9), 0u);
  // line runs through both squares the whole way across the board, ends included, not only the
  // stretch between them.
  EXPECT_EQ(line(9, 18), 0x8040201008040201u);      // b2, c3: the long diagonal
  EXPECT_EQ(line(4, 60), 0x1010101010101010u);      // the e-file
  EXPECT_EQ(line(0, 17), 0u);
  EXPECT_EQ(line(9, 9), 0u);
}

TEST(LegalMoves, StartPositionOrder) {
  // In the start position the knights' moves come before the pawns', each group in the order
  // listed.
  EXPECT_EQ(move_texts(generate_legal_moves(EngineBoard::startpos())),
            (std::vector<std::string>{"b1a3", "b1c3", "g1f3", "g1h3", "a2a3", "a2a4", "b2b3", "b2b4", "c2c3", "c2c4",
                                      "d2d3", "d2d4", "e2e3", "e2e4", "f2f3", "f2f4", "g2g3", "g2g4", "h2h3",
                                      "h2h4"}));
}

TEST(LegalMoves, GenerationOrderAndRules) {
  struct Case {
    const char* what;
    const char* fen;
    std::vector<std::string> moves;
  } cases[] = {
      {"push promotions, then capture promotions, each q r b n", "n3k3/1P6/8/8/8/8/8/7K w - - 0 1",
       {"h1g1", "h1g2", "h1h2", "b7b8q", "b7b8r", "b7b8b", "b7b8n", "b7a8q", "b7a8r", "b7a8b", "b7a8n"}},
      {"kinds in order, castling king side first", "r3k2r/p7/8/8/8/8/8/4K3 b kq - 0 1",
       {"e8d7", "e8e7", "e8f7", "e8d8", "e8f8", "a8b8", "a8c8", "a8d8", "h8h1", "h8h2", "h8h3", "h8h4", "h8h5",
        "h8h6", "h8h7", "h8f8", "h8g8", "a7a6", "a7a5", "e8g8", "e8c8"}},
      {"double check: king moves only", "4k3/8/8/8/8/5n1R/8/r3K3 w - - 0 1", {"e1e2", "e1f2"}},
      {"knight check: king moves and taking the knight", "4k3/8/8/8/6B1/5n2/8/4K3 w - - 0 1",
       {"e1d1", "e1f1", "e1e2", "e1f2", "g4f3"}},
      {"pinned rook along its line, pinned knight not at all", "4k3/4r3/8/b7/1N6/8/4R3/4K3 w - - 0 1",
       {"e1d1", "e1f1", "e1d2", "e1f2", "e2e3", "e2e4", "e2e5", "e2e6", "e2e7"}},
      {"en passant exposing the king along the rank", "8/8/8/KPp4r/8/8/8/7k w - c6 0 1",
       {"a5a4", "a5a6", "a5b6", "b5b6"}},
      {"en passant taking the checking pawn", "8/8/8/2k5/3Pp3/8/8/4K3 b - d3 0 1",
       {"c5b4", "c5c4", "c5d4", "c5b5", "c5d5", "c5b6", "c5c6", "c5d6", "e4d3"}},
      {"en passant by a pinned pawn off its pin line", "3k4/8/8/8/3pP3/8/8/3RK3 b - e3 0 1",
       {"d8c7", "d8d7", "d8e7", "d8c8", "d8e8", "d4d3"}},
      {"a blocked pawn has no double push", "4k3/8/8/8/8/4n3/4P3/K7 w - - 0 1", {"a1b1", "a1a2", "a1b2"}},
  };
  // When a list differs, the case's description is printed with the failure.
  for (const auto& c : cases) EXPECT_EQ(move_texts(generate_legal_moves(board(c.fen))), c.moves) << c.what;
}

TEST(LegalMoves, CastlingRules) {
  struct Case {
    const char* fen;
    bool king_side, queen_side;
  } cases[] = {
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", true, true},
      {"r3k2r/8/8/8/8/8/4r3/R3K2R w KQkq - 0 1", false, false},  // in check
      {"r3k2r/8/8/8/8/8/5r2/R3K2R w KQkq - 0 1", false, true},   // f1 attacked
      {"r3k2r/8/8/8/8/8/6r1/R3K2R w KQkq - 0 1", false, true},   // g1 attacked
      {"r3k2r/8/8/8/8/8/3r4/R3K2R w KQkq - 0 1", true, false},   // d1 attacked
      {"r3k2r/8/8/8/8/8/2r5/R3K2R w KQkq - 0 1", true, false},   // c1 attacked
      {"r3k2r/8/8/8/8/8/1r6/R3K2R w KQkq - 0 1", true, true},    // b1 attacked but empty
      {"r3k2r/8/8/8/8/8/8/RN2K2R w KQkq - 0 1", true, false},    // b1 occupied
      {"r3k2r/8/8/8/8/8/8/R3K1NR w KQkq - 0 1", false, true},    // g1 occupied
      {"r3k2r/8/8/8/8/8/8/R3K2R w kq - 0 1", false, false},      // no rights
      {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", true, true},
      {"rn2k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", true, false},    // b8 occupied
      {"r3k2r/6R1/8/8/8/8/8/4K3 b kq - 0 1", false, true},       // g8 attacked
  };
  for (const auto& c : cases) {
    const EngineBoard b = board(c.fen);
    const auto moves = move_texts(generate_legal_moves(b));
    const bool white = b.side_to_move == White;
    // Castling is named by the king's two-square move: e1g1 or e1c1 for White, and e8g8 or e8c8
    // for Black.
    const auto has = [&](const char* m) { return std::find(moves.begin(), moves.end(), m) != moves.end(); };
    EXPECT_EQ(has(white ? "e1g1" : "e8g8"), c.king_side) << c.fen;
    EXPECT_EQ(has(white ? "e1c1" : "e8c8"), c.queen_side) << c.fen;
  }
}

TEST(MoveText, CoordinateForm) {
  // Square 52 is e7 and 61 is f8. The promotion piece is written as a lower-case letter whichever
  // side promotes, as b2b1r shows.
  EXPECT_EQ(move_to_uci(make_move_value(52, 61, CapturePromoteQueen)), "e7f8q");
  EXPECT_EQ(move_to_uci(make_move_value(48, 56, PromoteKnight)), "a7a8n");
  EXPECT_EQ(move_to_uci(make_move_value(9, 1, CapturePromoteRook)), "b2b1r");
  EXPECT_EQ(move_to_uci(make_move_value(4, 6, KingCastle)), "e1g1");
  EXPECT_EQ(move_to_uci(make_move_value(60, 58, QueenCastle)), "e8c8");
  // NO_MOVE decodes as square 0 to square 0 and carries no promotion suffix.
  EXPECT_EQ(move_to_uci(NO_MOVE), "a1a1");
  const EngineMove m = make_move_value(52, 61, CapturePromoteBishop);
  EXPECT_TRUE(is_capture(m));
  EXPECT_TRUE(is_promotion(m));
  EXPECT_EQ(promotion_type(m), Bishop);
  EXPECT_EQ(move_from(m), 52);
  EXPECT_EQ(move_to(m), 61);
}

TEST(Perft, StandardPositions) {
  for (const auto& c : test::PERFT_CASES) {
    const EngineBoard b = board(c.fen);
    // Only start and endgame are taken to depth 4. c.nodes holds the count for depth d at index
    // d-1.
    const int deepest = std::string_view(c.name) == "start" || std::string_view(c.name) == "endgame" ? 4 : 3;
    for (int depth = 1; depth <= deepest; ++depth)
      EXPECT_EQ(perft_count(b, depth), c.nodes[depth - 1]) << c.name << " depth " << depth;
  }
  // Depth 0 counts the root alone.
  EXPECT_EQ(perft_count(EngineBoard::startpos(), 0), 1u);
}

}  // namespace
}  // namespace korvane
