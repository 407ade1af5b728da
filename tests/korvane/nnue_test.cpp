#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "helpers.h"
#include "nnue_helpers.h"

namespace korvane {
namespace {

using test::board;
using test::find_move;
using test::Random;

bool same_halves(const Accumulator& a, const Accumulator& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(EmbeddedNetwork, IsTheShippedFileAlignedWithItsFixedBiasesAndRanges) {
  const NnueNetwork& net = nnue_network();
  EXPECT_EQ(reinterpret_cast<uintptr_t>(&net) % 64, 0u);

  std::ifstream file(KORVANE_NETWORK_FILE, std::ios::binary);
  ASSERT_TRUE(file) << KORVANE_NETWORK_FILE;
  const std::string bytes{std::istreambuf_iterator<char>(file), {}};
  ASSERT_EQ(bytes.size(), NNUE_FILE_SIZE);
  EXPECT_EQ(std::memcmp(bytes.data(), &net, NNUE_FILE_SIZE), 0) << "the program embeds another file";

  const int16_t biases[NNUE_BUCKETS] = {-33, 49, 360, 573, 601, 473, 399, 314};
  EXPECT_TRUE(std::equal(std::begin(biases), std::end(biases), net.output_biases));
  const auto within = [](const int16_t* first, size_t count, int low, int high) {
    const auto [min, max] = std::minmax_element(first, first + count);
    return low <= *min && *max <= high;
  };
  EXPECT_TRUE(within(&net.feature_weights[0][0], NNUE_INPUTS * NNUE_HIDDEN, -505, 363));
  EXPECT_TRUE(within(net.feature_biases, NNUE_HIDDEN, -227, 174));
  // The 16-bit product x * w of the evaluation is exact only within this range.
  EXPECT_TRUE(within(&net.output_weights[0][0], NNUE_BUCKETS * 2 * NNUE_HIDDEN, -127, 127));
}

// The shipped network was trained from the material-counting one and must still value material:
// the start position near level, each piece worth its usual order of magnitude from the side to
// move's view, more material always better. A network that lost this loses games outright.
TEST(EmbeddedNetwork, ValuesMaterial) {
  struct Case {
    const char* fen;
    int low, high;
  } cases[] = {
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", -50, 50},
      {"4k3/8/8/8/8/8/4P3/4K3 w - - 0 1", 50, 250},
      {"4k3/8/8/8/8/8/4P3/4K3 b - - 0 1", -250, -50},
      // A lone minor piece cannot mate: a network that learned from games may value it lower.
      {"4k3/8/8/8/8/8/8/1N2K3 w - - 0 1", 100, 450},
      {"4k3/8/8/8/8/8/8/1B2K3 w - - 0 1", 100, 450},
      {"4k3/8/8/8/8/8/8/R3K3 w - - 0 1", 300, 700},
      {"4k3/8/8/8/8/8/8/3QK3 w - - 0 1", 600, 1200},
      // A rook down from the start loses nearly every self-play game: the trained value drifts below
      // the material count's 500, but not beyond what a queen is worth.
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBN1 w Qkq - 0 1", -1200, -350},
      // Far ahead still means more is better.
      {"4k3/8/8/8/8/8/8/QQQQKQQQ w - - 0 1", 1400, NNUE_EVAL_LIMIT},
  };
  for (const Case& c : cases) {
    const EngineBoard b = board(c.fen);
    const int32_t eval = nnue_evaluate(nnue_root_accumulator(b), b);
    EXPECT_GE(eval, c.low) << c.fen;
    EXPECT_LE(eval, c.high) << c.fen;
  }
  const auto eval_of = [](const char* fen) {
    const EngineBoard b = board(fen);
    return nnue_evaluate(nnue_root_accumulator(b), b);
  };
  EXPECT_GT(eval_of("4k3/8/8/8/8/8/8/3QK3 w - - 0 1"), eval_of("4k3/8/8/8/8/8/8/R3K3 w - - 0 1"));
  EXPECT_GT(eval_of("4k3/8/8/8/8/8/8/R3K3 w - - 0 1"), eval_of("4k3/8/8/8/8/8/8/1B2K3 w - - 0 1"));
}

TEST(Nnue, FeatureIndexFlipsForBlackAndMirrorsOnTheKingSide) {
  struct Case {
    Color view;
    Square king;
    Color color;
    PieceType type;
    Square square;
    int index;
  } cases[] = {
      {White, 3, White, Pawn, 8, 8},                     // king d1: as it stands
      {White, 4, White, Pawn, 8, 15},                    // king e1: a2 seen as h2
      {White, 3, Black, Queen, 59, 384 + 4 * 64 + 59},   // the other side's pieces from 384
      {Black, 59, Black, King, 59, 5 * 64 + 3},          // Black's king d8 seen as d1
      {Black, 60, White, Pawn, 12, 384 + (12 ^ 56 ^ 7)},  // king e8: flipped and mirrored
  };
  for (const Case& c : cases) EXPECT_EQ(nnue_feature_index(c.view, c.king, c.color, c.type, c.square), c.index);
}

TEST(Nnue, BucketFollowsThePieceCountAndStaysInTheTables) {
  const int buckets[][2] = {{0, 0}, {1, 0}, {2, 0}, {5, 0}, {6, 1}, {9, 1}, {10, 2}, {29, 6}, {30, 7}, {32, 7}, {33, 7}, {64, 7}};
  for (const auto& [count, bucket] : buckets) EXPECT_EQ(nnue_bucket(count), bucket) << count << " pieces";

  // A network of output biases alone shows which bucket the evaluation reads: 4080 * k gives 100 * k.
  auto net = std::make_unique<NnueNetwork>();
  for (int k = 0; k < NNUE_BUCKETS; ++k) net->output_biases[k] = static_cast<int16_t>(4080 * k);
  const struct {
    const char* fen;
    int32_t eval;
  } cases[] = {
      {"4k3/8/8/8/8/8/8/4K3 w - - 0 1", 0},
      {"4k3/8/8/8/8/8/8/RN2K3 w - - 0 1", 0},
      {"4k3/8/8/8/8/8/8/RNB1K2R w - - 0 1", 100},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 700},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/1NBQKBN1 b kq - 0 1", 700},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/1NBQKB2 b kq - 0 1", 600},
  };
  for (const auto& c : cases) {
    const EngineBoard b = board(c.fen);
    EXPECT_EQ(nnue_evaluate(*net, nnue_root_accumulator(*net, b), b), c.eval) << c.fen;
  }
}

// The accumulator built move by move equals the one built from scratch through a new cache, in
// random games that castle, take en passant, promote and walk kings across the d/e boundary; the
// vector code agrees with the scalar reference at every step.
TEST(Nnue, IncrementalAccumulatorEqualsRefreshOverRandomGames) {
  const auto net = test::tame_network(11);
  Random rng{2024};
  int castles = 0, en_passant = 0, promotions = 0, capture_promotions = 0, king_crossings = 0, steps = 0;
  for (int round = 0; round < 6; ++round) {
    for (const std::string& fen : test::game_starts()) {
      const test::Game game = test::random_game(fen, 160, rng);
      AccumulatorCache cache(*net), scalar_cache(*net);
      Accumulator acc = nnue_root_accumulator(*net, game.boards[0]);
      Accumulator scalar_acc = acc;
      for (size_t i = 0; i < game.moves.size(); ++i) {
        const EngineBoard& before = game.boards[i];
        const EngineMove m = game.moves[i];
        const unsigned kind = move_kind(m);
        castles += kind == KingCastle || kind == QueenCastle;
        en_passant += kind == EnPassant;
        promotions += is_promotion(m) && !is_capture(m);
        capture_promotions += is_promotion(m) && is_capture(m);
        king_crossings += before.mailbox[move_from(m)] == King && (file_of(move_from(m)) >= 4) != (file_of(move_to(m)) >= 4);

        Accumulator child, scalar_child;
        nnue_make_move(*net, child, acc, before, m, cache);
        nnue_scalar::make_move(*net, scalar_child, scalar_acc, before, m, scalar_cache);
        const EngineBoard& now = game.boards[i + 1];
        const Accumulator fresh = nnue_root_accumulator(*net, now);
        ASSERT_TRUE(same_halves(child, fresh)) << fen << " then " << move_to_uci(m) << " to " << now.to_fen();
        ASSERT_TRUE(same_halves(scalar_child, fresh)) << now.to_fen();
        ASSERT_EQ(nnue_evaluate(*net, child, now), nnue_scalar::evaluate(*net, child, now)) << now.to_fen();
        acc = child;
        scalar_acc = scalar_child;
        ++steps;
      }
    }
  }
  EXPECT_GT(steps, 2000);
  EXPECT_GT(castles, 0);
  EXPECT_GT(en_passant, 0);
  EXPECT_GT(promotions, 0);
  EXPECT_GT(capture_promotions, 0);
  EXPECT_GT(king_crossings, 10);
}

// A cache entry refreshed for one board and then another gives the same half as a new cache.
TEST(Nnue, RefreshThroughAUsedCacheEqualsAFreshOne) {
  const auto net = test::tame_network(5);
  Random rng{77};
  AccumulatorCache cache(*net);
  for (const std::string& fen : test::game_starts()) {
    const test::Game game = test::random_game(fen, 60, rng);
    for (const EngineBoard& b : game.boards) {
      Accumulator acc, scalar_acc;
      AccumulatorCache scalar_cache(*net);
      for (const Color view : {White, Black}) {
        nnue_refresh(*net, acc, view, b, cache);
        nnue_scalar::refresh(*net, scalar_acc, view, b, scalar_cache);
      }
      ASSERT_TRUE(same_halves(acc, nnue_root_accumulator(*net, b))) << b.to_fen();
      ASSERT_TRUE(same_halves(scalar_acc, acc)) << b.to_fen();
    }
  }
}

// The king's move across the d/e boundary refreshes the mover's half through the cache entry of its
// new mirror state; every other move, and the other side's half, is updated in place.
TEST(Nnue, OnlyAKingCrossingTheCentreRefreshes) {
  const struct {
    const char* fen;
    const char* move;
    bool refreshes;
  } cases[] = {
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1d1", true},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1f1", false},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1c1", true},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1g1", false},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "a1a8", false},
      {"r3k2r/8/8/8/8/8/8/R2K3R w kq - 0 1", "d1e1", true},
      {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", "e8c8", true},
      {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", "e8g8", false},
  };
  const auto net = test::tame_network(3);
  for (const auto& c : cases) {
    const EngineBoard b = board(c.fen);
    const Color us = b.us();
    AccumulatorCache cache(*net);
    Accumulator parent;
    nnue_refresh(*net, parent, White, b, cache);
    nnue_refresh(*net, parent, Black, b, cache);
    const AccumulatorCache before = cache;

    const EngineMove m = find_move(b, c.move);
    Accumulator child;
    nnue_make_move(*net, child, parent, b, m, cache);
    EngineBoard next = b;
    next.make_move(m);
    EXPECT_TRUE(same_halves(child, nnue_root_accumulator(*net, next))) << c.move;

    // A refresh leaves the new board's bitboards in the entry of the mover's new mirror state.
    const auto& entry = cache.entries[us * 2 + (file_of(next.king_square(us)) >= 4)];
    const bool refreshed = std::memcmp(entry.colors, next.colors, sizeof next.colors) == 0 &&
                           std::memcmp(entry.pieces, next.pieces, sizeof next.pieces) == 0;
    EXPECT_EQ(refreshed, c.refreshes) << c.fen << " " << c.move;
    const int other = opponent(us) * 2;
    EXPECT_EQ(std::memcmp(&cache.entries[other], &before.entries[other], 2 * sizeof cache.entries[0]), 0) << c.move;
    if (!c.refreshes) {
      EXPECT_EQ(std::memcmp(&cache, &before, sizeof cache), 0) << c.move;
    }
  }
}

