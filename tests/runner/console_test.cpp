/*
 * Tests the console side of a run: ConsoleReporter turns tournament events into lines on a FILE*,
 * final_lines builds the closing text for each way a run ends, and load_console_book loads an
 * opening suite and sets its order. Output goes to a Capture, an in-memory stream read back as a
 * string. Book tests write a temporary file through the BookFile fixture, and the random-order
 * test ties the book's order to rng::shuffle with the same seed.
 */
#include "runner/console.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numeric>

#include <fmt/format.h>

#include "chess/fen.h"
#include "rng/rng.h"
#include "tournament/results.h"

namespace runner {
namespace {

namespace fs = std::filesystem;

// Everything written to a FILE*, read back as text.
class Capture {
 public:
  // open_memstream updates data_ and size_ only on a flush or close, which is why text() flushes
  // first.
  Capture() : file_(open_memstream(&data_, &size_)) {}
  ~Capture() {
    // fclose must come before free, because closing stores the final buffer, which the caller then
    // owns.
    std::fclose(file_);
    std::free(data_);
  }
  std::FILE* file() { return file_; }
  std::string text() {
    std::fflush(file_);
    return std::string(data_, size_);
  }

 private:
  char* data_ = nullptr;
  size_t size_ = 0;
  std::FILE* file_;
};

// Two engines limited to depth 3 and two games per encounter are enough for the reporter and the
// summary formatting.
tournament::TournamentConfig two_engines() {
  tournament::TournamentConfig config;
  for (const char* name : {"alpha", "beta"}) {
    tournament::TournamentEngine e;
    e.name = name;
    e.command.path = name;
    e.time_control.depth = 3;
    config.engines.push_back(e);
  }
  config.games = 2;
  return config;
}

const std::string SEPARATOR(50, '-');

TEST(ConsoleReporter, PrintsOneLinePerEvent) {
  const tournament::TournamentConfig config = two_engines();
  Capture out;
  const ConsoleReporter reporter(config, out.file());
  // white is the second engine, and lines name white first, hence "beta vs alpha".
  const tournament::ScheduledGame game{.number = 3, .encounter = 1, .round = 1, .first_engine = 0, .second_engine = 1,
                                       .opening = 0, .white = 1, .black = 0};
  const chess::Position start = *chess::parse_fen(chess::START_FEN);
  tournament::FinishedGame finished{chess::Game(start), {}, "White mates", chess::GameResult::WhiteWins,
                                    tournament::Termination::Normal};
  using Event = tournament::TournamentEvent;
  reporter(Event{Event::GameStarted{12, game, {}, start}});
  // A move event prints nothing; the expected text has no line for it.
  reporter(Event{Event::MoveMade{chess::Move{}, 3}});
  reporter(Event{Event::GameFinished{game, finished}});
  finished.result = chess::GameResult::Unknown;
  finished.reason = "Game interrupted";
  // An Unknown result prints as "*" with the reason in braces.
  reporter(Event{Event::GameFinished{game, finished}});
  reporter(Event{Event::Warning{"could not write the PGN file: No space left on device"}});
  EXPECT_EQ(out.text(),
            "Started game 3 of 12 (beta vs alpha)\n"
            "Finished game 3 (beta vs alpha): 1-0 {White mates}\n"
            "Finished game 3 (beta vs alpha): * {Game interrupted}\n"
            "Warning; could not write the PGN file: No space left on device\n");

  Capture results;
  tournament::RunSummary summary = tournament::new_run_summary(2, 12);
  summary.games_done = 2;
  summary.results[{0, 1}] = stats::ResultCounts{1, 0, 1, {0, 1, 0, 0, 0, 0}};
  ConsoleReporter(config, results.file())(Event{Event::Results{summary}});
  const std::string text = tournament::format_results(config, summary);
  ASSERT_TRUE(text.starts_with("Results of alpha vs beta"));
  // The results event prints format_results' text between two 50-dash separator lines.
  EXPECT_EQ(results.text(), SEPARATOR + "\n" + text + SEPARATOR + "\n");
}

TEST(FinalLines, EndLineAndPlayersForEveryWayARunEnds) {
  tournament::TournamentConfig config = two_engines();
  config.sprt = stats::SprtConfig{0.0, 5.0, -2.94, 2.94, stats::EloModel::Normalized};
  const std::string players =
      "Player: alpha\n  Timeouts: 2\n  Crashed: 0\n"
      "Player: beta\n  Timeouts: 0\n  Crashed: 1\n";
  // summary_of makes a ten-game summary with fixed timeouts and crashes. It records the finished
  // games under the pair 0,1, and pending marks the run as stopped early.
  auto summary_of = [](uint64_t done, bool pending, stats::SprtDecision decision) {
    tournament::RunSummary s = tournament::new_run_summary(2, 10);
    s.timeouts = {2, 0};
    s.crashed = {0, 1};
    s.games_done = done;
    s.stopped_early = pending;
    s.decision = decision;
    if (done > 0) s.results[{0, 1}] = stats::ResultCounts{static_cast<uint32_t>(done), 0, 0, {}};
    return s;
  };
  using D = stats::SprtDecision;
  struct Case {
    const char* what;
    tournament::RunSummary summary;
    bool interrupted;
    bool results_block;
    std::string end_line;
  } cases[] = {
      {"finished", summary_of(10, false, D::Continue), false, false, "Tournament finished"},
      {"H1", summary_of(6, false, D::AcceptH1), false, false, "SPRT ([0.00, 5.00]) completed - H1 was accepted"},
      {"H0 beats Ctrl-C", summary_of(6, false, D::AcceptH0), true, false, "SPRT ([0.00, 5.00]) completed - H0 was accepted"},
      {"interrupted with games done", summary_of(4, true, D::Continue), true, true, "Tournament interrupted"},
      {"interrupted before any game", summary_of(0, true, D::Continue), true, false, "Tournament interrupted"},
      {"failed after a game", summary_of(1, true, D::Continue), false, true, "Tournament finished"},
  };
  // An SPRT decision wins over an interruption. Without one, an interrupt gives "Tournament
  // interrupted" and anything else "finished". A results block appears only when the run stopped
  // early after at least one game, and the player lines always come last.
  for (const Case& c : cases) {
    const std::string block = c.results_block ? results_block(config, c.summary) : "";
    EXPECT_EQ(final_lines(config, c.summary, c.interrupted), block + c.end_line + "\n" + players) << c.what;
  }
  // The two decimals of the SPRT line.
  config.sprt->elo0 = -1.5;
  // 2.125 prints as 2.12, so the tie is not rounded up.
  config.sprt->elo1 = 2.125;
  EXPECT_TRUE(final_lines(config, summary_of(3, false, D::AcceptH0), false)
                  .starts_with("SPRT ([-1.50, 2.12]) completed - H0 was accepted\n"));
}

class BookFile : public ::testing::Test {
 protected:
  void TearDown() override { fs::remove(path_); }
  std::string write(const std::string& name, const std::string& text) {
    // The process id keeps concurrent test processes apart, and only the last path written is
    // removed in TearDown.
    path_ = fs::temp_directory_path() / (std::to_string(getpid()) + "-" + name);
    std::ofstream(path_, std::ios::binary) << text;
    return path_.string();
  }
  fs::path path_;
};

// The positions differ only in the move number and follow a comment and a blank line, which must
// not count as positions.
std::string twenty_positions() {
  std::string text = "# twenty positions\n\n";
  for (int i = 0; i < 20; ++i) text += fmt::format("8/8/8/8/8/8/8/K1k5 w - - 0 {}\n", i + 1);
  return text;
}

TEST_F(BookFile, RandomOrderIsTheSeededShuffle) {
  OpeningSettings settings{.present = true, .file = write("lines.epd", twenty_positions()),
                           .format = book::BookFormat::Epd, .random_order = true, .seed = 5};
  std::vector<uint32_t> expected(20);
  std::iota(expected.begin(), expected.end(), 0u);
  rng::shuffle(expected, 5);
  // Checks that the seed-5 shuffle does not start with 0 then 1, so a sequential order could not
  // pass for it.
  ASSERT_NE(expected[0] * 100 + expected[1], 1u);

  // Two loads with the same seed must give the same order, and each prints the indexing line.
  for (int run = 0; run < 2; ++run) {
    Capture out;
    auto book = load_console_book(settings, out.file());
    ASSERT_TRUE(book) << book.error();
    EXPECT_EQ(book->order, expected);
    EXPECT_EQ(out.text(), "Indexing opening suite...\n");
  }

  // Without a seed the clock picks one, so two loads differ.
  settings.seed.reset();
  Capture out;
  auto first = load_console_book(settings, out.file());
  auto second = load_console_book(settings, out.file());
  ASSERT_TRUE(first && second);
  // Each load takes a new clock seed, so the two orders are all but certain to differ.
  EXPECT_NE(first->order, second->order);

  // Sequential order is left alone and prints nothing.
  settings.random_order = false;
  Capture quiet;
  auto sequential = load_console_book(settings, quiet.file());
  ASSERT_TRUE(sequential);
  EXPECT_TRUE(std::ranges::is_sorted(sequential->order));
  EXPECT_EQ(quiet.text(), "");
}

TEST_F(BookFile, PliesCutPgnOpenings) {
  const std::string path = write("suite.pgn", "1. e4 e5 2. Nf3 Nc6 3. Bb5 a6 *\n\n1. d4 d5 *\n\n*\n");
  Capture out;
  // plies=4 cuts the six-ply first game to four; the shorter game and the move-less "*" game are
  // kept whole.
  auto book = load_console_book({.present = true, .file = path, .format = book::BookFormat::Pgn, .plies = 4}, out.file());
  ASSERT_TRUE(book) << book.error();
  const auto& games = std::get<std::vector<book::BookGame>>(book->entries);
  ASSERT_EQ(games.size(), 3u);
  EXPECT_EQ(games[0].moves.size(), 4u);
  EXPECT_EQ(games[1].moves.size(), 2u);
  EXPECT_EQ(games[2].moves.size(), 0u);
}

TEST_F(BookFile, ErrorsNameTheBook) {
  Capture out;
  auto empty = load_console_book({.present = true, .file = write("empty.epd", "# nothing\n\n   \r\n"), .random_order = true},
                                 out.file());
  ASSERT_FALSE(empty);
  // Comment, blank and whitespace-only lines give no positions, which is an error even with random
  // order set, and errors carry the "opening book: " prefix.
  EXPECT_EQ(empty.error(), "opening book: the opening book has no positions");
  auto missing = load_console_book({.present = true, .file = "/nonexistent/book.epd"}, out.file());
  ASSERT_FALSE(missing);
  // A missing file reports its path and the system's error text.
  EXPECT_EQ(missing.error(), "opening book: /nonexistent/book.epd: No such file or directory");
  EXPECT_EQ(out.text(), "");  // nothing is indexed when loading failed
}

}  // namespace
}  // namespace runner
