// The network trainer: converts self-play text into a binary cache, trains the float network,
// exports it into the engine's network file and checks the export against the engine.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "data.h"
#include "network.h"
#include "nnue.h"
#include "sys/number.h"
#include "train.h"

namespace {

using namespace trainer;

// Printed after every usage error and by the help command.
constexpr std::string_view USAGE = R"(usage:
  trainer convert CACHE TEXT...
      reads self-play text files ("FEN | score | result" lines) strictly into a binary cache;
      bad lines are counted and skipped
  trainer train [OPTIONS] CACHE...
      --checkpoint FILE     float checkpoint, written after every epoch (required)
      --resume FILE         start from this checkpoint instead of random weights
      --export FILE         write the quantised network at the end
      --epochs N            passes over the training positions (10)
      --batch N             positions per step (16384)
      --lr X                first learning rate (0.001), falling to a tenth by the end
      --result-weight X     share of the game result in the target (0.3)
      --validation X        share of positions held out for the validation loss (0.02)
      --threads N           worker threads (all processors)
      --seed N              random weights and position order (1)
  trainer export CHECKPOINT NETWORK
      writes the quantised network file of a float checkpoint
  trainer import NETWORK CHECKPOINT
      writes the float checkpoint that a network file stands for, to train on from there
  trainer check NETWORK CACHE [--limit N] [--result-weight X]
      compares the trainer's integer evaluation with the engine's on the cache's first N
      positions (all) and reports the quantised network's loss
)";

// Exit code 2 marks a wrong command line, 1 (from fail) a failure while running, and 0 success.
int usage_error(std::string_view text) {
  fmt::print(stderr, "trainer: {}\n{}", text, USAGE);
  return 2;
}

int fail(std::string_view text) {
  fmt::print(stderr, "trainer: {}\n", text);
  return 1;
}

// Accepts only a whole string that is a finite number in 0..1: "0.3" gives 0.3, while "1.5",
// "0.3x" and "inf" give nothing.
std::optional<double> parse_fraction(std::string_view text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value) || value < 0 || value > 1)
    return std::nullopt;
  return value;
}

// Uses the same strict parse as parse_fraction but for any finite value above zero, so "--lr 0"
// and "--lr -1" are refused.
std::optional<double> parse_positive(std::string_view text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value) || value <= 0)
    return std::nullopt;
  return value;
}

// NaN is how the loss functions report an empty set of positions, and it prints as "none" rather
// than a number.
std::string loss_text(double loss) { return std::isnan(loss) ? "none" : fmt::format("{:.6f}", loss); }

// Appends every cache in argument order into one vector and stops at the first file that cannot be
// read.
std::expected<std::vector<PackedPosition>, std::string> read_caches(const std::vector<std::string>& paths) {
  std::vector<PackedPosition> positions;
  for (const std::string& path : paths) {
    auto read = read_cache(path, positions);
    if (!read) return std::unexpected(read.error());
  }
  // The cap exists because split_positions later stores each position's index as a 32-bit value.
  if (positions.size() > UINT32_MAX) return std::unexpected("more than 4294967295 positions");
  return positions;
}

int convert(const std::vector<std::string_view>& args) {
  // args[0] is the output cache, and every following argument is a text file to read.
  if (args.size() < 2) return usage_error("convert needs a cache and at least one text file");
  const std::string cache(args[0]);
  std::vector<PackedPosition> positions;
  ConvertStats total;
  // Positions from all text files collect in one vector, so the single cache is written only after
  // every file has been read. A read error in any file ends the command before anything is
  // written.
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string path(args[i]);
    ConvertStats stats;
    auto read = read_data_text(path, positions, stats);
    if (!read) return fail(read.error());
    // rejected[0] to rejected[3] are the per-reason rejection counts, printed in the order the
    // labels give.
    fmt::print("{}: {} lines, {} accepted, {} rejected ({} fields, {} FEN, {} score, {} result)\n", path,
               stats.lines, stats.accepted, stats.rejected_total(), stats.rejected[0], stats.rejected[1],
               stats.rejected[2], stats.rejected[3]);
    total.lines += stats.lines;
    total.accepted += stats.accepted;
    for (int k = 0; k < LINE_FAULT_COUNT; ++k) total.rejected[k] += stats.rejected[k];
  }
  // A total is printed only when there is more than one text file.
  if (args.size() > 2)
    fmt::print("total: {} lines, {} accepted, {} rejected\n", total.lines, total.accepted, total.rejected_total());
  auto written = write_cache(cache, positions);
  if (!written) return fail(written.error());
  fmt::print("{}: {} positions\n", cache, positions.size());
  std::fflush(stdout);
  return 0;
}

