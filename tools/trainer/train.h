#pragma once
// Float training of the network on packed positions: mini-batches split across threads, Adam,
// the weights clipped to their quantised ranges after every step, a held-out validation loss.
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "data.h"
#include "network.h"

namespace trainer {

struct TrainOptions {
  int epochs = 10;
  uint32_t batch_size = 16384;
  double learning_rate = 0.001;  // the first step's; it falls along a cosine to a tenth by the end
  double result_weight = 0.3;    // share of the game result in the target, the rest is the score
  double validation_share = 0.02;
  unsigned threads = 1;
  uint64_t seed = 1;  // the order of the positions in each epoch
};

// Training and held-out positions. A position's side is fixed by its contents alone, so the same
// position lands on the same side in every run and every file, fine-tuning runs included.
struct DataSplit {
  std::vector<uint32_t> training, validation;
};
DataSplit split_positions(std::span<const PackedPosition> positions, double validation_share);

// Mean squared difference between the win probability the network gives (logistic of its output)
// and the target.
double mean_loss(const FloatNetwork& net, std::span<const PackedPosition> positions,
                 std::span<const uint32_t> indices, float result_weight, unsigned threads);

struct EpochReport {
  int epoch;  // from 1
  double training_loss, validation_loss;
  double seconds;
  uint64_t positions;  // training positions seen in this epoch
};

// Trains `net` in place; `after_epoch` is called after every epoch (to report and save).
void train(FloatNetwork& net, std::span<const PackedPosition> positions, const DataSplit& split,
           const TrainOptions& options, const std::function<void(const EpochReport&)>& after_epoch);

}  // namespace trainer
