/*
 * Tests the NNUE trainer against the engine it feeds: the strict reader of FEN | score | result
 * lines and its per-fault counts, the binary position cache, export of the integer network in the
 * engine's layout, float checkpoints, agreement of the trainer's integer evaluation with the
 * engine's, and a short training run. Positions come from random_positions, which plays random
 * legal games, and white_score supplies target scores from the embedded network. Data flows from
 * text through parse_data_line or read_data_text into PackedPosition, then sparse_row into
 * quantised_evaluate or float_output, while quantise, write_network, read_network and dequantise
 * carry a FloatNetwork to the engine's file and back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "attacks.h"
#include "data.h"
#include "network.h"
#include "nnue.h"
#include "train.h"

namespace trainer {
namespace {

using korvane::EngineBoard;

// A fresh folder per test, removed afterwards.
class TempFolder {
 public:
  // Named by process id and test name so concurrent runs and different tests get different
  // folders; a leftover from an earlier run is cleared first.
  TempFolder() {
    path_ = std::filesystem::temp_directory_path() /
            ("trainer_test_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  // Removes the folder and all it holds when the test ends, also after a failed assertion returns
  // early.
  ~TempFolder() { std::filesystem::remove_all(path_); }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// Binary mode keeps the text byte for byte, so the \r\n line ends a test writes reach the file
// unchanged.
void write_text(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// Positions of random games from the start: castling, promotions, kings on both wings, few pieces.
std::vector<EngineBoard> random_positions(size_t count, uint64_t seed) {
  // A fixed seed gives the same positions on every run.
  std::mt19937_64 rng(seed);
  std::vector<EngineBoard> boards;
  while (boards.size() < count) {
    EngineBoard b = EngineBoard::startpos();
    // A game ends at 300 plies, at no legal move or once the halfmove clock passes 100, and a new
    // one starts until count boards are collected; each position after a move is kept.
    for (int ply = 0; ply < 300 && boards.size() < count; ++ply) {
      const korvane::EngineMoveList moves = korvane::generate_legal_moves(b);
      if (moves.size() == 0 || b.halfmove_clock > 100) break;
      // Prefer captures now and then, so that games reach the endgame buckets.
      korvane::EngineMove m = moves.moves[rng() % moves.size()];
      // Each capture replaces the pick with even odds, so a later capture can override an earlier
      // one and captures come up more often than chance.
      for (korvane::EngineMove c : moves)
        if (korvane::is_capture(c) && rng() % 2) m = c;
      b.make_move(m);
      boards.push_back(b);
    }
  }
  return boards;
}

// Writes the line form the reader expects: FEN, score and result separated by a space, a bar and a
// space.
std::string data_line(const EngineBoard& b, int score, const char* result) {
  return b.to_fen() + " | " + std::to_string(score) + " | " + result;
}

// The embedded network's evaluation, White's view: a learnable stand-in for a search score.
int white_score(const EngineBoard& b) {
  // Negating for Black turns the side-to-move score into White's view.
  const int v = korvane::nnue_evaluate(korvane::nnue_root_accumulator(b), b);
  return b.side_to_move == korvane::White ? v : -v;
}

TEST(TrainerStrictReader, AcceptsExactlyTheSelfPlayLineForm) {
  const std::string start = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
  // The cases pin the accepted form: exactly space-bar-space between three fields; a six-field FEN
  // with single spaces that the reader takes as a position, refusing a missing king, twenty-four
  // pawns or the side not to move in check; a score from -31871 to 31871 with no plus sign,
  // leading zero or -0; and a result of exactly 0.0, 0.5 or 1.0 with nothing after it.
  struct Case {
    std::string line;
    bool accepted;
    LineFault fault;
  } cases[] = {
      {start + " | 25 | 0.5", true, {}},
      {start + " | -31871 | 0.0", true, {}},
      {start + " | 31871 | 1.0", true, {}},
      {start + " | 0 | 1.0", true, {}},
      {"8/8/8/4k3/8/8/4P3/4K3 b - - 12 57 | -140 | 1.0", true, {}},
      {start + " | 25", false, LineFault::Fields},
      {start + " | 25 | 0.5 | 1", false, LineFault::Fields},
      {start + "|25|0.5", false, LineFault::Fields},
      {start + " | 25 |0.5", false, LineFault::Fields},
      {"", false, LineFault::Fields},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 | 25 | 0.5", false, LineFault::Fen},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq | 25 | 0.5", false, LineFault::Fen},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1 x | 25 | 0.5", false, LineFault::Fen},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR  w KQkq - 0 1 | 25 | 0.5", false, LineFault::Fen},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 +1 | 25 | 0.5", false, LineFault::Fen},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNX w KQkq - 0 1 | 25 | 0.5", false, LineFault::Fen},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQ1BNR w kq - 0 1 | 25 | 0.5", false, LineFault::Fen},
      {"4k3/8/8/8/8/8/8/4K2R w - - 0 1 extra | 25 | 0.5", false, LineFault::Fen},
      {"rnbqkbnr/pppppppp/8/8/PPPPPPPP/PPPPPPPP/PPPPPPPP/RNBQKBNR w - - 0 1 | 25 | 0.5", false, LineFault::Fen},
      {"4k2R/8/8/8/8/8/8/4K3 w - - 0 1 | 25 | 0.5", false, LineFault::Fen},  // Black, not to move, in check
      {start + " | +25 | 0.5", false, LineFault::Score},
      {start + " | 025 | 0.5", false, LineFault::Score},
      {start + " | -0 | 0.5", false, LineFault::Score},
      {start + " | 31872 | 0.5", false, LineFault::Score},
      {start + " | -31872 | 0.5", false, LineFault::Score},
      {start + " | 99999999999 | 0.5", false, LineFault::Score},
      {start + " | 2.5 | 0.5", false, LineFault::Score},
      {start + " |  | 0.5", false, LineFault::Score},
      {start + " | 25 | 1", false, LineFault::Result},
      {start + " | 25 | 1/2-1/2", false, LineFault::Result},
      {start + " | 25 | 0.5 ", false, LineFault::Result},
      {start + " | 25 | 1.00", false, LineFault::Result},
      {start + " | 25 | ", false, LineFault::Result},
  };
  for (const Case& c : cases) {
    const auto parsed = parse_data_line(c.line);
    EXPECT_EQ(parsed.has_value(), c.accepted) << c.line;
    // The fault kind is checked only for lines that should be and are rejected; a wrongly accepted
    // line has already failed the check above.
    if (!c.accepted && !parsed) {
      EXPECT_EQ(parsed.error().fault, c.fault) << c.line;
    }
  }

  // Result 1.0 is stored as 2 and Black to move as 1; the clocks are not kept, so the FEN comes
  // back with 0 1.
  const auto black = parse_data_line("8/8/8/4k3/8/8/4P3/4K3 b - - 12 57 | -140 | 1.0");
  ASSERT_TRUE(black);
  EXPECT_EQ(black->score, -140);
  EXPECT_EQ(black->result, 2);
  EXPECT_EQ(black->side_to_move, 1);
  EXPECT_EQ(position_fen(*black), "8/8/8/4k3/8/8/4P3/4K3 b - - 0 1");
}

TEST(TrainerStrictReader, CountsBadLinesAndKeepsEveryGoodOneInTheCache) {
  TempFolder folder;
  const std::vector<EngineBoard> boards = random_positions(300, 7);
  std::string text;
  int expected_bad[LINE_FAULT_COUNT] = {};
  for (size_t i = 0; i < boards.size(); ++i) {
    // Results cycle 1.0, 0.5, 0.0 and scores run from -150 to 149, so each record can be matched
    // to its board below.
    const char* result = i % 3 == 0 ? "1.0" : i % 3 == 1 ? "0.5" : "0.0";
    text += data_line(boards[i], static_cast<int>(i) - 150, result);
    // Every fifth line ends in \r\n, which the reader must accept.
    text += i % 5 == 0 ? "\r\n" : "\n";
    if (i % 40 == 0) text += "\n";  // empty lines: skipped, not counted
    // Boards 7, 57 and so on add a one-field line and a line with an exponent score; the counters
    // they bump give the fault order Fields, Fen, Score, Result.
    if (i % 50 == 7) {
      text += "garbage\n";
      ++expected_bad[0];
      text += boards[i].to_fen() + " | 1e3 | 0.5\n";
      ++expected_bad[2];
    }
  }
  // A board with no pieces is a Fen fault, and a result of draw on the unterminated last line is a
  // Result fault.
  text += "8/8/8/8/8/8/8/8 w - - 0 1 | 0 | 0.5\n";
  ++expected_bad[1];
  text += data_line(boards[0], 3, "draw");  // the last line may lack its line end
  ++expected_bad[3];
  write_text(folder.file("games.txt"), text);

  std::vector<PackedPosition> positions;
  ConvertStats stats;
  ASSERT_TRUE(read_data_text(folder.file("games.txt"), positions, stats, 0));
  EXPECT_EQ(stats.accepted, boards.size());
  // Every non-empty line is either accepted or rejected once, so lines equals accepted plus
  // rejected.
  EXPECT_EQ(stats.lines, boards.size() + stats.rejected_total());
  for (int k = 0; k < LINE_FAULT_COUNT; ++k) EXPECT_EQ(stats.rejected[k], static_cast<uint64_t>(expected_bad[k])) << k;

  ASSERT_TRUE(write_cache(folder.file("games.cache"), positions));
  std::vector<PackedPosition> again;
  ASSERT_TRUE(read_cache(folder.file("games.cache"), again));
  ASSERT_EQ(again.size(), boards.size());
  // The cache round trip must reproduce the records byte for byte.
  EXPECT_EQ(std::memcmp(again.data(), positions.data(), positions.size() * sizeof(PackedPosition)), 0);
  for (size_t i = 0; i < boards.size(); ++i) {
    const std::string fen = boards[i].to_fen();
    // Compares the board field, the space and the side-to-move letter; castling and later fields
    // are left out.
    EXPECT_EQ(position_fen(again[i]).substr(0, fen.find(' ') + 2), fen.substr(0, fen.find(' ') + 2));
    EXPECT_EQ(again[i].score, static_cast<int>(i) - 150);
    EXPECT_EQ(again[i].result, i % 3 == 0 ? 2 : i % 3 == 1 ? 1 : 0);
  }

  ConvertStats missing_stats;
  // A missing file is an error naming the file and the system error, not an empty read.
  const auto missing = read_data_text(folder.file("absent.txt"), positions, missing_stats);
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("absent.txt: cannot open: No such file or directory (os error 2)"),
            std::string::npos);
}

TEST(TrainerCache, RefusesDamagedFilesWhole) {
  TempFolder folder;
  std::vector<PackedPosition> positions;
  for (const EngineBoard& b : random_positions(20, 3)) positions.push_back(pack_position(b, 10, 1));
  ASSERT_TRUE(write_cache(folder.file("good.cache"), positions));
  std::ifstream in(folder.file("good.cache"), std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), {}};
  // The cache is a 16-byte header followed by fixed-size records.
  ASSERT_EQ(bytes.size(), 16 + 20 * sizeof(PackedPosition));

  std::string no_kings = bytes;
  PackedPosition bad = positions[5];
  // Clears both 4-bit halves of each of the first 16 bytes of pieces, zeroing all 32 piece codes
  // of record 5.
  for (int i = 0; i < 32; ++i) bad.pieces[i / 2] = static_cast<uint8_t>(bad.pieces[i / 2] & ~(15 << (4 * (i % 2))));
  std::memcpy(&no_kings[16 + 5 * sizeof(PackedPosition)], &bad, sizeof bad);
  std::string huge_count = bytes;
  // Setting the header's last byte to 0x7f gives a header that no longer matches the 20 records
  // that follow.
  huge_count[15] = 0x7f;
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"magic", "VLMDATA2" + bytes.substr(8)},
      {"truncated", bytes.substr(0, bytes.size() - 1)},
      {"longer", bytes + "x"},
      {"count", huge_count},
      {"pieces", no_kings},
  };
  // A refused file leaves the output vector as it was: three default records, not a partial read.
  for (const auto& c : cases) {
    write_text(folder.file(c.name), c.bytes);
    std::vector<PackedPosition> read(3);
    EXPECT_FALSE(read_cache(folder.file(c.name), read)) << c.name;
    EXPECT_EQ(read.size(), 3u) << c.name;
  }
}

TEST(TrainerExport, WritesTheEngineLayoutWithinItsRangesAndTheFixedBiases) {
  TempFolder folder;
  FloatNetwork net = FloatNetwork::random(5);
  // Values far outside every range must come out clamped, not wrapped.
  std::mt19937_64 rng(9);
  std::uniform_real_distribution<float> wild(-10.0f, 10.0f);
  // Every weight and bias is drawn from ±10, far past each clamp, so both ends of every range are
  // reached.
  for (float& w : net.feature_weights) w = wild(rng);
  for (float& w : net.feature_biases) w = wild(rng);
  for (float& w : net.output_weights) w = wild(rng);
  net.feature_weights[5 * HIDDEN + 7] = 0.5f;             // 127.5 rounds away from zero
  net.feature_weights[767 * HIDDEN + 1023] = -1.0f / 255;  // the last row's last value
  net.feature_biases[1] = 0.1f;                           // 25.5 → 26
  net.output_weights[3 * 2 * HIDDEN + 1030] = -1.0f;      // bucket 3, other side's half, unit 6
  net.output_weights[7 * 2 * HIDDEN + 2047] = 0.5f;

  // quantise maps floats to 16-bit integers, feature weights and biases at 255 per 1.0 and output
  // weights at 64 per 1.0, rounding half away from zero: 0.5 × 255 = 127.5 gives 128, -1/255 gives
  // -1, 0.1 × 255 gives 26, -1.0 × 64 gives -64 and 0.5 × 64 gives 32.
  ASSERT_TRUE(write_network(folder.file("net.nnue"), *quantise(net)));
  std::ifstream in(folder.file("net.nnue"), std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), {}};
  // Layout: 768 × 1024 feature weights end at byte 1,572,864, 1024 feature biases at 1,574,912 and
  // 8 × 2048 output weights at 1,607,680; eight output biases follow to 1,607,696, then zero bytes
  // to the end at 1,607,744.
  ASSERT_EQ(bytes.size(), 1'607'744u);
  // memcpy reads each 16-bit value without casting an unaligned pointer.
  const auto at = [&](size_t offset) {
    int16_t v;
    std::memcpy(&v, bytes.data() + offset, 2);
    return v;
  };
  EXPECT_EQ(at((5 * 1024 + 7) * 2), 128);
  EXPECT_EQ(at((767 * 1024 + 1023) * 2), -1);
  EXPECT_EQ(at(1'572'864 + 1 * 2), 26);
  EXPECT_EQ(at(1'574'912 + (3 * 2048 + 1030) * 2), -64);
  EXPECT_EQ(at(1'574'912 + (7 * 2048 + 2047) * 2), 32);
  // The eight output biases come out as these fixed values whatever the float network holds.
  const int16_t biases[8] = {-33, 49, 360, 573, 601, 473, 399, 314};
  for (int b = 0; b < 8; ++b) EXPECT_EQ(at(1'607'680 + b * 2), biases[b]);
  for (size_t i = 1'607'696; i < bytes.size(); ++i) EXPECT_EQ(bytes[i], 0) << i;

  // Each block has its own clamp range; seen_low and seen_high start at 0, which lies inside every
  // range.
  struct Range {
    size_t first, count;
    int low, high;
  } ranges[] = {{0, 768 * 1024, -505, 363}, {1'572'864, 1024, -227, 174}, {1'574'912, 8 * 2048, -127, 127}};
  for (const Range& r : ranges) {
    int seen_low = 0, seen_high = 0;
    for (size_t i = 0; i < r.count; ++i) {
      const int v = at(r.first + 2 * i);
      seen_low = std::min(seen_low, v);
      seen_high = std::max(seen_high, v);
    }
    // Wild values reach both ends of the range and never pass them.
    EXPECT_EQ(seen_low, r.low);
    EXPECT_EQ(seen_high, r.high);
  }

  // The buffer read_network returns matches the file byte for byte, and a file one byte short is
  // refused.
  auto read = read_network(folder.file("net.nnue"));
  ASSERT_TRUE(read);
  EXPECT_EQ(std::memcmp(read->get(), bytes.data(), bytes.size()), 0);
  write_text(folder.file("short.nnue"), bytes.substr(1));
  EXPECT_FALSE(read_network(folder.file("short.nnue")));

  // A network file read back as floats exports to the same bytes, so training can start from it.
  EXPECT_EQ(std::memcmp(quantise(dequantise(**read)).get(), bytes.data(), bytes.size()), 0);
}

TEST(TrainerCheckpoint, SavesAndResumesExactlyAndRefusesDamagedFiles) {
  TempFolder folder;
  const FloatNetwork net = FloatNetwork::random(11);
  ASSERT_TRUE(save_checkpoint(folder.file("a.ckpt"), net));
  auto loaded = load_checkpoint(folder.file("a.ckpt"));
  ASSERT_TRUE(loaded);
  // Floats are compared exactly: the checkpoint must give back the very same values.
  EXPECT_EQ(loaded->feature_weights, net.feature_weights);
  EXPECT_EQ(loaded->feature_biases, net.feature_biases);
  EXPECT_EQ(loaded->output_weights, net.output_weights);

  std::ifstream in(folder.file("a.ckpt"), std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), {}};
  // Kinds of damage, each refused: the last float cut off, a NaN at byte 24 + 100 × 4, a changed
  // shape field, and a one-byte file.
  std::string not_finite = bytes;
  const float nan = std::nanf("");
  std::memcpy(&not_finite[24 + 100 * 4], &nan, 4);
  std::string other_shape = bytes;
  // Byte 13 is the high byte of the hidden size, so 8 there reads 8 × 256.
  other_shape[13] = 8;  // a hidden size of 2048
  for (const std::string& damaged : {bytes.substr(0, bytes.size() - 4), not_finite, other_shape, std::string("x")}) {
    write_text(folder.file("bad.ckpt"), damaged);
    EXPECT_FALSE(load_checkpoint(folder.file("bad.ckpt")));
  }
}

// The trainer's integer evaluation, from the packed position's sparse rows, against the engine's own
// on thousands of positions: random networks that clip at both ends and saturate, and the shipped file.
TEST(TrainerExactness, TrainerEvaluationEqualsTheEngines) {
  std::vector<std::unique_ptr<korvane::NnueNetwork>> nets;
  nets.push_back(quantise(FloatNetwork::random(21)));
  FloatNetwork wide = FloatNetwork::random(22);
  std::mt19937_64 rng(23);
  std::uniform_real_distribution<float> any(-2.0f, 2.0f);
  // wide is spread over ±2 and then passed through clip() before quantising.
  for (float& w : wide.feature_weights) w = any(rng);
  for (float& w : wide.feature_biases) w = any(rng);
  for (float& w : wide.output_weights) w = any(rng);
  wide.clip();
  nets.push_back(quantise(wide));
  auto shipped = read_network(KORVANE_NETWORK_FILE);
  ASSERT_TRUE(shipped) << shipped.error();
  nets.push_back(std::move(*shipped));

  const std::vector<EngineBoard> boards = random_positions(3000, 31);
  int buckets_seen[8] = {};
  for (const auto& net : nets) {
    int mismatches = 0;
    for (const EngineBoard& b : boards) {
      // Each board goes through the text reader, so the packed form is the one training uses.
      const auto packed = parse_data_line(data_line(b, 0, "0.5"));
      ASSERT_TRUE(packed);
      const SparseRow row = sparse_row(*packed);
      // Buckets are counted over all three networks; the final check requires each of the eight to
      // occur.
      ++buckets_seen[row.bucket];
      const int32_t engine = korvane::nnue_evaluate(*net, korvane::nnue_root_accumulator(*net, b), b);
      // Only the first four mismatches are described, to keep the output short; all are counted.
      if (quantised_evaluate(*net, row) != engine && ++mismatches < 5)
        ADD_FAILURE() << b.to_fen() << ": trainer " << quantised_evaluate(*net, row) << ", engine " << engine;
    }
    EXPECT_EQ(mismatches, 0);
  }
  // Random play with the capture preference must reach every bucket, or some buckets' output
  // weights would go unchecked.
  for (int bucket = 0; bucket < 8; ++bucket) EXPECT_GT(buckets_seen[bucket], 0) << bucket;
}

// The float network's arithmetic is the engine's: given the exported weights read back at 255 and 64
// per 1.0 (the export test pins those scales), it computes what the engine computes, up to the
// engine's truncations, at 400 centipawns per 1.0 and with the same bucket and biases.
TEST(TrainerExactness, QuantisedEvaluationFollowsTheFloatNetwork) {
  FloatNetwork net = FloatNetwork::random(41);
  for (float& w : net.output_weights) w *= 20.0f;  // outputs of thousands of centipawns show scale errors
  net.clip();
  const auto q = quantise(net);
  FloatNetwork read_back = net;
  // read_back replaces each float weight with its exported integer divided by the scale, so
  // float_output sees exactly the exported values.
  for (int i = 0; i < INPUTS * HIDDEN; ++i) read_back.feature_weights[i] = q->feature_weights[i / HIDDEN][i % HIDDEN] / 255.0f;
  for (int j = 0; j < HIDDEN; ++j) read_back.feature_biases[j] = q->feature_biases[j] / 255.0f;
  for (int i = 0; i < BUCKETS * 2 * HIDDEN; ++i)
    read_back.output_weights[i] = q->output_weights[i / (2 * HIDDEN)][i % (2 * HIDDEN)] / 64.0f;

  double total = 0, largest_error = 0;
  const std::vector<EngineBoard> boards = random_positions(500, 43);
  for (const EngineBoard& b : boards) {
    const SparseRow row = sparse_row(pack_position(b, 0, 1));
    const int32_t engine = quantised_evaluate(*q, row);
    // float_output returns 1.0 per 400 centipawns; the gap to the engine's integer result must
    // stay below 1.5 centipawns, room only for truncation.
    largest_error = std::max<double>(largest_error, std::abs(float_output(read_back, row) * 400.0 - engine));
    total += std::abs(engine);
  }
  // A mean magnitude above 1000 centipawns makes sure a wrong scale factor would exceed the 1.5
  // bound.
  EXPECT_GT(total / boards.size(), 1000.0) << "the outputs are too small to show a wrong scale";
  EXPECT_LT(largest_error, 1.5);
}

// A small run on generated positions, scored by the material-counting network, learns: the held-out
// loss falls well below the random network's, and a checkpoint resumes with the very same loss.
TEST(TrainerTraining, LowersTheHeldOutLossAndResumesFromItsCheckpoint) {
  TempFolder folder;
  const std::vector<EngineBoard> boards = random_positions(2500, 51);
  std::string text;
  for (const EngineBoard& b : boards) {
    // Scores are clamped to ±3000 and the result follows the score, a win above 150, a loss below
    // -150, else a draw, so targets agree with each other.
    const int score = std::clamp(white_score(b), -3000, 3000);
    text += data_line(b, score, score > 150 ? "1.0" : score < -150 ? "0.0" : "0.5") + "\n";
  }
  write_text(folder.file("games.txt"), text);
  std::vector<PackedPosition> positions;
  ConvertStats stats;
  ASSERT_TRUE(read_data_text(folder.file("games.txt"), positions, stats));
  ASSERT_EQ(positions.size(), boards.size());

  // 15 % of positions are held out; the split is deterministic, as the repeated call shows.
  const DataSplit split = split_positions(positions, 0.15);
  ASSERT_GT(split.validation.size(), 250u);
  ASSERT_GT(split.training.size(), 1900u);
  EXPECT_EQ(split.training.size() + split.validation.size(), positions.size());
  EXPECT_EQ(split_positions(positions, 0.15).validation, split.validation);

  TrainOptions options;
  options.epochs = 4;
  options.batch_size = 64;
  options.learning_rate = 0.002;
  options.threads = 2;
  FloatNetwork net = FloatNetwork::random(1);
  // Held-out loss of the untrained network, the baseline the run must halve.
  const double before = mean_loss(net, positions, split.validation, 0.3f, 2);
  std::vector<EpochReport> reports;
  // The callback runs once per epoch, four times in all.
  train(net, positions, split, options, [&](const EpochReport& r) { reports.push_back(r); });
  ASSERT_EQ(reports.size(), 4u);
  EXPECT_LT(reports.back().validation_loss, before * 0.5);
  EXPECT_LT(reports.back().training_loss, reports.front().training_loss);

  ASSERT_TRUE(save_checkpoint(folder.file("net.ckpt"), net));
  auto resumed = load_checkpoint(folder.file("net.ckpt"));
  ASSERT_TRUE(resumed);
  // Exact equality: the resumed network has the same weights, and the loss is computed the same
  // way with the same thread count.
  EXPECT_EQ(mean_loss(*resumed, positions, split.validation, 0.3f, 2), reports.back().validation_loss);
}

}  // namespace
}  // namespace trainer
