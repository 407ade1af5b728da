// The engine programs of both builds driven through pipes with scripts of UCI commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <sys/sysinfo.h>
#include <thread>
#include <string>
#include <vector>

#include "program.h"

namespace {

using namespace testing_korvane;

const std::string START_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
const std::string UCI_REPLY =
    "id name KorvaneNNUE 0.1.0\n"
    "id author tessaly\n"
    "option name Hash type spin default 64 min 1 max 65536\n"
    "option name Threads type spin default 1 min 1 max 256\n"
    "uciok\n";

class Uci : public testing::TestWithParam<std::string> {
 protected:
  const std::string& engine() const { return GetParam(); }
  // Output of a script that ends with "quit"; the program must exit 0 with nothing on stderr.
  std::string reply(const std::string& script) {
    Finished f = run(engine(), script + "quit\n");
    EXPECT_EQ(f.code, 0) << f.err;
    EXPECT_EQ(f.err, "");
    return f.out;
  }
  // The "Fen" and "Key" lines of "d" after the script.
  std::string shown(const std::string& script) { return reply(script + "d\n"); }
};

std::string error_line(const std::string& message) { return "info string hata: " + message + "\n"; }

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
    lines.push_back(text.substr(start, nl - start));
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

TEST_P(Uci, UciAnswersItsFiveLinesWithTheConstantOptionValues) {
  EXPECT_EQ(reply("uci\nsetoption name Hash value 128\nsetoption name Threads value 3\nuci\n"),
            UCI_REPLY + UCI_REPLY);
}

TEST_P(Uci, SetoptionRefusalsAndAcceptedForms) {
  struct Case {
    const char* command;
    std::string answer;
  };
  const Case cases[] = {
      {"setoption name Hash value 0", ""},
      {"setoption name Hash value 100000x", error_line("geçersiz Hash değeri: 100000x")},
      {"setoption name Hash value +32", ""},
      {"setoption name hASH value 16", ""},
      {"setoption name Hash value -5", error_line("geçersiz Hash değeri: -5")},
      {"setoption name Hash value 12abc", error_line("geçersiz Hash değeri: 12abc")},
      {"setoption name Hash value", error_line("geçersiz Hash değeri: ")},
      {"setoption name Hash", error_line("geçersiz Hash değeri: ")},
      {"setoption name Hash value 1 6", error_line("geçersiz Hash değeri: 1 6")},
      {"setoption name Hash value 18446744073709551616", error_line("geçersiz Hash değeri: 18446744073709551616")},
      {"setoption name Threads value 0", ""},
      {"setoption name THREADS value 4", ""},
      {"setoption name Threads value ++4", error_line("geçersiz Threads değeri: ++4")},
      {"setoption name Clear Hash", error_line("bilinmeyen seçenek: clear hash")},
      {"setoption name Ponder value true", error_line("bilinmeyen seçenek: ponder")},
      {"setoption name Hash Size value 8", error_line("bilinmeyen seçenek: hash size")},
      {"setoption name value 8", error_line("bilinmeyen seçenek: ")},
      {"setoption name İZMİR ΟΔΟΣ value 1", error_line("bilinmeyen seçenek: i̇zmi̇r οδος")},
      {"setoption name Value Hash value 2", error_line("bilinmeyen seçenek: value hash")},
      {"setoption", error_line("bilinmeyen seçenek: ")},
  };
  std::string script, expected;
  for (const Case& c : cases) {
    script += std::string(c.command) + "\n";
    expected += c.answer;
  }
  EXPECT_EQ(reply(script), expected);
}

// The size of the table shows in the program's address space.
TEST_P(Uci, HashSetsTheTableSizeInMegabytes) {
  Program p(engine());
  const auto settled = [&](const std::string& command) {
    p.send(command + "\nisready\n");
    EXPECT_EQ(p.line(), "readyok");
    return p.virtual_kb();
  };
  const long at_64 = settled("");
  const long at_1 = settled("setoption name Hash value 0");
  const long at_32 = settled("setoption name Hash value +32");
  EXPECT_NEAR(at_64 - at_1, 63 * 1024, 4 * 1024);
  EXPECT_NEAR(at_32 - at_1, 31 * 1024, 4 * 1024);
  EXPECT_EQ(p.finish().code, 0);
}

// A table the machine cannot back is refused on the error line, which names what refused it; the
// old table stays and the engine goes on.
TEST_P(Uci, HashBeyondTheMachinesMemoryKeepsTheOldTable) {
  struct sysinfo info {};
  ASSERT_EQ(sysinfo(&info), 0);
  const unsigned __int128 memory = (static_cast<unsigned __int128>(info.totalram) + info.totalswap) * info.mem_unit;
  if (memory >= (static_cast<unsigned __int128>(65536) << 20)) GTEST_SKIP() << "this machine can back 64 GiB";
  Program p(engine());
  p.send("isready\n");
  EXPECT_EQ(p.line(), "readyok");
  const long before = p.virtual_kb();
  p.send("setoption name Hash value 65536\nisready\n");
  // Refused by the size check, before any memory was asked for.
  EXPECT_EQ(p.line(), "info string hata: 65536 MB bellek ayrılamadı: bellek ve takas alanı toplam " +
                         std::to_string(static_cast<uint64_t>(memory >> 20)) + " MB");
  EXPECT_EQ(p.line(), "readyok");
  EXPECT_NEAR(p.virtual_kb(), before, 4 * 1024);
  p.send("go depth 3\n");
  std::optional<std::string> line;
  do line = p.line(); while (line && line->rfind("bestmove", 0) != 0);
  EXPECT_TRUE(line);
  EXPECT_EQ(p.finish().code, 0);
}

// A table that passes the size check but that the system will not map is refused with the failed
// call (the address space is limited here to 1 GiB).
TEST_P(Uci, HashTheSystemWillNotMapNamesTheFailedCall) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the sanitizer's shadow memory needs an unlimited address space";
#endif
  struct sysinfo info {};
  ASSERT_EQ(sysinfo(&info), 0);
  if ((static_cast<unsigned __int128>(info.totalram) + info.totalswap) * info.mem_unit < (uint64_t{2048} << 20))
    GTEST_SKIP() << "this machine has less than 2 GiB";
  const Finished f = run("/bin/sh", "setoption name Hash value 2048\nisready\nquit\n",
                         {"-c", "ulimit -v 1048576 && exec \"$0\"", engine()});
  EXPECT_EQ(f.out, "info string hata: 2048 MB bellek ayrılamadı: mmap: Cannot allocate memory (os error 12)\nreadyok\n");
  EXPECT_EQ(f.code, 0) << f.err;
}