int train_command(const std::vector<std::string_view>& args) {
  TrainOptions options;
  // hardware_concurrency may report 0, hence the floor of one thread.
  options.threads = std::max(1u, std::thread::hardware_concurrency());
  std::string checkpoint, resume, export_path;
  std::vector<std::string> caches;
  // Any argument not starting with "--" is a cache, wherever it stands. Every option takes the
  // next argument as its value, so "--epochs --batch" takes "--batch" as the epoch count and is
  // refused as a bad value.
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view word = args[i];
    if (!word.starts_with("--")) {
      caches.emplace_back(word);
      continue;
    }
    if (i + 1 >= args.size()) return usage_error(fmt::format("{} needs a value", word));
    const std::string_view value = args[++i];
    const auto bad = [&] { return usage_error(fmt::format("bad value for {}: {}", word, value)); };
    if (word == "--checkpoint") {
      checkpoint = value;
    } else if (word == "--resume") {
      resume = value;
    } else if (word == "--export") {
      export_path = value;
    } else if (word == "--epochs") {
      auto n = sys::parse_u32(value);
      if (!n || *n == 0 || *n > 100000) return bad();
      options.epochs = static_cast<int>(*n);
    } else if (word == "--batch") {
      auto n = sys::parse_u32(value);
      if (!n || *n == 0) return bad();
      options.batch_size = *n;
    } else if (word == "--lr") {
      auto x = parse_positive(value);
      if (!x) return bad();
      options.learning_rate = *x;
    } else if (word == "--result-weight") {
      auto x = parse_fraction(value);
      if (!x) return bad();
      options.result_weight = *x;
    } else if (word == "--validation") {
      auto x = parse_fraction(value);
      // A share of 1 would leave no training positions, so only values below 1 are allowed; 0
      // holds nothing out.
      if (!x || *x >= 1) return bad();
      options.validation_share = *x;
    } else if (word == "--threads") {
      auto n = sys::parse_u32(value);
      if (!n || *n == 0 || *n > 1024) return bad();
      options.threads = *n;
    } else if (word == "--seed") {
      auto n = sys::parse_u64(value);
      if (!n) return bad();
      options.seed = *n;
    } else {
      return usage_error(fmt::format("unknown option {}", word));
    }
  }
  if (checkpoint.empty()) return usage_error("train needs --checkpoint");
  if (caches.empty()) return usage_error("train needs at least one cache");

  auto positions = read_caches(caches);
  if (!positions) return fail(positions.error());
  // The split is two lists of indices into this one positions vector, so training and validation
  // both read the same copy of the data.
  const DataSplit split = split_positions(*positions, options.validation_share);
  if (split.training.empty()) return fail("no training positions");

  FloatNetwork net;
  if (resume.empty()) {
    net = FloatNetwork::random(options.seed);
  } else {
    auto loaded = load_checkpoint(resume);
    if (!loaded) return fail(loaded.error());
    net = std::move(*loaded);
  }
  fmt::print("{} positions: {} training, {} validation; {} threads\n", positions->size(), split.training.size(),
             split.validation.size(), options.threads);
  // Everything a provenance note needs to repeat the run.
  fmt::print("settings: epochs {}, batch {}, lr {}, result weight {}, validation {}, seed {}, start {}\n",
             options.epochs, options.batch_size, options.learning_rate, options.result_weight,
             options.validation_share, options.seed, resume.empty() ? "random" : resume);
  // The loss before the first step gives a baseline for the per-epoch validation losses; with no
  // validation positions it shows "none".
  fmt::print("validation loss before training {}\n",
             loss_text(mean_loss(net, *positions, split.validation, static_cast<float>(options.result_weight),
                                 options.threads)));
  std::fflush(stdout);

  std::string save_error;
  // A checkpoint is saved after every epoch, so an interrupted run keeps its last finished epoch.
  // Only the first save error is kept, training goes on to the end, and the error is reported
  // afterwards.
  train(net, *positions, split, options, [&](const EpochReport& r) {
    fmt::print("epoch {}/{}: training loss {}, validation loss {}, {:.1f} s, {:.0f} positions/s\n", r.epoch,
               options.epochs, loss_text(r.training_loss), loss_text(r.validation_loss), r.seconds,
               static_cast<double>(r.positions) / std::max(r.seconds, 1e-6));
    std::fflush(stdout);
    if (auto saved = save_checkpoint(checkpoint, net); !saved && save_error.empty()) save_error = saved.error();
  });
  // A save error also skips the export.
  if (!save_error.empty()) return fail(save_error);
  if (!export_path.empty()) {
    // The export is written only after the last epoch, from the network as the final step left it.
    auto written = write_network(export_path, *quantise(net));
    if (!written) return fail(written.error());
    fmt::print("{}: network written\n", export_path);
  }
  return 0;
}