// The board turned upside down with colours and side to move exchanged.
EngineBoard colour_flipped(const EngineBoard& b) {
  const std::string fen = b.to_fen();
  const std::string placement = fen.substr(0, fen.find(' '));
  std::string flipped;
  for (size_t end = placement.size(); end != std::string::npos;) {
    const size_t slash = placement.rfind('/', end - 1);
    const size_t start = slash == std::string::npos ? 0 : slash + 1;
    if (!flipped.empty()) flipped += '/';
    flipped += placement.substr(start, end - start);
    end = slash;
  }
  for (char& ch : flipped) ch = std::isupper(ch) ? std::tolower(ch) : std::toupper(ch);
  // White's rights become Black's and the other way round.
  std::string castling;
  if (b.castling & BLACK_KING_SIDE) castling += 'K';
  if (b.castling & BLACK_QUEEN_SIDE) castling += 'Q';
  if (b.castling & WHITE_KING_SIDE) castling += 'k';
  if (b.castling & WHITE_QUEEN_SIDE) castling += 'q';
  if (castling.empty()) castling = "-";
  std::string ep = "-";
  if (b.ep_square != NO_SQUARE) ep = square_name(b.ep_square ^ 56);
  char rest[64];
  std::snprintf(rest, sizeof rest, " %s %s %s %u %u", b.side_to_move == White ? "b" : "w", castling.c_str(), ep.c_str(),
                b.halfmove_clock, b.fullmove_number);
  return board(flipped + rest);
}

