/*
 * Turns the command line into console output and an exit code: velmorun_main acts on what
 * parse_args returns, prints help or version, or runs a tournament. For a run it loads the opening
 * suite first if one was asked for, then installs the Ctrl-C handler. Next it runs the tournament,
 * with a ConsoleReporter turning each event into lines on `out`. Last it prints the closing
 * summary and reports the first error on `err`.
 */
#include "runner/console.h"

#include <fmt/format.h>

#include "os/ctrl.h"
#include "play/play.h"
#include "rng/rng.h"
#include "sys/text.h"
#include "tournament/results.h"

namespace runner {

namespace {

// Every write is flushed at once, so progress lines appear promptly even when `out` and `err` go
// to the same terminal.
void print(std::FILE* out, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), out);
  std::fflush(out);
}

void print_line(std::FILE* out, std::string line) {
  line += '\n';
  print(out, line);
}

// A line of outside text (an engine's answers and errors flow into these): a control
// character must not reach the terminal.
void print_text_line(std::FILE* out, std::string_view line) { print_line(out, sys::replace_control_characters(line)); }

// `at` throws if an event names an engine index outside the configured list.
const std::string& engine_name(const tournament::TournamentConfig& config, size_t index) {
  return config.engines.at(index).name;
}

}  // namespace

// A load failure becomes "opening book: " plus the book's error text. Only "-srand" gives a fixed
// shuffle order; without it the order comes from a clock seed and differs between runs.
std::expected<book::OpeningBook, std::string> load_console_book(const OpeningSettings& settings, std::FILE* out) {
  auto book = book::load_opening_book(settings.file, settings.format, settings.plies);
  if (!book) return std::unexpected(fmt::format("opening book: {}", book::book_error_text(book.error())));
  if (settings.random_order) {
    print_line(out, "Indexing opening suite...");
    // Only the index order is shuffled; the loaded positions themselves stay where they are.
    rng::shuffle(book->order, settings.seed ? *settings.seed : rng::clock_seed());
  }
  return std::move(*book);
}

std::string results_block(const tournament::TournamentConfig& config, const tournament::RunSummary& summary) {
  return fmt::format("{}\n{}{}\n", RESULTS_SEPARATOR, tournament::format_results(config, summary), RESULTS_SEPARATOR);
}

// Every text built from engine names or event text goes through print_text_line, so control
// characters are replaced. The results block is printed raw. An event of any other kind prints
// nothing.
void ConsoleReporter::operator()(const tournament::TournamentEvent& event) const {
  using Event = tournament::TournamentEvent;
  if (const auto* started = std::get_if<Event::GameStarted>(&event.value)) {
    print_text_line(out_, fmt::format("Started game {} of {} ({} vs {})", started->game.number, started->total,
                                 engine_name(config_, started->game.white), engine_name(config_, started->game.black)));
  } else if (const auto* finished = std::get_if<Event::GameFinished>(&event.value)) {
    // The doubled braces in the format string print literal braces, so the reason appears as, for
    // example, "{time forfeit}".
    print_text_line(out_, fmt::format("Finished game {} ({} vs {}): {} {{{}}}", finished->game.number,
                                 engine_name(config_, finished->game.white), engine_name(config_, finished->game.black),
                                 chess::result_text(finished->finished.result), finished->finished.reason));
  } else if (const auto* results = std::get_if<Event::Results>(&event.value)) {
    print(out_, results_block(config_, results->summary));
  } else if (const auto* warning = std::get_if<Event::Warning>(&event.value)) {
    print_text_line(out_, fmt::format("Warning; {}", warning->text));
  }
}

std::string final_lines(const tournament::TournamentConfig& config, const tournament::RunSummary& summary,
                        bool interrupted) {
  std::string text;
  // The standings are printed again only for a run that stopped early with at least one finished
  // game.
  if (summary.stopped_early && summary.games_done > 0) text += results_block(config, summary);
  // An SPRT decision takes priority over an interruption; without a configured SPRT the
  // interrupted flag chooses the line.
  if (summary.decision != stats::SprtDecision::Continue && config.sprt) {
    text += fmt::format("SPRT ([{:.2f}, {:.2f}]) completed - {} was accepted\n", config.sprt->elo0, config.sprt->elo1,
                        summary.decision == stats::SprtDecision::AcceptH0 ? "H0" : "H1");
  } else if (interrupted) {
    text += "Tournament interrupted\n";
  } else {
    text += "Tournament finished\n";
  }
  for (size_t i = 0; i < config.engines.size(); ++i) {
    // The per-engine counter lists may be shorter than the engine list; a missing entry shows as
    // 0.
    const uint32_t timeouts = i < summary.timeouts.size() ? summary.timeouts[i] : 0;
    const uint32_t crashed = i < summary.crashed.size() ? summary.crashed[i] : 0;
    text += fmt::format("Player: {}\n  Timeouts: {}\n  Crashed: {}\n", config.engines[i].name, timeouts, crashed);
  }
  return text;
}

// Returns 1 for a parse error, a book error or a tournament error, and 0 for help, version or a
// run without error.
int velmorun_main(std::span<const std::string> words, std::FILE* out, std::FILE* err) {
  CliAction action = parse_args(words);
  if (const auto* error = std::get_if<CliAction::Err>(&action.value)) {
    print_line(err, fmt::format("Error; {}", error->text));
    return 1;
  }
  if (std::holds_alternative<CliAction::Version>(action.value)) {
    print_line(out, std::string(VERSION_LINE));
    return 0;
  }
  if (std::holds_alternative<CliAction::Help>(action.value)) {
    print_line(out, std::string(HELP_TEXT));
    return 0;
  }
  RunRequest& request = *std::get<CliAction::Run>(action.value).request;
  tournament::TournamentConfig& config = request.config;

  if (request.openings.present) {
    auto book = load_console_book(request.openings, out);
    if (!book) {
      print_line(err, fmt::format("Error; {}", book.error()));
      return 1;
    }
    config.book = std::move(*book);
  }

  // Only now: until the suite is loaded a Ctrl-C simply ends the program.
  os::install_ctrl_handler();
  const tournament::Reporter reporter = ConsoleReporter(config, out);
  // The tournament polls this stop predicate, so a Ctrl-C is noticed between its own checks rather
  // than ending the process.
  const tournament::RunSummary summary = play::run_tournament(config, [] { return os::interrupted(); }, reporter);

  print(out, final_lines(config, summary, os::interrupted()));
  // The first error is printed after the closing lines and forces exit code 1 even though the
  // summary was shown.
  if (summary.first_error) {
    print_text_line(err, fmt::format("Error; {}", *summary.first_error));
    return 1;
  }
  return 0;
}

}  // namespace runner