int export_command(const std::vector<std::string_view>& args) {
  if (args.size() != 2) return usage_error("export needs a checkpoint and a network file");
  auto net = load_checkpoint(std::string(args[0]));
  if (!net) return fail(net.error());
  // quantise rounds and clamps into integer ranges, so export followed by import gives back the
  // weights only up to that rounding.
  auto written = write_network(std::string(args[1]), *quantise(*net));
  if (!written) return fail(written.error());
  return 0;
}

int import_command(const std::vector<std::string_view>& args) {
  if (args.size() != 2) return usage_error("import needs a network file and a checkpoint");
  auto net = read_network(std::string(args[0]));
  if (!net) return fail(net.error());
  // dequantise clips its result to the trainable ranges, so training can resume from any network
  // file through the checkpoint written here.
  auto written = save_checkpoint(std::string(args[1]), dequantise(**net));
  if (!written) return fail(written.error());
  return 0;
}

int check_command(const std::vector<std::string_view>& args) {
  std::vector<std::string_view> files;
  uint64_t limit = UINT64_MAX;
  float result_weight = 0.3f;
  for (size_t i = 0; i < args.size(); ++i) {
    // An option without a following value is not taken as an option but as a file name, and the
    // count check below then rejects the call.
    if (args[i] == "--limit" && i + 1 < args.size()) {
      auto n = sys::parse_u64(args[++i]);
      if (!n) return usage_error(fmt::format("bad value for --limit: {}", args[i]));
      limit = *n;
    } else if (args[i] == "--result-weight" && i + 1 < args.size()) {
      auto x = parse_fraction(args[++i]);
      if (!x) return usage_error(fmt::format("bad value for --result-weight: {}", args[i]));
      result_weight = static_cast<float>(*x);
    } else {
      files.push_back(args[i]);
    }
  }
  if (files.size() != 2) return usage_error("check needs a network file and a cache");
  auto net = read_network(std::string(files[0]));
  if (!net) return fail(net.error());
  std::vector<PackedPosition> positions;
  if (auto read = read_cache(std::string(files[1]), positions); !read) return fail(read.error());
  // The default limit is UINT64_MAX, so min keeps every position; --limit 0 checks none and
  // reports no loss.
  const size_t count = std::min<uint64_t>(limit, positions.size());
  uint64_t mismatches = 0;
  double loss = 0;
  for (size_t i = 0; i < count; ++i) {
    const PackedPosition& p = positions[i];
    // Each position goes through two separate paths: the trainer's sparse row, and the engine's
    // board rebuilt from the position's FEN with its root accumulator. Any difference means the
    // two integer evaluations disagree.
    const int32_t ours = quantised_evaluate(**net, sparse_row(p));
    auto board = korvane::EngineBoard::from_fen(position_fen(p));
    if (!board) return fail(fmt::format("position {}: {}", i + 1, board.error()));
    const int32_t engine = korvane::nnue_evaluate(**net, korvane::nnue_root_accumulator(**net, *board), *board);
    // Every mismatch is counted, but only the first ten are printed to stderr.
    if (ours != engine && ++mismatches <= 10)
      fmt::print(stderr, "position {} ({}): trainer {}, engine {}\n", i + 1, position_fen(p), ours, engine);
    // This is the training loss applied to the integer centipawns: 400 centipawns becomes
    // logistic(1.0) ≈ 0.731 before the target is subtracted.
    const double d = 1.0 / (1.0 + std::exp(-ours / 400.0)) - target_of(p, result_weight);
    loss += d * d;
  }
  fmt::print("{} positions: {} differ from the engine; quantised loss {}\n", count, mismatches,
             loss_text(count ? loss / static_cast<double>(count) : std::nan("")));
  // Exits with 1 when any position differs, so a script can stop on a network the engine would
  // evaluate differently.
  return mismatches == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage_error("no command");
  const std::string_view command = argv[1];
  // Everything after the command word is passed on as that command's arguments.
  const std::vector<std::string_view> args(argv + 2, argv + argc);
  if (command == "convert") return convert(args);
  if (command == "train") return train_command(args);
  if (command == "export") return export_command(args);
  if (command == "import") return import_command(args);
  if (command == "check") return check_command(args);
  if (command == "--help" || command == "help") {
    fmt::print("{}", USAGE);
    return 0;
  }
  return usage_error(fmt::format("unknown command {}", command));
}
