#pragma once
// The "filter" mode: thins training-data files before training. Each input is copied into its own
// output without early positions, positions already seen in the run and most positions with very
// few pieces; a line that is not well-formed training data ends the run.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "os.h"

namespace korvane {

struct FilterOptions {
  std::vector<std::string> inputs;
  std::vector<std::string> outputs;
  uint32_t min_ply = 16;
  uint64_t few_pieces_one_in = 3;
  bool dedup = true;
};

struct FilterStats {
  uint64_t read = 0;
  uint64_t early = 0;
  uint64_t duplicate = 0;
  uint64_t few_pieces = 0;
  uint64_t written = 0;
};

enum class FilterVerdict : uint8_t { Keep = 0, Early = 1, Duplicate = 2, FewPieces = 3 };

// The options after the mode word, or the first error text.
std::expected<FilterOptions, std::string> read_filter_options(std::span<const std::string> args);

// The summary line of one file (or of the totals under the name "toplam"), "\n" included.
std::string filter_stats_line(std::string_view name, const FilterStats& stats);

// Runs the mode and returns the exit code: 0, or 1 after "filter: {error}" on the console's error
// side.
int run_filter(std::span<const std::string> args, ModeConsole& console = standard_console());

// True when the two paths name the same file by their components alone: repeated separators,
// "." components and a trailing separator make no difference; relative paths are taken from the
// working folder.
bool same_path_text(std::string_view a, std::string_view b);

}  // namespace korvane
