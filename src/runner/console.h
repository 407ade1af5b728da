#pragma once
// velmorun from its words to its exit code: dispatch, the opening suite, the run and its lines.
#include <cstdio>
#include <expected>
#include <span>
#include <string>

#include "book/book.h"
#include "runner/cli.h"
#include "tournament/config.h"
#include "tournament/run.h"

namespace runner {

// A line of 50 '-' above and below every results text.
inline constexpr std::string_view RESULTS_SEPARATOR = "--------------------------------------------------";

// Loads the suite and puts it in order, printing "Indexing opening suite..." to `out` before a
// random order is shuffled. The error is the whole "opening book: {}" text.
std::expected<book::OpeningBook, std::string> load_console_book(const OpeningSettings& settings, std::FILE* out);

// The run's events as console lines; each line (a results block as a whole) goes out in one
// write and is flushed at once.
class ConsoleReporter {
 public:
  ConsoleReporter(const tournament::TournamentConfig& config, std::FILE* out) : config_(config), out_(out) {}
  void operator()(const tournament::TournamentEvent& event) const;

 private:
  const tournament::TournamentConfig& config_;
  std::FILE* out_;
};

std::string results_block(const tournament::TournamentConfig& config, const tournament::RunSummary& summary);

// What follows the run: a last results block when results are pending, the end line and the
// player lines.
std::string final_lines(const tournament::TournamentConfig& config, const tournament::RunSummary& summary,
                        bool interrupted);

// The whole program after its name; the exit code.
int velmorun_main(std::span<const std::string> words, std::FILE* out, std::FILE* err);

}  // namespace runner