TEST(Nnue, EvaluationIsTheSameForTheColourFlippedBoard) {
  const auto tame = test::tame_network(19);
  const auto extreme = test::extreme_network(23);
  Random rng{5};
  for (const std::string& fen : test::game_starts()) {
    const test::Game game = test::random_game(fen, 80, rng);
    for (const EngineBoard& b : game.boards) {
      const EngineBoard f = colour_flipped(b);
      ASSERT_EQ(f.castling, ((b.castling & 3) << 2) | (b.castling >> 2)) << b.to_fen() << " / " << f.to_fen();
      for (const NnueNetwork* net : {static_cast<const NnueNetwork*>(tame.get()), static_cast<const NnueNetwork*>(extreme.get()), &nnue_network()})
        ASSERT_EQ(nnue_evaluate(*net, nnue_root_accumulator(*net, b), b),
                  nnue_evaluate(*net, nnue_root_accumulator(*net, f), f))
            << b.to_fen() << " / " << f.to_fen();
    }
  }
}

// Sums that wrap, hidden values far outside 0..255, output weights at ±128 and output sums that wrap
// in 32 bits: the vector code still gives the scalar reference's results, within the bound.
TEST(Nnue, VectorCodeMatchesTheScalarReferenceOnExtremeValues) {
  const auto net = test::extreme_network(41);
  Random rng{99};
  for (const std::string& fen : test::game_starts()) {
    const test::Game game = test::random_game(fen, 100, rng);
    AccumulatorCache cache(*net), scalar_cache(*net);
    Accumulator acc = nnue_root_accumulator(*net, game.boards[0]), scalar_acc = acc;
    for (size_t i = 0; i < game.moves.size(); ++i) {
      Accumulator child, scalar_child;
      nnue_make_move(*net, child, acc, game.boards[i], game.moves[i], cache);
      nnue_scalar::make_move(*net, scalar_child, scalar_acc, game.boards[i], game.moves[i], scalar_cache);
      ASSERT_TRUE(same_halves(child, scalar_child)) << game.boards[i + 1].to_fen();
      acc = child;
      scalar_acc = scalar_child;
    }
  }

  // Random and saturated accumulators under every bucket.
  const EngineBoard boards[] = {board("4k3/8/8/8/8/8/8/4K3 w - - 0 1"), board("4k3/8/8/8/8/8/8/4K3 b - - 0 1"),
                                board("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1"),
                                board("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1")};
  for (int round = 0; round < 400; ++round) {
    Accumulator acc;
    const int mode = round % 4;
    for (auto& half : acc.values)
      for (int16_t& v : half)
        v = mode == 0 ? int16_t{255} : mode == 1 ? static_cast<int16_t>(rng.in(-32768, 32767))
                                                  : static_cast<int16_t>(rng.in(-300, 600));
    for (const EngineBoard& b : boards) {
      const int32_t eval = nnue_evaluate(*net, acc, b);
      ASSERT_EQ(eval, nnue_scalar::evaluate(*net, acc, b)) << "round " << round;
      ASSERT_LE(std::abs(eval), NNUE_EVAL_LIMIT);
    }
  }
}

