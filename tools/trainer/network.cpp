/*
 * Carries out the float network's arithmetic and its two file forms. FloatNetwork keeps the
 * trainable values in flat vectors, and float_output, the checkpoint and quantise all read them in
 * the same layout. clip keeps each value inside the range its integer form must fit, and random,
 * load_checkpoint and dequantise all end by calling it. quantise and dequantise convert between
 * the floats and the engine's integer block using the scales 255 and 64. write_network and
 * read_network store that block as raw bytes, and quantised_evaluate repeats the engine's integer
 * arithmetic on a sparse row so that the check command can compare the two.
 */
#include "network.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

#include <fmt/format.h>

#include "io.h"

namespace trainer {

namespace {

constexpr char CHECKPOINT_MAGIC[8] = {'V', 'L', 'M', 'F', 'L', 'T', '0', '1'};

void clamp_all(std::vector<float>& values, float low, float high) {
  for (float& v : values) v = std::clamp(v, low, high);
}

// Rounds half away from zero, then clamps. For example, 0.5 at scale 255 is 127.5 and rounds to
// 128, while 3.0 at scale 255 is 765 and clamps to a feature-weight maximum of 363.
int16_t quantise_value(float value, float scale, int low, int high) {
  const long rounded = std::lround(value * scale);
  return static_cast<int16_t>(std::clamp<long>(rounded, low, high));
}

}  // namespace

FloatNetwork FloatNetwork::random(uint64_t seed) {
  FloatNetwork net;
  // The generator is seeded only from `seed`, so the same seed with the same standard library
  // gives the same starting network.
  std::mt19937_64 rng(seed);
  // About 30 inputs are active per point of view: hidden values start spread around the clipped
  // activation's working range.
  std::uniform_real_distribution<float> feature(-0.1f, 0.1f), bias(0.0f, 0.5f), output(-0.05f, 0.05f);
  for (float& w : net.feature_weights) w = feature(rng);
  for (float& b : net.feature_biases) b = bias(rng);
  for (float& w : net.output_weights) w = output(rng);
  net.clip();
  return net;
}

void FloatNetwork::clip() {
  // The float ranges are the integer ranges divided by their scales: feature weights run from
  // −505/255 ≈ −1.98 to 363/255 ≈ 1.42, and output weights span ±127/64 ≈ ±1.98.
  clamp_all(feature_weights, FEATURE_WEIGHT_MIN / HIDDEN_SCALE, FEATURE_WEIGHT_MAX / HIDDEN_SCALE);
  clamp_all(feature_biases, FEATURE_BIAS_MIN / HIDDEN_SCALE, FEATURE_BIAS_MAX / HIDDEN_SCALE);
  clamp_all(output_weights, OUTPUT_WEIGHT_MIN / OUTPUT_WEIGHT_SCALE, OUTPUT_WEIGHT_MAX / OUTPUT_WEIGHT_SCALE);
}

float float_output(const FloatNetwork& net, const SparseRow& row, float (&hidden)[2][HIDDEN]) {
  const uint16_t* inputs[2] = {row.own, row.other};
  // Both halves start from the same biases and add the same weight matrix. They differ only in
  // their input lists: own for the side to move, other for the opponent.
  for (int half = 0; half < 2; ++half) {
    float* h = hidden[half];
    std::copy_n(net.feature_biases.data(), HIDDEN, h);
    for (int i = 0; i < row.count; ++i) {
      // Each input owns one row of HIDDEN floats, starting at input * HIDDEN.
      const float* w = &net.feature_weights[inputs[half][i] * HIDDEN];
      for (int j = 0; j < HIDDEN; ++j) h[j] += w[j];
    }
  }
  // Eight running sums instead of one, so the loop runs on vectors.
  constexpr int LANES = 8;
  float sums[LANES] = {};
  // A bucket's output weights are 2 * HIDDEN floats: the own half, then the other half.
  const float* w = &net.output_weights[row.bucket * 2 * HIDDEN];
  for (int half = 0; half < 2; ++half) {
    const float* h = hidden[half];
    const float* wh = w + half * HIDDEN;
    // The loop steps by LANES, so it covers every hidden value only when HIDDEN is a multiple of
    // 8.
    for (int j = 0; j < HIDDEN; j += LANES) {
      for (int k = 0; k < LANES; ++k) {
        // The activation is clamp(h, 0, 1) squared: a hidden value of 0.5 gives 0.25, and 1.7
        // gives 1.
        const float a = std::min(std::max(h[j + k], 0.0f), 1.0f);
        sums[k] += a * a * wh[j + k];
      }
    }
  }
  // The bucket's bias is a fixed constant, not a trained value.
  float y = output_bias(row.bucket);
  for (float s : sums) y += s;
  return y;
}

float float_output(const FloatNetwork& net, const SparseRow& row) {
  alignas(64) float hidden[2][HIDDEN];
  return float_output(net, row, hidden);
}

std::expected<void, std::string> save_checkpoint(const std::string& path, const FloatNetwork& net) {
  const uint32_t header[4] = {INPUTS, HIDDEN, BUCKETS, 0};
  // The values are written as their in-memory float bytes, in the order load_checkpoint reads them
  // back.
  return write_file(path, {bytes_of(CHECKPOINT_MAGIC, sizeof CHECKPOINT_MAGIC), bytes_of(header, 4),
                           bytes_of(net.feature_weights.data(), net.feature_weights.size()),
                           bytes_of(net.feature_biases.data(), net.feature_biases.size()),
                           bytes_of(net.output_weights.data(), net.output_weights.size())});
}

std::expected<FloatNetwork, std::string> load_checkpoint(const std::string& path) {
  auto bytes = read_file(path);
  if (!bytes) return std::unexpected(bytes.error());
  FloatNetwork net;
  const uint32_t expected_header[4] = {INPUTS, HIDDEN, BUCKETS, 0};
  const size_t header_size = sizeof CHECKPOINT_MAGIC + sizeof expected_header;
  const size_t size = header_size + sizeof(float) * (net.feature_weights.size() + net.feature_biases.size() +
                                                     net.output_weights.size());
  // The size and the header are checked together, so a checkpoint of a differently shaped network
  // fails with the same message as a foreign file.
  if (bytes->size() != size || std::memcmp(bytes->data(), CHECKPOINT_MAGIC, sizeof CHECKPOINT_MAGIC) != 0 ||
      std::memcmp(bytes->data() + sizeof CHECKPOINT_MAGIC, expected_header, sizeof expected_header) != 0)
    return std::unexpected(fmt::format("{}: not a float checkpoint of this network", path));
  const char* p = bytes->data() + header_size;
  for (std::vector<float>* part : {&net.feature_weights, &net.feature_biases, &net.output_weights}) {
    std::memcpy(part->data(), p, part->size() * sizeof(float));
    p += part->size() * sizeof(float);
    // Non-finite values are refused. Finite values outside the ranges are accepted and pulled into
    // range by the clip below.
    if (!std::all_of(part->begin(), part->end(), [](float v) { return std::isfinite(v); }))
      return std::unexpected(fmt::format("{}: the checkpoint holds a value that is not a finite number", path));
  }
  net.clip();
  return net;
}

std::unique_ptr<korvane::NnueNetwork> quantise(const FloatNetwork& net) {
  auto q = std::make_unique<korvane::NnueNetwork>();  // value-initialised: the filler is zero
  for (int i = 0; i < INPUTS; ++i)
    for (int j = 0; j < HIDDEN; ++j)
      q->feature_weights[i][j] =
          quantise_value(net.feature_weights[i * HIDDEN + j], HIDDEN_SCALE, FEATURE_WEIGHT_MIN, FEATURE_WEIGHT_MAX);
  for (int j = 0; j < HIDDEN; ++j)
    q->feature_biases[j] = quantise_value(net.feature_biases[j], HIDDEN_SCALE, FEATURE_BIAS_MIN, FEATURE_BIAS_MAX);
  for (int b = 0; b < BUCKETS; ++b)
    for (int j = 0; j < 2 * HIDDEN; ++j)
      q->output_weights[b][j] = quantise_value(net.output_weights[b * 2 * HIDDEN + j], OUTPUT_WEIGHT_SCALE,
                                               OUTPUT_WEIGHT_MIN, OUTPUT_WEIGHT_MAX);
  // The biases are always the fixed OUTPUT_BIASES, whatever the float network holds.
  std::copy_n(OUTPUT_BIASES, BUCKETS, q->output_biases);
  return q;
}

FloatNetwork dequantise(const korvane::NnueNetwork& net) {
  FloatNetwork f;
  for (int i = 0; i < INPUTS; ++i)
    for (int j = 0; j < HIDDEN; ++j) f.feature_weights[i * HIDDEN + j] = net.feature_weights[i][j] / HIDDEN_SCALE;
  for (int j = 0; j < HIDDEN; ++j) f.feature_biases[j] = net.feature_biases[j] / HIDDEN_SCALE;
  for (int b = 0; b < BUCKETS; ++b)
    for (int j = 0; j < 2 * HIDDEN; ++j) f.output_weights[b * 2 * HIDDEN + j] = net.output_weights[b][j] / OUTPUT_WEIGHT_SCALE;
  f.clip();
  return f;
}

std::expected<void, std::string> write_network(const std::string& path, const korvane::NnueNetwork& net) {
  // These are the raw bytes of the whole block, filler included, so read_network can restore it
  // with one copy.
  return write_file(path, {bytes_of(reinterpret_cast<const unsigned char*>(&net), sizeof net)});
}

std::expected<std::unique_ptr<korvane::NnueNetwork>, std::string> read_network(const std::string& path) {
  auto bytes = read_file(path);
  if (!bytes) return std::unexpected(bytes.error());
  // Only the size is checked, and the bytes are taken as they are.
  if (bytes->size() != sizeof(korvane::NnueNetwork))
    return std::unexpected(fmt::format("{}: a network file holds exactly {} bytes, this one {}", path,
                                       sizeof(korvane::NnueNetwork), bytes->size()));
  auto net = std::make_unique<korvane::NnueNetwork>();
  std::memcpy(net.get(), bytes->data(), sizeof *net);
  return net;
}

int32_t quantised_evaluate(const korvane::NnueNetwork& net, const SparseRow& row) {
  // The engine's arithmetic: 16-bit sums that wrap, an output sum that wraps in 32 bits, divisions
  // truncating toward zero.
  const uint16_t* inputs[2] = {row.own, row.other};
  uint32_t sum = 0;
  for (int half = 0; half < 2; ++half) {
    uint16_t hidden[HIDDEN];
    // A negative bias such as −5 becomes 65531. Sums that wrap modulo 65536 and are then read back
    // as int16 recover the signed total whenever it fits in 16 bits.
    for (int j = 0; j < HIDDEN; ++j) hidden[j] = static_cast<uint16_t>(net.feature_biases[j]);
    for (int i = 0; i < row.count; ++i) {
      const int16_t* w = net.feature_weights[inputs[half][i]];
      for (int j = 0; j < HIDDEN; ++j) hidden[j] = static_cast<uint16_t>(hidden[j] + w[j]);
    }
    const int16_t* w = &net.output_weights[row.bucket][half * HIDDEN];
    for (int j = 0; j < HIDDEN; ++j) {
      // Clamping to 0..255 is the integer form of the float activation's 0..1 range.
      const int32_t x = std::clamp<int32_t>(static_cast<int16_t>(hidden[j]), 0, 255);
      // One product is at most 255 × 255 × 127 = 8,258,175, which fits in int32 before the
      // unsigned accumulation.
      sum += static_cast<uint32_t>(x * w[j] * x);
    }
  }
  // x² carries scale 255² and w carries 64, so dividing the sum by 255 leaves scale 16320, the
  // same as the output bias.
  int32_t v = static_cast<int32_t>(sum) / 255 + net.output_biases[row.bucket];
  // The product is formed in uint32, so it wraps rather than overflowing a signed value. An output
  // of 16320 (float 1.0) becomes 400 centipawns, and 8160 becomes 200.
  v = static_cast<int32_t>(static_cast<uint32_t>(v) * 400u) / 16320;
  return std::clamp(v, -korvane::NNUE_EVAL_LIMIT, korvane::NNUE_EVAL_LIMIT);
}

}  // namespace trainer
