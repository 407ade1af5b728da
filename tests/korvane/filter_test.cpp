/*
 * Tests the filter mode end to end by calling run_filter with argument lists inside a fresh
 * TempFolder, then checking the exit code, the captured console text and the files written. The
 * helper `line` builds a "FEN | score | result" line and `filter` bundles one run into a
 * FilterRun. Together the cases cover argument errors, refusing a file named twice, dropping early
 * positions by ply, duplicate detection across files, sampling few-piece positions by key, line
 * endings, malformed lines that stop the run, and which outputs survive a failure. Relative names
 * resolve inside the folder, as the absolute-path case shows.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "board.h"
#include "filter.h"
#include "mode_helpers.h"

namespace korvane {
namespace {

using test::args;
using test::CapturedConsole;
using test::read_file;
using test::TempFolder;
using test::write_file;

// Positions with their plies and piece counts.
constexpr const char* AFTER_E4 = "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1";              // ply 1
// Ply is 2 × (move number − 1), plus one when Black is to move: move 9 gives ply 16 with White to
// move and 17 with Black; AFTER_E4 is move 1 with Black to move, so ply 1.
constexpr const char* MOVE_9_WHITE = "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 9";    // ply 16
constexpr const char* MOVE_9_BLACK = "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R b KQkq - 2 9";    // ply 17
// Move 10 with White to move is ply 18, past the default cutoff that still keeps ply 16, and it
// has far more than five pieces, so by default only duplicate detection can drop it.
constexpr const char* MIDDLEGAME = "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10";

// No trailing newline is added; callers append it. For example, line(MOVE_9_WHITE, 0, "0.0") gives
// "<fen> | 0 | 0.0".
std::string line(const char* fen, int score = 12, const char* result = "0.5") {
  return std::string(fen) + " | " + std::to_string(score) + " | " + result;
}

// Exit code plus everything run_filter printed to each stream, so tests compare whole texts.
struct FilterRun {
  int code;
  std::string out, err;
};

FilterRun filter(std::vector<std::string> arguments) {
  CapturedConsole console;
  const int code = run_filter(arguments, console);
  return {code, console.out_text, console.err_text};
}

TEST(Filter, CommandLineErrors) {
  TempFolder folder;
  // The input exists, so the cases that get as far as opening files fail only on the file they
  // name.
  write_file("in.txt", line(MOVE_9_WHITE) + "\n");
  struct Case {
    std::vector<std::string> args;
    const char* error;
  };
  const Case cases[] = {
      {{}, "--in gerekli"},
      {{"--out", "o.txt"}, "--in gerekli"},
      {{"--in", "in.txt"}, "her --in için bir --out gerekli"},
      {{"--in", "in.txt", "--out", "o.txt", "--out", "p.txt"}, "her --in için bir --out gerekli"},
      {{"--dedup"}, "--dedup için değer eksik"},
      {{"--in", "in.txt", "--out", "o.txt", "--min-ply", "-1"}, "--min-ply için geçersiz değer: -1"},
      {{"--in", "in.txt", "--out", "o.txt", "--sample", "3"}, "bilinmeyen seçenek: --sample"},
      {{"--in", "missing.txt", "--out", "o.txt"}, "missing.txt açılamadı: No such file or directory (os error 2)"},
      {{"--in", "in.txt", "--out", "no/such/o.txt"}, "no/such/o.txt açılamadı: No such file or directory (os error 2)"},
      {{"--in", "in.txt", "--out", "/dev/full"}, "yazma hatası: No space left on device (os error 28)"},
  };
  // Every failure must give code 1, exactly one "filter: " line on err, and nothing on out. The
  // /dev/full case opens fine and fails only when written, so the error comes from the write step.
  for (const Case& c : cases) {
    const FilterRun run = filter(c.args);
    EXPECT_EQ(run.code, 1) << c.error;
    EXPECT_EQ(run.err, std::string("filter: ") + c.error + "\n");
    EXPECT_EQ(run.out, "") << c.error;
  }
}

TEST(Filter, OneFileGivenTwiceIsRefusedBeforeAnythingIsTouched) {
  TempFolder folder;
  const std::string data = line(MOVE_9_WHITE) + "\n";
  write_file("d.txt", data);
  write_file("e.txt", data);
  // "sub" exists so that "sub/../d.txt" names d.txt. The symlink and the hard link are the same
  // file under other names, so a comparison of path text alone would not catch them.
  std::filesystem::create_directory("sub");
  std::filesystem::create_symlink("d.txt", "link.txt");
  std::filesystem::create_hard_link("d.txt", "hard.txt");
  const std::string absolute = (folder.path() / "d.txt").string();
  struct Case {
    std::vector<std::string> args;
    std::string later;  // the spelling the error names
  };
  // In the "./o.txt" and "sub//./o.txt/" cases the outputs do not exist yet, so they can only be
  // matched by normalizing the path text. The error names the later of the two spellings.
  const Case cases[] = {
      {{"--in", "d.txt", "--out", "d.txt"}, "d.txt"},
      {{"--in", "d.txt", "--out", "./d.txt"}, "./d.txt"},
      {{"--in", "./d.txt", "--out", "d.txt"}, "d.txt"},
      {{"--in", "d.txt", "--out", ".//d.txt"}, ".//d.txt"},
      {{"--in", "d.txt", "--out", absolute}, absolute},
      {{"--in", "d.txt", "--out", "sub/../d.txt"}, "sub/../d.txt"},
      {{"--in", "d.txt", "--out", "link.txt"}, "link.txt"},
      {{"--in", "d.txt", "--out", "hard.txt"}, "hard.txt"},
      {{"--in", "d.txt", "--in", "e.txt", "--out", "o.txt", "--out", "./o.txt"}, "./o.txt"},
      {{"--in", "d.txt", "--in", "e.txt", "--out", "sub/o.txt", "--out", "sub//./o.txt/"}, "sub//./o.txt/"},
      {{"--in", "d.txt", "--in", "./d.txt", "--out", "o.txt", "--out", "p.txt"}, "./d.txt"},
      // An output that is an input of a later pair would be filtered twice.
      {{"--in", "d.txt", "--out", "e.txt", "--in", "e.txt", "--out", "p.txt"}, "e.txt"},
  };
  for (const Case& c : cases) {
    const FilterRun run = filter(c.args);
    EXPECT_EQ(run.code, 1) << c.later;
    EXPECT_EQ(run.err, "filter: " + c.later + " birden çok kez verildi\n");
    // The inputs stay byte for byte the same, so the check must come before any output is opened.
    EXPECT_EQ(read_file("d.txt"), data) << c.later;
    EXPECT_EQ(read_file("e.txt"), data) << c.later;
  }
  // Not even the first output of a two-pair case is created, so all pairs are checked before any
  // file is written.
  EXPECT_FALSE(std::filesystem::exists("o.txt"));
  EXPECT_FALSE(std::filesystem::exists("p.txt"));
  // Different files with similar names are fine.
  EXPECT_EQ(filter(args({"--in", "d.txt", "--out", "d.txt.out"})).code, 0);
  EXPECT_EQ(filter(args({"--in", "d.txt", "--out", "sub/d.txt"})).code, 0);
  EXPECT_FALSE(same_path_text("a\\b", "a/b"));  // a backslash is part of a Linux file name
  // Repeated slashes, "." components and a trailing slash all fold away in the comparison.
  EXPECT_TRUE(same_path_text("/x//y/./z/", "/x/y/z"));
}

// By default the ply-1 line is dropped and plies 16 and 17 are kept. Percentages are of the lines
// read, with one decimal: 1 of 3 is 33.3 and 2 of 3 is 66.7. The kept score 31871 is the largest
// one accepted, since 31872 is refused below.
TEST(Filter, EarlyPositionsDropByPlyAndKeptLinesAreCopiedExactly) {
  TempFolder folder;
  const std::string early = line(AFTER_E4, -35, "1.0");
  const std::string ply16 = line(MOVE_9_WHITE, 0, "0.0");
  const std::string ply17 = line(MOVE_9_BLACK, 31871, "0.5");
  write_file("in.txt", early + "\n" + ply16 + "\n" + ply17 + "\n");

  FilterRun run = filter(args({"--in", "in.txt", "--out", "out.txt"}));
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(read_file("out.txt"), ply16 + "\n" + ply17 + "\n");
  EXPECT_EQ(run.out,
            "filter: in.txt: 3 konum okundu; 1 erken (%33.3), 0 yinelenen (%0.0), 0 az taşlı (%0.0) atıldı; "
            "2 yazıldı (%66.7)\n");

  // A minimum of 0 keeps everything. A minimum of 17 keeps ply 17 and drops ply 16, so a ply equal
  // to the minimum passes.
  run = filter(args({"--in", "in.txt", "--out", "out.txt", "--min-ply", "0"}));
  EXPECT_EQ(read_file("out.txt"), early + "\n" + ply16 + "\n" + ply17 + "\n");
  run = filter(args({"--in", "in.txt", "--out", "out.txt", "--min-ply", "17"}));
  EXPECT_EQ(read_file("out.txt"), ply17 + "\n");
  // A minimum above the 32-bit range is still accepted; it drops every line and the run succeeds.
  run = filter(args({"--in", "in.txt", "--out", "out.txt", "--min-ply", "99999999999"}));
  EXPECT_EQ(read_file("out.txt"), "");
  EXPECT_EQ(run.code, 0);
}

// Only the first occurrence is written, and the set of seen positions carries over from a.txt to
// b.txt in argument order.
TEST(Filter, DuplicatesAreFoundAcrossFilesUnlessDedupIsOff) {
  TempFolder folder;
  // The same position with other move counters, scores and results is still the same position.
  write_file("a.txt", line(MIDDLEGAME, 5, "1.0") + "\n" + line(MOVE_9_WHITE) + "\n");
  // Same placement, side, castling and en passant as MIDDLEGAME, but the halfmove and fullmove
  // counters, score and result differ.
  write_file("b.txt", line("r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 7 30", -8, "0.0") + "\n");

  FilterRun run = filter(args({"--in", "a.txt", "--out", "a.out", "--in", "b.txt", "--out", "b.out"}));
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(read_file("a.out"), line(MIDDLEGAME, 5, "1.0") + "\n" + line(MOVE_9_WHITE) + "\n");
  EXPECT_EQ(read_file("b.out"), "");
  // With more than one pair a totals line follows the per-file lines; the single-pair runs above
  // print none. Totals: 1 of 3 duplicates is 33.3, 2 of 3 written is 66.7.
  EXPECT_EQ(run.out,
            "filter: a.txt: 2 konum okundu; 0 erken (%0.0), 0 yinelenen (%0.0), 0 az taşlı (%0.0) atıldı; "
            "2 yazıldı (%100.0)\n"
            "filter: b.txt: 1 konum okundu; 0 erken (%0.0), 1 yinelenen (%100.0), 0 az taşlı (%0.0) atıldı; "
            "0 yazıldı (%0.0)\n"
            "filter: toplam: 3 konum okundu; 0 erken (%0.0), 1 yinelenen (%33.3), 0 az taşlı (%0.0) atıldı; "
            "2 yazıldı (%66.7)\n");

  // With "--dedup 0" the duplicate passes, and the output equals the input exactly.
  run = filter(args({"--in", "a.txt", "--out", "a.out", "--in", "b.txt", "--out", "b.out", "--dedup", "0"}));
  EXPECT_EQ(read_file("b.out"), read_file("b.txt"));
}

// The square index is rank × 8 + file with ranks counted from zero, so ranks 2 to 4 cover indices
// 16 to 39. Squares already taken, such as the white king's, are skipped.
TEST(Filter, FewPiecePositionsAreSampledByTheirKey) {
  TempFolder folder;
  // Five pieces: two kings, a pawn, a rook and a knight walking over the empty squares.
  std::string data;
  size_t few = 0;
  std::vector<std::string> kept_by_three;
  for (int file = 0; file < 8; ++file)
    for (int rank : {2, 3, 4}) {
      std::string fen = "8/8/4k3/8/8/3K4/4P3/R7 w - - 0 40";
      EngineBoard b = EngineBoard::from_fen(fen).value();
      const Square s = rank * 8 + file;
      if (b.mailbox[s] != NO_PIECE) continue;
      // Put the knight in by rewriting the FEN through the board.
      b.mailbox[s] = Knight;
      b.pieces[Knight] |= square_bit(s);
      b.colors[White] |= square_bit(s);
      fen = b.to_fen();
      const auto valid = EngineBoard::from_fen(fen);
      if (!valid) continue;  // the knight gives check to the side not to move
      const EngineBoard read = *valid;
      ASSERT_EQ(count_squares(read.occupancy()), 5);
      data += line(fen.c_str()) + "\n";
      ++few;
      // This predicts the default sampling, which keeps a five-piece line when the top 32 bits of
      // its key are divisible by 3.
      if ((read.key >> 32) % 3 == 0) kept_by_three.push_back(line(fen.c_str()) + "\n");
    }
  // Six pieces always pass.
  data += line(MIDDLEGAME) + "\n";
  write_file("in.txt", data);
  // At least one line must be kept and at least one dropped, so the sampling is really exercised
  // in both directions.
  ASSERT_FALSE(kept_by_three.empty());
  ASSERT_LT(kept_by_three.size(), few);

  FilterRun run = filter(args({"--in", "in.txt", "--out", "out.txt"}));
  std::string expected;
  for (const auto& l : kept_by_three) expected += l;
  EXPECT_EQ(read_file("out.txt"), expected + line(MIDDLEGAME) + "\n");
  // The number of dropped five-piece lines must appear in the summary.
  EXPECT_NE(run.out.find(std::to_string(few - kept_by_three.size()) + " az taşlı"), std::string::npos) << run.out;

  // Both 1 and 0 keep every line, so the output equals the input exactly.
  for (const char* one_in : {"1", "0"}) {
    run = filter(args({"--in", "in.txt", "--out", "out.txt", "--few-pieces-one-in", one_in}));
    EXPECT_EQ(read_file("out.txt"), data) << one_in;
  }
}

// The input has leading empty lines, CRLF endings and no final newline. The output uses LF after
// every kept line. Empty lines are not counted as positions, and an empty file still gets a
// summary with 0.0 percentages.
TEST(Filter, LineEndsAndEmptyLines) {
  TempFolder folder;
  write_file("in.txt", "\n\r\n" + line(MOVE_9_WHITE) + "\r\n\n" + line(MIDDLEGAME));
  write_file("empty.txt", "");
  FilterRun run = filter(args({"--in", "in.txt", "--out", "out.txt", "--in", "empty.txt", "--out", "empty.out"}));
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(read_file("out.txt"), line(MOVE_9_WHITE) + "\n" + line(MIDDLEGAME) + "\n");
  EXPECT_EQ(read_file("empty.out"), "");
  EXPECT_NE(run.out.find("filter: in.txt: 2 konum okundu;"), std::string::npos);
  EXPECT_NE(run.out.find("filter: empty.txt: 0 konum okundu; 0 erken (%0.0), 0 yinelenen (%0.0), 0 az taşlı (%0.0) "
                         "atıldı; 0 yazıldı (%0.0)\n"),
            std::string::npos);
}

TEST(Filter, ALineThatIsNotTrainingDataEndsTheRun) {
  TempFolder folder;
  const std::string good = line(MOVE_9_WHITE) + "\n";
  struct Case {
    std::string bad;
    std::string reason;
  };
  // Each bad line must stop the run with its reason. A move number of 4294967296 (2^32) is out of
  // range; "+5", 31872, "1" and "0." are refused, while the scores and results accepted elsewhere
  // pass. The empty-board case expects the board parser's own message.
  const Case cases[] = {
      {"r1bqkbnr/pppp1ppp | 0 | 0.5", "FEN eksik"},
      {"garbage", "FEN eksik"},
      {"r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 | 0 | 0.5", "FEN'de hamle numarası yok"},
      {"r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 x | 0 | 0.5", "FEN'de hamle numarası yok"},
      {"r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 4294967296 | 0 | 0.5",
       "FEN'de hamle numarası yok"},
      {"8/8/8/8/8/8/8/8 w - - 0 30 | 0 | 0.5", EngineBoard::from_fen("8/8/8/8/8/8/8/8 w - - 0 30").error()},
      // What a killed writer leaves: a line cut anywhere.
      {"r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 9 | 1", "satır 'FEN | puan | sonuç' biçiminde değil"},
      {"r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 9", "satır 'FEN | puan | sonuç' biçiminde değil"},
      {"r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 9 | 12 | 0.", "geçersiz sonuç: 0."},
      {"r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 9 |  | 1.0", "geçersiz puan: "},
      {"r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq  2 9 | 0 | 0.5", "FEN altı alandan oluşmuyor"},
      {"r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 9 extra | 0 | 0.5", "FEN altı alandan oluşmuyor"},
      {"r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 9 | 31872 | 0.5", "geçersiz puan: 31872"},
      {"r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 9 | +5 | 0.5", "geçersiz puan: +5"},
      {"r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 9 | 5 | 1", "geçersiz sonuç: 1"},
      {"r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 9 | 5 | 0.5 | 1.0",
       "satır 'FEN | puan | sonuç' biçiminde değil"},
      {std::string(100000, 'x'), "satır çok uzun"},
  };
  for (const Case& c : cases) {
    // Empty lines are not counted: the bad line is the second.
    write_file("in.txt", "\n" + good + "\r\n" + c.bad + "\n" + line(MIDDLEGAME) + "\n");
    const FilterRun run = filter(args({"--in", "in.txt", "--out", "out.txt"}));
    EXPECT_EQ(run.code, 1) << c.reason;
    // The error names the file and the line number and goes to err; out stays empty, so no summary
    // is printed on failure.
    EXPECT_EQ(run.err, "filter: in.txt, 2. satır: " + c.reason + "\n");
    EXPECT_EQ(run.out, "") << c.reason;
    // Lines before the failure are already written, and the MIDDLEGAME line after it is not.
    EXPECT_EQ(read_file("out.txt"), good) << c.reason;
  }
}

// All five lines are dropped as early with no error, even with an out-of-range score and result,
// missing fields, an empty board or junk fields. So the ply check uses only the second and sixth
// space-separated FEN fields, and it runs before the line is validated. Counts: 5 of 6 is 83.3, 1
// of 6 is 16.7.
TEST(Filter, TheEarlyTestReadsOnlyTheSideToMoveAndTheMoveNumber) {
  TempFolder folder;
  // Ply 1 each time: whatever else the line holds, it is dropped as early.
  const std::string early[] = {
      line(AFTER_E4, 99999, "2.0"),
      AFTER_E4,
      std::string(AFTER_E4) + " | 5",
      "8/8/8/8/8/8/8/8 b - - 0 1 | 0 | 0.5",
      "x b x x x 1 extra | 0 | 0.5",
  };
  std::string data;
  for (const std::string& l : early) data += l + "\n";
  write_file("in.txt", data + line(MOVE_9_WHITE) + "\n");
  const FilterRun run = filter(args({"--in", "in.txt", "--out", "out.txt"}));
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(read_file("out.txt"), line(MOVE_9_WHITE) + "\n");
  EXPECT_EQ(run.out,
            "filter: in.txt: 6 konum okundu; 5 erken (%83.3), 0 yinelenen (%0.0), 0 az taşlı (%0.0) atıldı; "
            "1 yazıldı (%16.7)\n");
}

// Three pairs where b.txt fails on its second line. a.out is complete, b.out holds what came
// before the failure, and c.out is never created.
TEST(Filter, AnErrorKeepsFinishedOutputsAndTouchesNoLaterOne) {
  TempFolder folder;
  const std::string good = line(MOVE_9_WHITE) + "\n";
  struct Case {
    std::string bad_line;
    const char* error;
  };
  // The first case fails while reading and its message has no line number. The second fails while
  // parsing and names the line.
  const Case cases[] = {
      {"\xC3\x28 | 0 | 0.5", "filter: b.txt: okuma hatası: stream did not contain valid UTF-8\n"},
      {"r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 9 | 0",
       "filter: b.txt, 2. satır: satır 'FEN | puan | sonuç' biçiminde değil\n"},
  };
  for (const Case& c : cases) {
    // Removed each time, so the check that c.out does not exist holds for every case on its own.
    std::filesystem::remove("c.out");
    write_file("a.txt", good);
    write_file("b.txt", line(MIDDLEGAME) + "\n" + c.bad_line + "\n");
    write_file("c.txt", good);
    const FilterRun run = filter(args({"--in", "a.txt", "--out", "a.out", "--in", "b.txt", "--out", "b.out", "--in",
                                       "c.txt", "--out", "c.out"}));
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.err, c.error);
    EXPECT_EQ(read_file("a.out"), good);
    EXPECT_EQ(read_file("b.out"), line(MIDDLEGAME) + "\n");
    EXPECT_FALSE(std::filesystem::exists("c.out"));
    // The finished pair's line is out, the failed pair's and the totals are not.
    EXPECT_EQ(run.out.find("filter: a.txt:"), 0u);
    EXPECT_EQ(run.out.find("b.txt"), std::string::npos);
    EXPECT_EQ(run.out.find("toplam"), std::string::npos);
  }

  // A folder as input fails on reading.
  std::filesystem::create_directory("folder");
  // A directory opens as an input but fails on the first read.
  EXPECT_EQ(filter(args({"--in", "folder", "--out", "x.out"})).err,
            "filter: folder: okuma hatası: Is a directory (os error 21)\n");
}

}  // namespace
}  // namespace korvane
