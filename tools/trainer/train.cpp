/*
 * Trains FloatNetwork with Adam on mini-batches. split_positions hashes each position's contents
 * to hold a stable share out for validation. Each epoch, train shuffles the training indices. For
 * each batch, every thread first sums the gradients of its slice of positions into its own
 * Gradients; then every thread takes a slice of the parameter segments, adds all threads'
 * gradients for them, clears those gradients and applies a clamped Adam step. mean_loss computes
 * the same loss over a set of indices without gradients, and after_epoch receives the losses, the
 * count and the time after each epoch.
 */
#include "train.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <thread>

namespace trainer {

namespace {

// The trainable values as rows of HIDDEN: the feature weights' 768 rows, the feature biases, then
// the output weights' 16 halves. Gradients, Adam's moments and the threads' shares use this order.
constexpr int BIAS_SEGMENT = INPUTS;
constexpr int FIRST_OUTPUT_SEGMENT = INPUTS + 1;
// There are INPUTS feature rows, one bias row, then two rows (own, other) per bucket.
constexpr int SEGMENTS = FIRST_OUTPUT_SEGMENT + BUCKETS * 2;

// Output segment s maps to row s − FIRST_OUTPUT_SEGMENT of output_weights, which is bucket (s −
// FIRST_OUTPUT_SEGMENT) / 2, half (s − FIRST_OUTPUT_SEGMENT) % 2.
float* segment_values(FloatNetwork& net, int s) {
  if (s < BIAS_SEGMENT) return &net.feature_weights[s * HIDDEN];
  if (s == BIAS_SEGMENT) return net.feature_biases.data();
  return &net.output_weights[(s - FIRST_OUTPUT_SEGMENT) * HIDDEN];
}

// These match FloatNetwork::clip's ranges, so the clamp after every step keeps each parameter
// within what quantise can represent.
void segment_range(int s, float& low, float& high) {
  if (s < BIAS_SEGMENT) {
    low = FEATURE_WEIGHT_MIN / HIDDEN_SCALE, high = FEATURE_WEIGHT_MAX / HIDDEN_SCALE;
  } else if (s == BIAS_SEGMENT) {
    low = FEATURE_BIAS_MIN / HIDDEN_SCALE, high = FEATURE_BIAS_MAX / HIDDEN_SCALE;
  } else {
    low = OUTPUT_WEIGHT_MIN / OUTPUT_WEIGHT_SCALE, high = OUTPUT_WEIGHT_MAX / OUTPUT_WEIGHT_SCALE;
  }
}

// One thread's summed gradient over its share of a batch. Only the input rows that its positions
// touched are non-zero, and only those are added and cleared after the step.
struct Gradients {
  // The buffer holds one row of HIDDEN floats per segment, in segment order.
  std::vector<float> values = std::vector<float>(static_cast<size_t>(SEGMENTS) * HIDDEN);
  // Holds one flag per segment: set when a position added into that row, cleared when the update
  // consumes it.
  std::vector<uint8_t> touched = std::vector<uint8_t>(SEGMENTS);
  double loss = 0;
};

// Runs body(t) for t = 0..threads-1, the first on the calling thread.
template <typename Body>
void run_threads(unsigned threads, const Body& body) {
  // A jthread joins when it is destroyed, so when `others` goes out of scope, run_threads returns
  // only after every body has finished. threads must be at least 1, or threads − 1 wraps.
  std::vector<std::jthread> others;
  others.reserve(threads - 1);
  for (unsigned t = 1; t < threads; ++t) others.emplace_back([&body, t] { body(t); });
  body(0);
}

// The share [begin, end) of `count` items that thread t of `threads` takes.
std::pair<size_t, size_t> share_of(size_t count, unsigned t, unsigned threads) {
  // For example, 10 items over 3 threads give [0, 3), [3, 6) and [6, 10); with more threads than
  // items, some shares are empty.
  return {count * t / threads, count * (t + 1) / threads};
}

struct Forward {
  alignas(64) float hidden[2][HIDDEN];
  float output;
};

// The pre-activation hidden values stay in f for the backward pass in add_gradient.
void forward(const FloatNetwork& net, const SparseRow& row, Forward& f) { f.output = float_output(net, row, f.hidden); }

float logistic(float x) { return 1.0f / (1.0f + std::exp(-x)); }

// Adds one position's gradient of (logistic(output) - target)² into g; returns the loss.
float add_gradient(const FloatNetwork& net, const SparseRow& row, float target, Forward& f, Gradients& g) {
  // The loop below overwrites f's hidden values with their own gradients, so f must not be read as
  // a forward result after this call.
  forward(net, row, f);
  const float p = logistic(f.output);
  const float difference = p - target;
  // This is the derivative of (logistic(y) − target)² with respect to y. For example, with p = 0.8
  // and target 0.5, it is 2 × 0.3 × 0.8 × 0.2 = 0.096.
  const float d_output = 2.0f * difference * p * (1.0f - p);

  const int first_output = FIRST_OUTPUT_SEGMENT + row.bucket * 2;
  const float* w = &net.output_weights[row.bucket * 2 * HIDDEN];
  for (int half = 0; half < 2; ++half) {
    float* h = f.hidden[half];  // becomes the gradient of the hidden values
    float* gw = &g.values[static_cast<size_t>(first_output + half) * HIDDEN];
    const float* wh = w + half * HIDDEN;
    for (int j = 0; j < HIDDEN; ++j) {
      // Written without branches so that it runs on vectors: the slope is 2a inside 0..1, else 0.
      const float x = h[j];
      const float a = std::min(std::max(x, 0.0f), 1.0f);
      // The gradient of an output weight is d_output times that input's activation, a².
      gw[j] += d_output * a * a;
      // For x ≤ 0 the factor a is already 0, so the mask only has to zero the flat part at x ≥ 1.
      const float inside = static_cast<float>(x < 1.0f);
      h[j] = d_output * wh[j] * 2.0f * a * inside;
    }
    g.touched[first_output + half] = 1;
  }
  float* gb = &g.values[static_cast<size_t>(BIAS_SEGMENT) * HIDDEN];
  // Both halves add the same biases, so the bias gradient is the sum of both halves' hidden
  // gradients.
  for (int j = 0; j < HIDDEN; ++j) gb[j] += f.hidden[0][j] + f.hidden[1][j];
  g.touched[BIAS_SEGMENT] = 1;
  const uint16_t* inputs[2] = {row.own, row.other};
  for (int half = 0; half < 2; ++half) {
    const float* dh = f.hidden[half];
    // Both halves index the one feature-weight matrix, so an input present in both lists gets both
    // contributions.
    for (int i = 0; i < row.count; ++i) {
      const int input = inputs[half][i];
      float* gi = &g.values[static_cast<size_t>(input) * HIDDEN];
      for (int j = 0; j < HIDDEN; ++j) gi[j] += dh[j];
      g.touched[input] = 1;
    }
  }
  return difference * difference;
}

uint64_t mix(uint64_t x) {
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EB;
  return x ^ (x >> 31);
}

}  // namespace

DataSplit split_positions(std::span<const PackedPosition> positions, double validation_share) {
  DataSplit split;
  // A hash below share × 2^64 goes to validation, so 0.02 holds out roughly 2%. The hash depends
  // only on the board and the side to move, so duplicate positions land in the same part whatever
  // their order or the seed.
  const double threshold = std::clamp(validation_share, 0.0, 1.0) * 0x1p64;
  for (size_t i = 0; i < positions.size(); ++i) {
    const PackedPosition& p = positions[i];
    uint64_t pieces[2];
    std::memcpy(pieces, p.pieces, sizeof pieces);
    const uint64_t hash = mix(p.occupancy ^ mix(pieces[0] ^ mix(pieces[1] ^ mix(p.side_to_move + 1))));
    (static_cast<double>(hash) < threshold ? split.validation : split.training).push_back(static_cast<uint32_t>(i));
  }
  return split;
}

double mean_loss(const FloatNetwork& net, std::span<const PackedPosition> positions,
                 std::span<const uint32_t> indices, float result_weight, unsigned threads) {
  // An empty set returns NaN rather than dividing by zero.
  if (indices.empty()) return std::nan("");
  threads = std::max(1u, threads);
  // Each thread writes only its own slot, so no lock is needed, and the sums are added after all
  // threads have joined.
  std::vector<double> sums(threads);
  run_threads(threads, [&](unsigned t) {
    auto f = std::make_unique<Forward>();
    const auto [begin, end] = share_of(indices.size(), t, threads);
    double sum = 0;
    for (size_t k = begin; k < end; ++k) {
      const PackedPosition& p = positions[indices[k]];
      forward(net, sparse_row(p), *f);
      const double d = logistic(f->output) - target_of(p, result_weight);
      sum += d * d;
    }
    sums[t] = sum;
  });
  double total = 0;
  for (double s : sums) total += s;
  return total / static_cast<double>(indices.size());
}

void train(FloatNetwork& net, std::span<const PackedPosition> positions, const DataSplit& split,
           const TrainOptions& options, const std::function<void(const EpochReport&)>& after_epoch) {
  const unsigned threads = std::max(1u, options.threads);
  // A batch size of 0 is treated as 1.
  const size_t batch_size = std::max<uint32_t>(1, options.batch_size);
  const float result_weight = static_cast<float>(options.result_weight);
  std::vector<Gradients> gradients(threads);
  std::vector<float> first_moment(static_cast<size_t>(SEGMENTS) * HIDDEN), second_moment(first_moment.size());
  // Shuffling a copy leaves split.training in its original order.
  std::vector<uint32_t> order = split.training;
  std::mt19937_64 rng(options.seed);

  // This is a ceiling division: 100000 positions with batches of 16384 make 7 batches, the last
  // holding 1696.
  const size_t batches_per_epoch = (order.size() + batch_size - 1) / batch_size;
  // The floor of 1 keeps progress finite when there are no training positions.
  const double total_steps = std::max<double>(1.0, static_cast<double>(batches_per_epoch) * options.epochs);
  constexpr double BETA1 = 0.9, BETA2 = 0.999, EPSILON = 1e-8;
  uint64_t step = 0;

  for (int epoch = 1; epoch <= options.epochs; ++epoch) {
    const auto started = std::chrono::steady_clock::now();
    // The generator is seeded from options.seed, so the same seed repeats the same batch order.
    std::shuffle(order.begin(), order.end(), rng);
    double epoch_loss = 0;
    for (size_t first = 0; first < order.size(); first += batch_size) {
      const std::span<const uint32_t> batch(order.data() + first, std::min(batch_size, order.size() - first));

      // In the first phase the network is only read, and each thread writes only its own Gradients
      // entry.
      run_threads(threads, [&](unsigned t) {
        Gradients& g = gradients[t];
        auto f = std::make_unique<Forward>();
        const auto [begin, end] = share_of(batch.size(), t, threads);
        double loss = 0;
        for (size_t k = begin; k < end; ++k) {
          const PackedPosition& p = positions[batch[k]];
          loss += add_gradient(net, sparse_row(p), target_of(p, result_weight), *f, g);
        }
        // The loss is overwritten for every batch, and a thread with an empty share sets it to 0.
        g.loss = loss;
      });

      ++step;
      const double progress = static_cast<double>(step - 1) / total_steps;
      // The rate follows a cosine from the full rate down towards a tenth: progress 0 gives lr,
      // 0.5 gives 0.55 lr, and values near 1 give close to 0.1 lr.
      const double rate = options.learning_rate * (0.1 + 0.45 * (1.0 + std::cos(std::numbers::pi * progress)));
      // This folds Adam's bias correction into the step size: at step 1 it is √0.001 / 0.1 ≈ 0.316
      // times the rate.
      const float step_size = static_cast<float>(rate * std::sqrt(1.0 - std::pow(BETA2, static_cast<double>(step))) /
                                                 (1.0 - std::pow(BETA1, static_cast<double>(step))));
      // The summed gradients become the batch's mean gradient.
      const float scale = 1.0f / static_cast<float>(batch.size());

      // The second phase starts only after every first-phase thread has joined. Each segment
      // belongs to exactly one thread here, so its rows in all Gradients, its moments and its
      // parameters are written by one thread only.
      run_threads(threads, [&](unsigned t) {
        const auto [begin, end] = share_of(SEGMENTS, t, threads);
        alignas(64) float sum[HIDDEN];
        for (size_t s = begin; s < end; ++s) {
          const size_t offset = s * HIDDEN;
          std::fill_n(sum, HIDDEN, 0.0f);
          for (Gradients& g : gradients) {
            // An untouched row already holds zeros, so skipping it is exact. Clearing the used
            // rows here readies every buffer for the next batch.
            if (!g.touched[s]) continue;
            float* values = &g.values[offset];
            for (int j = 0; j < HIDDEN; ++j) sum[j] += values[j];
            std::fill_n(values, HIDDEN, 0.0f);
            g.touched[s] = 0;
          }
          float* params = segment_values(net, static_cast<int>(s));
          float* m = &first_moment[offset];
          float* v = &second_moment[offset];
          float low, high;
          segment_range(static_cast<int>(s), low, high);
          // Every segment is updated, even with a zero gradient, so its moments decay and its
          // parameters keep moving by the remaining momentum.
          for (int j = 0; j < HIDDEN; ++j) {
            const float gj = sum[j] * scale;
            m[j] = static_cast<float>(BETA1) * m[j] + static_cast<float>(1 - BETA1) * gj;
            v[j] = static_cast<float>(BETA2) * v[j] + static_cast<float>(1 - BETA2) * gj * gj;
            const float updated = params[j] - step_size * m[j] / (std::sqrt(v[j]) + static_cast<float>(EPSILON));
            params[j] = std::min(std::max(updated, low), high);
          }
        }
      });
      // These are the first-phase losses, still held after the update.
      for (const Gradients& g : gradients) epoch_loss += g.loss;
    }

    EpochReport report;
    report.epoch = epoch;
    report.positions = order.size();
    // The training loss averages losses taken while the weights changed during the epoch, whereas
    // the validation loss below uses the weights at the epoch's end.
    report.training_loss = order.empty() ? std::nan("") : epoch_loss / static_cast<double>(order.size());
    report.validation_loss = mean_loss(net, positions, split.validation, result_weight, threads);
    report.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    after_epoch(report);
  }
}

}  // namespace trainer