// Threads shows in the threads of a running search: the loop, "search" and its helpers.
TEST_P(Uci, ThreadsSetsTheSearchThreadsOfTheNextGo) {
  struct Case {
    const char* value;
    int threads;
  };
  for (const Case c : {Case{"4", 4}, Case{"0", 1}}) {
    Program p(engine());
    p.send(std::string("setoption name Threads value ") + c.value + "\ngo infinite\n");
    ASSERT_TRUE(p.line_starting("info depth")) << c.value;
    int seen = 0;
    for (int i = 0; i < 500 && seen != c.threads + 1; ++i) {
      seen = p.thread_count();
      std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(seen, c.threads + 1) << c.value;
    p.send("stop\n");
    EXPECT_TRUE(p.line_starting("bestmove "));
    EXPECT_EQ(p.finish().code, 0);
  }
}

// The declared maximum, far above the processors here: the helpers start with the option, wait
// between searches and wake only for a second iteration, and "stop" reaches them at once. The first
// "go depth 1" after the option took 6 to 40 s and a stop up to 12 s; the stop's bound leaves a
// loaded two-core machine the scheduling rounds that 256 busy threads cost.
TEST_P(Uci, TheMostThreadsStartAndStopWithinSeconds) {
  Program p(engine());
  p.send("setoption name Threads value 256\nisready\n");
  ASSERT_TRUE(p.line_starting("readyok", 60s));
  const auto answer_time = [&] {
    const auto start = Clock::now();
    EXPECT_TRUE(p.line_starting("bestmove ", 60s));
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  };
  for (int search = 0; search < 2; ++search) {
    p.send("go depth 1\n");
    EXPECT_LT(answer_time(), 1s) << "go depth 1, search " << search;
    p.send("go infinite\n");
    ASSERT_TRUE(p.line_starting("info depth 2", 60s));
    p.send("stop\n");
    EXPECT_LT(answer_time(), 5s) << "stop, search " << search;
  }
  EXPECT_EQ(p.finish().code, 0);
}

TEST_P(Uci, PositionTakesMovesAndRefusalsLeaveItUnchanged) {
  const std::string after_e4 = shown("position startpos moves e2e4\n");
  ASSERT_EQ(lines_of(after_e4).size(), 2u);
  EXPECT_EQ(lines_of(after_e4)[0], "Fen: rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1");
  const std::string key = lines_of(after_e4)[1];
  EXPECT_TRUE(key.size() == 21 && key.starts_with("Key: ") &&
              key.find_first_not_of("0123456789ABCDEF", 5) == std::string::npos)
      << key;

  // The FEN reader's own messages.
  const std::string empty_fen = reply("position fen\n");
  const std::string nine_ranks = reply("position fen 8/8/8/8/8/8/8/8/K6k w\n");
  for (const std::string& line : {empty_fen, nine_ranks})
    EXPECT_TRUE(line.starts_with("info string hata: ") && line.size() > 19 && line.find('\n') == line.size() - 1)
        << line;
  EXPECT_NE(empty_fen, nine_ranks);

  struct Case {
    const char* command;
    std::string answer;
  };
  const Case refusals[] = {
      {"position startpos moves e2e5", error_line("yasal olmayan hamle: e2e5")},
      {"position startpos e2e4", error_line("beklenmeyen sözcük: e2e4")},
      {"position", error_line("'startpos' ya da 'fen' bekleniyordu")},
      {"position start", error_line("'startpos' ya da 'fen' bekleniyordu")},
      {"position FEN 8/8/8/8/8/8/8/K6k w", error_line("'startpos' ya da 'fen' bekleniyordu")},
      {"position Startpos", error_line("'startpos' ya da 'fen' bekleniyordu")},
      {"position startpos moves e2e4 moves", error_line("yasal olmayan hamle: moves")},
      {"position startpos moves e2e4 e7e5 g1f3 b8c6 f1c4 g8f6 e1h1", error_line("yasal olmayan hamle: e1h1")},
      {"position fen k7/4P3/8/8/8/8/8/4K3 w - - 0 1 moves e7e8Q", error_line("yasal olmayan hamle: e7e8Q")},
      {"position fen 8/8/8/8/8/8/8/K6k w moves a1a3", error_line("yasal olmayan hamle: a1a3")},
      {"position fen 8/8/8/8/8/8/8/8/K6k w", nine_ranks},
      {"position fen", empty_fen},
      {"position fen moves e2e4", empty_fen},
  };
  for (const Case& c : refusals)
    EXPECT_EQ(shown("position startpos moves e2e4\n" + std::string(c.command) + "\n"), c.answer + after_e4)
        << c.command;
}

TEST_P(Uci, PositionResults) {
  struct Case {
    const char* command;
    const char* fen;
  };
  const Case cases[] = {
      {"position startpos", START_FEN.c_str()},
      {"position startpos moves e2e4 e7e5", "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2"},
      {"position fen 8/8/8/8/8/8/8/K6k w moves a1a2", "8/8/8/8/8/8/K7/7k b - - 1 1"},
      {"position fen k7/4P3/8/8/8/8/8/4K3 w - - 0 1 moves e7e8q", "k3Q3/8/8/8/8/8/8/4K3 b - - 0 1"},
      {"position startpos moves e2e4 e7e5 g1f3 b8c6 f1c4 g8f6 e1g1",
       "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQ1RK1 b kq - 5 4"},
      {"position\u00A0startpos\u3000moves\te2e4\u2003e7e5", "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(lines_of(shown(std::string(c.command) + "\n")).at(0), std::string("Fen: ") + c.fen) << c.command;
  // The key follows the moves: the same position reached again has the same key.
  EXPECT_EQ(lines_of(shown("position startpos moves g1f3 g8f6 f3g1 f6g8\n")).at(1),
            lines_of(shown("position startpos\n")).at(1));
  // A new game goes back to the start position.
  EXPECT_EQ(shown("position startpos moves e2e4\nucinewgame\n"), shown(""));
}

// The deepest reported depth and whether the search ended by itself.
struct SearchEnd {
  int depth = 0;
  bool ended = false;
};

SearchEnd search(const std::string& engine, const std::string& go, std::chrono::milliseconds wait = 20s) {
  Program p(engine);
  p.send(go + "\n");
  SearchEnd end;
  while (auto l = p.line(wait)) {
    if (l->starts_with("info depth ")) end.depth = std::stoi(l->substr(11));
    if (l->starts_with("bestmove ")) {
      end.ended = true;
      break;
    }
  }
  p.send("quit\n");
  p.finish();
  return end;
}

TEST_P(Uci, GoWords) {
  struct Case {
    const char* go;
    int depth;  // the last depth reported
  };
  const Case cases[] = {
      {"go depth 3", 3},
      {"go depth 5 depth 2", 2},
      {"go depth 4294967298", 2},  // the low 32 bits
      {"go mate 3 depth 2", 2},
      {"go ponder depth 2", 2},
      {"go depth 2 perft 3", 2},
      {"go depth +2 depth x", 2},
      {"go depth 2 depth 9223372036854775808", 2},  // beyond the signed range: ignored
      {"stop\nstop\ngo depth 2", 2},  // a stop without a search leaves the next one alone
  };
  for (const Case& c : cases) {
    const SearchEnd end = search(engine(), c.go);
    EXPECT_TRUE(end.ended) << c.go;
    EXPECT_EQ(end.depth, c.depth) << c.go;
  }
  // Limits that end a search without a depth.
  for (const char* go : {"go depth x nodes 1000", "go movetime 100", "go wtime -100 btime 5000",
                         "go btime 100 wtime 100 movestogo 1", "go nodes 5000 wtime"}) {
    const SearchEnd end = search(engine(), go);
    EXPECT_TRUE(end.ended) << go;
    EXPECT_LT(end.depth, 127) << go;
  }
}

TEST_P(Uci, GoWithoutLimitsSearchesUntilStopped) {
  for (const char* go : {"go", "go wtime", "go depth x", "go infinite depth 1"}) {
    Program p(engine());
    p.send(std::string(go) + "\n");
    ASSERT_TRUE(p.line_starting("info depth")) << go;
    EXPECT_FALSE(p.line_starting("bestmove", 300ms)) << go;
    p.send("stop\n");
    const auto best = p.line_starting("bestmove ");
    EXPECT_TRUE(best && best->size() == 13 && *best != "bestmove 0000") << go;
    EXPECT_EQ(p.finish().code, 0);
  }
}

TEST_P(Uci, ReadyAndShowDuringAnInfiniteSearch) {
  Program p(engine());
  p.send("position startpos moves e2e4\ngo infinite\n");
  ASSERT_TRUE(p.line_starting("info depth"));
  p.send("isready\n");
  EXPECT_EQ(p.line_starting("readyok", 2s), "readyok");
  p.send("d\n");
  EXPECT_EQ(p.line_starting("Fen: ", 2s), "Fen: rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1");
  p.send("go perft 2\n");
  EXPECT_EQ(p.line_starting("Nodes searched: ", 5s), "Nodes searched: 600");
  // The search went on beside all of it.
  EXPECT_FALSE(p.line_starting("bestmove", 200ms));
  p.send("stop\nisready\n");
  EXPECT_TRUE(p.line_starting("bestmove "));
  EXPECT_EQ(p.line(), "readyok");
  EXPECT_EQ(p.finish().code, 0);
}

TEST_P(Uci, EndOfInputDuringASearchStillPrintsBestmove) {
  // A last line without "\n" runs when the input ends, and is stopped at once.
  for (const std::string script : {"go infinite\n", "go\n", "position startpos moves e2e4\ngo"}) {
    Program p(engine());
    p.send(script);
    if (script.ends_with('\n')) {
      ASSERT_TRUE(p.line_starting("info depth")) << script;
    }
    const Finished f = p.finish();
    EXPECT_EQ(f.code, 0) << script;
    const std::vector<std::string> lines = lines_of(f.out);
    ASSERT_FALSE(lines.empty()) << script;
    EXPECT_TRUE(lines.back().starts_with("bestmove ") && lines.back() != "bestmove 0000") << script << f.out;
  }
}

TEST_P(Uci, PerftOutput) {
  std::string twenty;
  for (const char* m : {"b1a3", "b1c3", "g1f3", "g1h3", "a2a3", "a2a4", "b2b3", "b2b4", "c2c3", "c2c4",
                        "d2d3", "d2d4", "e2e3", "e2e4", "f2f3", "f2f4", "g2g3", "g2g4", "h2h3", "h2h4"})
    twenty += std::string(m) + ": 1\n";
  const std::string time_line = "info string time T ms nps N\n";
  for (const char* depth : {"1", "0", "+1"}) {
    const std::string out = reply(std::string("go perft ") + depth + "\n");
    // Generation order is the engine's own; the lines as a set and the totals are fixed.
    std::vector<std::string> got = lines_of(out), want = lines_of(twenty);
    ASSERT_EQ(got.size(), 23u) << out;
    EXPECT_EQ(masked(out.substr(out.find("\n\n"))), "\n\nNodes searched: 20\n" + time_line);
    got.resize(20);
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want) << depth;
  }
  const std::string three = reply("go perft 3 extra\n");
  EXPECT_TRUE(three.find("\n\nNodes searched: 8902\n") != std::string::npos) << three;
  EXPECT_NE(three.find("e2e4: 600\n"), std::string::npos);
  for (const char* bad : {"go perft", "go perft -1", "go perft x", "go perft 4294967296"})
    EXPECT_EQ(reply(std::string(bad) + "\n"), error_line("perft derinliği eksik ya da geçersiz")) << bad;
  // Checkmate and stalemate: no move line and a rate of 0.
  for (const char* fen : {"7k/6Q1/6K1/8/8/8/8/8 b - - 0 1", "7k/5Q2/6K1/8/8/8/8/8 b - - 0 1"}) {
    const std::string out = reply(std::string("position fen ") + fen + "\ngo perft 2\n");
    EXPECT_EQ(masked(out), "\nNodes searched: 0\ninfo string time T ms nps N\n") << out;
    EXPECT_TRUE(out.ends_with(" ms nps 0\n")) << out;
  }
}

TEST_P(Uci, InputFormsAndIgnoredCommands) {
  // CR LF line ends, Unicode white space and a last line without "\n" read like plain lines.
  const Finished crlf = run(engine(), "uci\r\n\r\n  isready \u2028\r\nd\r\nisready");
  EXPECT_EQ(crlf.code, 0);
  EXPECT_EQ(crlf.out, UCI_REPLY + "readyok\nFen: " + START_FEN + "\n" +
                          lines_of(run(engine(), "d\n").out).at(1) + "\nreadyok\n");
  // Unknown words, other cases and blank lines: no output at all.
  EXPECT_EQ(reply("Quit\nUCI\ngo_\n\n \t \nponderhit\ndebug on\nregister later\nIsready\nD\n"), "");
  // A line that is not UTF-8 ends the loop like the end of input: nothing after it runs.
  const Finished bad = run(engine(), "isready\nisready \xC3\x28\nisready\n");
  EXPECT_EQ(bad.code, 0);
  EXPECT_EQ(bad.out, "readyok\n");
}

// The processor time a running process has used so far, in seconds: unlike the wall clock, it
// does not grow when a busy machine keeps the process waiting.
double cpu_seconds(int pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::stringstream copy;
  copy << file.rdbuf();  // a read error (the process gone) leaves it empty rather than throwing
  const std::string stat = copy.str();
  const size_t name_end = stat.rfind(')');
  if (name_end == std::string::npos) return 0;
  // The fields after the program's name in parentheses, from the state (field 3) on.
  std::istringstream fields(stat.substr(name_end + 1));
  std::string field;
  for (int i = 3; i < 14; ++i) fields >> field;
  unsigned long long user = 0, system = 0;
  fields >> user >> system;
  return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Reading a line must cost in proportion to its length: searched again from its start for every
// block of input, a 64 MB line took over 20 seconds of processor time; searched once, a fraction
// of one.
TEST_P(Uci, AVeryLongLineIsReadInLinearTime) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "speed is measured in the normal build";
#endif
  Program p(engine());
  p.send(std::string(64 << 20, 'x') + "\nisready\n");
  EXPECT_EQ(p.line(120s), "readyok");
  EXPECT_LT(cpu_seconds(p.pid()), 5.0);
  EXPECT_EQ(p.finish().code, 0);
}

TEST_P(Uci, Bench) {
  const auto nodes = [](const std::string& line) {
    const size_t nodes_at = line.find(" nodes "), nps_at = line.find(" nps\n");
    const bool form = nodes_at != std::string::npos && nps_at != std::string::npos && nps_at > nodes_at &&
                      is_number(line.substr(0, nodes_at)) &&
                      is_number(line.substr(nodes_at + 7, nps_at - nodes_at - 7)) && line.ends_with(" nps\n");
    EXPECT_TRUE(form) << line;
    return form ? line.substr(0, nodes_at) : std::string();
  };
  const std::string at_2 = nodes(reply("bench 2\n"));
  EXPECT_EQ(nodes(reply("bench +2 more\n")), at_2);
  EXPECT_NE(nodes(reply("bench 3\n")), at_2);
  // The UCI command and the mode agree; a missing or bad depth is 6 in both.
  EXPECT_EQ(nodes(run(engine(), "", {"bench", "2"}).out), at_2);
  const std::string at_6 = nodes(run(engine(), "", {"bench"}).out);
  EXPECT_EQ(nodes(reply("bench x\n")), at_6);
  EXPECT_EQ(nodes(run(engine(), "", {"bench", "-1"}).out), at_6);
  EXPECT_EQ(nodes(run(engine(), "", {"bench", "4294967296", "3"}).out), at_6);
}

TEST_P(Uci, CommandLineModes) {
  // Any first argument but the modes runs the loop.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {}, {"uci"}, {"Bench"}, {"DATAGEN", "--threads"}, {"anything", "at", "all"}}) {
    const Finished f = run(engine(), "isready\nquit\nisready\n", args);
    EXPECT_EQ(f.code, 0);
    EXPECT_EQ(f.out, "readyok\n");
    EXPECT_EQ(f.err, "");
  }
  struct Case {
    std::vector<std::string> args;
    const char* error;
  };
  const Case errors[] = {
      {{"datagen", "--threads"}, "datagen: --threads için değer eksik\n"},
      {{"datagen", "--unlisted"}, "datagen: --unlisted için değer eksik\n"},
      {{"datagen", "--unlisted", "5"}, "datagen: bilinmeyen seçenek: --unlisted\n"},
      {{"datagen", "positional", "x"}, "datagen: bilinmeyen seçenek: positional\n"},
      {{"filter", "--dedup"}, "filter: --dedup için değer eksik\n"},
  };
  for (const Case& c : errors) {
    const Finished f = run(engine(), "", c.args);
    EXPECT_EQ(f.code, 1) << c.args[1];
    EXPECT_EQ(f.out, "") << c.args[1];
    EXPECT_EQ(f.err, c.error) << c.args[1];
  }
}

TEST_P(Uci, FailedInputAndBadArguments) {
  // Standard input that cannot be read is a failure, not a clean end.
  Program folder(engine(), {}, "/");
  const Finished f = folder.finish();
  EXPECT_EQ(f.code, 1);
  EXPECT_EQ(f.out, "");
  // An argument that is not UTF-8 stops the program before any mode runs.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"bench", "\xFF"}, {"\xC0\x80"}, {"datagen", "--x", "\xED\xA0\x80"}}) {
    const Finished bad = run(engine(), "isready\n", args);
    EXPECT_NE(bad.code, 0);
    EXPECT_NE(bad.code, 1);
    EXPECT_EQ(bad.out, "");
    EXPECT_NE(bad.err.find("UTF-8"), std::string::npos) << bad.err;
  }
}

TEST_P(Uci, ClosedStandardOutputNeverBecomesTheDataFile) {
  const std::string file = "/tmp/korvane-closed-stdout-" + std::to_string(getpid()) + ".txt";
  const std::string command = "'" + engine() + "' datagen --positions 0 --threads 0 --nodes 0 --seed 42 --out '" +
                              file + "' >&- 2>/dev/null";
  const int status = std::system(command.c_str());
  std::ifstream in(file);
  const std::string data((std::istreambuf_iterator<char>(in)), {});
  std::remove(file.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(data.find("datagen"), std::string::npos) << data;
}

INSTANTIATE_TEST_SUITE_P(Builds, Uci, testing::Values(KORVANE_AVX2_PATH, KORVANE_BASE_PATH),
                         [](const auto& info) { return info.index == 0 ? std::string("avx2") : std::string("base"); });

}  // namespace
