#pragma once
// The engine's network in floating point for training: the same shape (768 inputs per point of
// view, 1024 hidden, squared clipped activation, eight output buckets, side to move first), the
// float checkpoint file, and the quantised export into the engine's network block.
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "data.h"
#include "nnue.h"

namespace trainer {

inline constexpr int INPUTS = korvane::NNUE_INPUTS;
inline constexpr int HIDDEN = korvane::NNUE_HIDDEN;
inline constexpr int BUCKETS = korvane::NNUE_BUCKETS;

// Quantisation: a hidden value of 255 stands for 1.0, an output weight of 64 for 1.0, and an
// output of 1.0 for 400 centipawns (so the win probability is the logistic of the output).
inline constexpr float HIDDEN_SCALE = 255.0f;
inline constexpr float OUTPUT_WEIGHT_SCALE = 64.0f;
inline constexpr float OUTPUT_SCALE = HIDDEN_SCALE * OUTPUT_WEIGHT_SCALE;  // 16320
inline constexpr float CENTIPAWNS_PER_OUTPUT = 400.0f;

// Every network keeps these output biases (in units of 1/16320) and these integer ranges; the
// output weights' range also keeps the evaluation's 16-bit products exact.
inline constexpr int16_t OUTPUT_BIASES[BUCKETS] = {-33, 49, 360, 573, 601, 473, 399, 314};
inline constexpr int FEATURE_WEIGHT_MIN = -505, FEATURE_WEIGHT_MAX = 363;
inline constexpr int FEATURE_BIAS_MIN = -227, FEATURE_BIAS_MAX = 174;
inline constexpr int OUTPUT_WEIGHT_MIN = -127, OUTPUT_WEIGHT_MAX = 127;

struct FloatNetwork {
  std::vector<float> feature_weights = std::vector<float>(INPUTS * HIDDEN);  // [input][hidden]
  std::vector<float> feature_biases = std::vector<float>(HIDDEN);
  std::vector<float> output_weights = std::vector<float>(BUCKETS * 2 * HIDDEN);  // [bucket][own, other]

  // Small random weights from `seed`, within the clipped ranges.
  static FloatNetwork random(uint64_t seed);
  // Clamps every trainable value into the range its quantised form must keep.
  void clip();
};

// The fixed output bias of a bucket as a float output.
inline float output_bias(int bucket) { return OUTPUT_BIASES[bucket] / OUTPUT_SCALE; }

// The float output of a position (1.0 = 400 centipawns), side to move's view. The first form also
// leaves the hidden values (before the activation) of both halves, side to move first.
float float_output(const FloatNetwork& net, const SparseRow& row, float (&hidden)[2][HIDDEN]);
float float_output(const FloatNetwork& net, const SparseRow& row);

// The float checkpoint: "VLMFLT01", inputs, hidden and buckets (u32 each), a zero u32, then the
// feature weights, feature biases and output weights as little-endian f32.
std::expected<void, std::string> save_checkpoint(const std::string& path, const FloatNetwork& net);
std::expected<FloatNetwork, std::string> load_checkpoint(const std::string& path);

// The engine's network block: rounded to the quantised scales, clamped to the ranges, the fixed
// output biases, the filler zero.
std::unique_ptr<korvane::NnueNetwork> quantise(const FloatNetwork& net);
// The float network that a network file stands for (the inverse of `quantise`): training can start
// from a network that was not trained, such as the material-counting first one.
FloatNetwork dequantise(const korvane::NnueNetwork& net);
std::expected<void, std::string> write_network(const std::string& path, const korvane::NnueNetwork& net);
std::expected<std::unique_ptr<korvane::NnueNetwork>, std::string> read_network(const std::string& path);

// The engine's integer evaluation computed from a position's sparse row: centipawns from the side
// to move's view. It must equal the engine's own evaluation of the same network exactly.
int32_t quantised_evaluate(const korvane::NnueNetwork& net, const SparseRow& row);

}  // namespace trainer