// Sums beyond 32 bits wrap, the same in every build, rather than being undefined; the result is then
// clamped to the bound. x = 255 and w = 127 give 8,258,175 per lane.
TEST(Nnue, OverflowingSumsWrapIn32Bits) {
  const struct {
    int lanes;
    int32_t eval;
  } cases[] = {
      // 2048 lanes: 16,912,742,400 wraps to -267,126,784; / 255 = -1,047,556; * 400 / 16320.
      {2048, -25675},
      // 242 lanes: 1,998,478,350 fits, / 255 = 7,837,170, but * 400 wraps to -1,160,099,296.
      {242, -NNUE_EVAL_LIMIT},
      {100, NNUE_EVAL_LIMIT},  // no wrap: 3,238,500 * 400 / 16320 = 79,375, clamped
      {30, 23'812},            // no wrap, no clamp: 971,550 * 400 / 16320
  };
  const EngineBoard b = board("4k3/8/8/8/8/8/8/4K3 w - - 0 1");
  for (const auto& c : cases) {
    auto net = std::make_unique<NnueNetwork>();
    for (int i = 0; i < c.lanes; ++i) net->output_weights[0][i] = 127;
    Accumulator acc;
    for (auto& half : acc.values) std::fill(std::begin(half), std::end(half), int16_t{255});
    EXPECT_EQ(nnue_evaluate(*net, acc, b), c.eval) << c.lanes;
    EXPECT_EQ(nnue_scalar::evaluate(*net, acc, b), c.eval) << c.lanes;
  }
}

TEST(Nnue, StackHoldsAlignedCopiesOfTheRoot) {
  AccumulatorStack stack;
  EXPECT_TRUE(stack.empty());
  const EngineBoard b = EngineBoard::startpos();
  const Accumulator root = nnue_root_accumulator(b);
  stack.fill(root);
  ASSERT_FALSE(stack.empty());
  for (int ply = 0; ply < MAX_PLY; ++ply) {
    EXPECT_EQ(reinterpret_cast<uintptr_t>(&stack[ply]) % 64, 0u);
    EXPECT_TRUE(same_halves(stack[ply], root)) << ply;
  }
  // A new search refills the same stack.
  stack[5].values[0][0] = 1234;
  stack.fill(root);
  EXPECT_TRUE(same_halves(stack[5], root));
}

TEST(NnueDeathTest, MovesThatDoNotBelongToTheBoardEndTheProcess) {
  const EngineBoard b = EngineBoard::startpos();
  const Accumulator parent = nnue_root_accumulator(b);
  AccumulatorCache cache;
  Accumulator child;
  EXPECT_DEATH(nnue_make_move(child, parent, b, make_move_value(28, 36, Quiet), cache), "çıkış karesinde taş olmalı");
  EXPECT_DEATH(nnue_make_move(child, parent, b, make_move_value(12, 28, Capture), cache),
               "varış karesinde taş olmalı");
}

}  // namespace
}  // namespace korvane
