// velmorun as a program: its output, exit codes, PGN files and Ctrl-C, against the scripted fake
// engine and Debian's stockfish and gnuchess.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "os/processors.h"
#include "support/wait.h"

// The test's own environment, handed to posix_spawn below so velmorun and its wrapper inherit PATH
// and every other variable unchanged.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Words = std::vector<std::string>;

// A file that cannot be opened yields an empty string rather than an error; process_gone and
// resident_mb rely on that when a /proc entry has vanished.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Debian installs the engines and pgn-extract in /usr/games, which is not on every PATH.
std::string find_program(const std::string& name) {
  // PATH may be unset, which counts as empty. /usr/games is appended last, so a program earlier on
  // PATH wins. Empty entries are skipped rather than read as the current folder. The first
  // executable match is returned as a full path, or "" when none is found.
  std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  path += ":/usr/games";
  std::stringstream dirs(path);
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const fs::path candidate = fs::path(dir) / name;
    if (!dir.empty() && access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return "";
}

class TempFolder {
 public:
  // The name joins the process id with a per-process counter, so test processes running side by
  // side, and several folders in one test, get distinct paths. A leftover folder with the same
  // name is removed first.
  TempFolder() : path_(fs::temp_directory_path() / ("velmorun-test-" + std::to_string(getpid()) + "-" + std::to_string(++counter_))) {
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  // Removes the folder with every run's output in it. A Velmorun declared after its folder is
  // destroyed first, so its process is killed and reaped before its files go.
  ~TempFolder() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  // Shared by all folders of this process; the first folder gets 1.
  static inline int counter_ = 0;
  fs::path path_;
};

// Processes whose parent is `pid` and that still run.
std::vector<int> live_children(int pid) {
  std::vector<int> children;
  // Only numeric entries are processes. A process that exits between listing and reading gives an
  // empty stat, which the length check below skips.
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = read_file(entry.path() / "stat");
    // The command name in parentheses may itself hold spaces or ')', so fields are read after the
    // last ')'. The state is the first field after ") " and the parent id the second. Zombie ('Z')
    // and dead ('X') processes are left out, so an engine that has exited but is not yet reaped
    // does not count as live.
    const size_t paren = stat.rfind(')');
    if (paren == std::string::npos || paren + 4 >= stat.size()) continue;
    std::istringstream fields(stat.substr(paren + 2));
    char state = 0;
    int parent = 0;
    fields >> state >> parent;
    if (parent == pid && state != 'Z' && state != 'X') children.push_back(std::stoi(name));
  }
  return children;
}

// The engines of a velmorun process: they run under its engine job, a child of its own.
std::vector<int> engines_of(int pid) {
  // Two levels down: velmorun's children are its job processes, and their children are the
  // engines.
  std::vector<int> engines;
  for (int job : live_children(pid))
    for (int engine : live_children(job)) engines.push_back(engine);
  return engines;
}

// AddressSanitizer holds freed memory back for a while, so memory says nothing under it.
#ifdef __SANITIZE_ADDRESS__
constexpr bool MEMORY_MEASURED = false;
#else
// Gates the peak-memory checks in the flood tests.
constexpr bool MEMORY_MEASURED = true;
#endif

// Resident memory of a process in MB, or -1 once it is gone.
long resident_mb(int pid) {
  // VmRSS is given in kB. For example, "VmRSS:\t  20480 kB" makes stol skip the blanks, read 20480
  // and stop at " kB", giving 20 MB; the division truncates. An empty file or one without a VmRSS
  // line gives -1, which std::max in the callers ignores.
  std::istringstream status(read_file("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6)) / 1024;
  return -1;
}

// A zombie counts as gone: it has ended and only awaits reaping. Because of that, the polling
// loops in the flood tests end as soon as velmorun exits, before wait() reaps it.
bool process_gone(int pid) {
  const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  const size_t paren = stat.rfind(')');
  return stat.empty() || paren == std::string::npos || paren + 2 >= stat.size() || stat[paren + 2] == 'Z' ||
         stat[paren + 2] == 'X';
}

bool all_gone(const std::vector<int>& pids) {
  // Polls through test_support::wait_until until every pid has ended; an empty list is true at
  // once.
  return test_support::wait_until([&] { return std::ranges::all_of(pids, process_gone); });
}

// Whether the signal was sent to the process and not yet taken (/proc's "ShdPnd" holds those
// sent to the process, "SigPnd" those sent to its main thread).
bool signal_pending(int pid, int sig) {
  // Both prefixes are seven characters, and the rest is a hex mask where bit sig-1 stands for
  // signal sig. For example, SIGINT (2) is bit 1, so a mask ending in 2 means SIGINT is pending.
  // stoull skips the tab before the digits.
  std::istringstream status(read_file("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(status, line);)
    if ((line.starts_with("ShdPnd:") || line.starts_with("SigPnd:")) &&
        (std::stoull(line.substr(7), nullptr, 16) >> (sig - 1) & 1) != 0)
      return true;
  return false;
}

// How a velmorun process is started, beyond its words.
struct Launch {
  // Placed before velmorun's path in argv. It needs a full path, because posix_spawn does not
  // search PATH; when empty, velmorun runs directly.
  Words wrapper;  // a program that runs velmorun, with its arguments (prlimit)
  // When set, the child starts with descriptor 1 closed instead of pointing at the stdout file.
  bool stdout_closed = false;
};

// One velmorun process with its standard output and error in files.
class Velmorun {
 public:
  // out_ is declared before err_, so it is initialized first and increments runs_, and err_ then
  // reads the same number. That gives each run in a folder a matching stdout-N and stderr-N pair.
  Velmorun(const TempFolder& folder, const Words& words, const Launch& launch = {})
      : out_(folder.file("stdout-" + std::to_string(++runs_))), err_(folder.file("stderr-" + std::to_string(runs_))) {
    std::vector<std::string> args = launch.wrapper;
    args.push_back(VELMORUN_PATH);
    args.insert(args.end(), words.begin(), words.end());
    std::vector<char*> argv;
    // argv points into the strings of args, so args must stay alive and unchanged until
    // posix_spawn returns.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (launch.stdout_closed)
      posix_spawn_file_actions_addclose(&actions, 1);
    else
      posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Its own process group, as a terminal's foreground job, so a signal can go to the group.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Process group 0 makes the child's own pid its group id, so kill(-pid_) in signal_group
    // reaches velmorun and everything it starts that stays in that group.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    // argv[0] is the wrapper when one is given, else velmorun. When spawning fails, pid_ is -1,
    // and the destructor leaves it alone.
    if (posix_spawn(&pid_, argv[0], &actions, &attributes, argv.data(), environ) != 0) pid_ = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
  }
  // Kills and reaps a process the test never waited for, such as after a failed ASSERT. SIGKILL is
  // sent to velmorun's pid alone, not to its group.
  ~Velmorun() {
    if (pid_ > 0 && !waited_) {
      kill(pid_, SIGKILL);
      wait();
    }
  }

  int pid() const { return pid_; }
  // What a terminal's Ctrl-C does: the signal goes to the whole foreground process group.
  void signal_group(int sig) const { kill(-pid_, sig); }
  std::string out() const { return read_file(out_); }
  std::string err() const { return read_file(err_); }

  // The wait status.
  int wait() {
    // waitpid is retried while a signal interrupts it. The status is cached, so wait and exit_code
    // can be called again, and the destructor skips a process already reaped.
    if (!waited_) {
      while (waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
      }
      waited_ = true;
    }
    return status_;
  }
  int exit_code() {
    const int status = wait();
    // A process ended by a signal gives -1, so a test expecting 0 also learns that it was not
    // killed.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // Rereads the stdout file on each poll until the text shows up or wait_until gives up.
  bool wait_for_output(const std::string& text) const {
    return test_support::wait_until([&] { return out().find(text) != std::string::npos; });
  }

 private:
  // Shared by every Velmorun of the test process, across folders.
  static inline int runs_ = 0;
  std::string out_;
  std::string err_;
  pid_t pid_ = -1;
  int status_ = 0;
  bool waited_ = false;
};

struct Result {
  int code;
  std::string out;
  std::string err;
};

// For runs that end by themselves: the process is waited for before its files are read.
Result run(const TempFolder& folder, const Words& words, const Launch& launch = {}) {
  Velmorun v(folder, words, launch);
  const int code = v.exit_code();
  return {code, v.out(), v.err()};
}

// A fake engine program for "cmd=": velmorun splits "args" at white space, so the script goes
// into a small wrapper instead.
// With a transcript, the fake engine writes every command it reads into that file.
std::string fake_engine(const TempFolder& folder, const std::string& name, const std::string& script,
                        const std::string& transcript = "") {
  // The script goes in single quotes as one argument, so its spaces and newlines survive velmorun
  // splitting "args" at white space. owner_all makes the wrapper executable for velmorun to start
  // it.
  const std::string path = folder.file(name);
  std::ofstream(path) << "#!/bin/sh\nexec '" << FAKE_ENGINE_PATH << "' '" << script << "'"
                      << (transcript.empty() ? "" : " '" + transcript + "'") << "\n";
  fs::permissions(path, fs::perms::owner_all);
  return path;
}

// Handshake rules shared by the UCI fake engines, which each append their own rule for go.
const char* const UCI_BASICS = "uci => say id name Fake ; say uciok\nisready => say readyok\n";

std::string stockfish() {
  std::string program = find_program("stockfish");
  // EXPECT rather than ASSERT, since ASSERT cannot be used in a function returning a value. A
  // missing stockfish still fails the test, and the empty path then makes the run fail on its own.
  EXPECT_FALSE(program.empty()) << "stockfish is not installed (scripts/setup-deps installs it)";
  return program;
}

// pgn-extract reads the whole file without a word of complaint and finds `games` games.
void expect_clean_pgn(const TempFolder& folder, const std::string& pgn, size_t games) {
  const std::string tool = find_program("pgn-extract");
  ASSERT_FALSE(tool.empty()) << "pgn-extract is not installed (scripts/setup-deps installs it)";
  const std::string copy = folder.file("reread.pgn");
  const std::string report = folder.file("pgn-extract.txt");
  // Every path is single-quoted for the shell. Any complaint lands in the report file, which must
  // stay empty. The copy holds the games pgn-extract could parse, so counting its "[Event " tags
  // counts the games read back.
  const std::string command = "'" + tool + "' -s -o '" + copy + "' '" + pgn + "' >'" + report + "' 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(read_file(report), "");
  const std::string text = read_file(copy);
  size_t found = 0;
  for (size_t at = text.find("[Event "); at != std::string::npos; at = text.find("[Event ", at + 1)) ++found;
  EXPECT_EQ(found, games);
}

size_t count_of(const std::string& text, const std::string& part) {
  size_t n = 0;
  // The search resumes one past each match, so overlapping matches count: "aa" occurs 3 times in
  // "aaaa".
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A line of 50 dashes; in the match tests it opens a results block and precedes the end line.
const std::string SEPARATOR = std::string(50, '-') + "\n";

TEST(Velmorun, HelpVersionAndCommandLineErrors) {
  TempFolder folder;
  // The printed help ends with one more newline than the file holds.
  const std::string help = read_file(VELMORA_TEST_DATA "/runner/help.txt") + "\n";
  struct Case {
    Words words;
    int code;
    std::string out;
    std::string err;
  } cases[] = {
      {{}, 0, help, ""},
      {{"-rounds", "3", "-h"}, 0, help, ""},
      {{"--version", "x"}, 0, "velmorun 0.1.0\n", ""},
      {{"-rounds", "x"}, 1, "", "Error; -rounds: invalid value 'x'\n"},
      {{"stray"}, 1, "", "Error; unexpected argument 'stray'\n"},
      {{"-engine", "cmd=a", "tc=1"}, 1, "", "Error; at least two engines are required\n"},
  };
  // The cases show that no words print the help and exit 0, that -h wins over options before it,
  // and that --version ignores words after it. Each error exits 1 with a single line on stderr and
  // nothing on stdout.
  for (const Case& c : cases) {
    const Result r = run(folder, c.words);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

TEST(Velmorun, OpeningBookErrorsEndTheProgramBeforeAnyEngine) {
  TempFolder folder;
  // The engines do not exist: starting one would give another error.
  const Words engines = {"-engine", "cmd=/nonexistent/a", "tc=1", "-engine", "cmd=/nonexistent/b", "tc=1"};
  // Only comments, an empty line, a blank line ending in a carriage return and a commented-out
  // FEN, so the book has no positions.
  std::ofstream(folder.file("empty.epd")) << "# only comments\n\n  \r\n#8/8/8/8/8/8/8/K1k5 w - - 0 1\n";
  // 2. Ke3 moves the king two squares, so the game cannot be replayed; only the error's prefix is
  // checked.
  std::ofstream(folder.file("broken.pgn")) << "1. e4 e5 2. Ke3 *\n";
  struct Case {
    std::string book;
    std::string err;
  } cases[] = {
      {folder.file("missing.epd"), "Error; opening book: " + folder.file("missing.epd") + ": No such file or directory\n"},
      {folder.file("empty.epd"), "Error; opening book: the opening book has no positions\n"},
      {folder.file("broken.pgn"), "Error; opening book: "},
  };
  for (const Case& c : cases) {
    Words words = engines;
    words.insert(words.end(), {"-openings", "file=" + c.book, "order=random"});
    const Result r = run(folder, words);
    EXPECT_EQ(r.code, 1) << c.book;
    EXPECT_EQ(r.out, "") << c.book;
    EXPECT_TRUE(r.err.starts_with(c.err)) << r.err;
    // A single line on stderr shows that only the book error was printed and no engine was tried.
    EXPECT_EQ(count_of(r.err, "\n"), 1u) << r.err;
  }
}

TEST(Velmorun, FailedRunsEndWithTheirError) {
  TempFolder folder;
  // Answers the handshake and crashes on go, so it survives until its first move.
  const std::string crasher = fake_engine(folder, "crasher", std::string(UCI_BASICS) + "go* => crash");
  const std::string sf = stockfish();

  // An engine that cannot start.
  Result r = run(folder, {"-engine", "cmd=" + sf, "name=sf", "depth=1", "-engine", "cmd=/nonexistent/engine", "tc=1"});
  EXPECT_EQ(r.code, 1);
  // Without name=, the engine is named after its program file, so "/nonexistent/engine" is
  // "engine". The standings are still printed on stdout.
  EXPECT_TRUE(r.err.starts_with("Error; engine engine: could not start the engine: ")) << r.err;
  EXPECT_TRUE(r.out.ends_with("Player: engine\n  Timeouts: 0\n  Crashed: 0\n")) << r.out;

  // A working folder that does not exist is named as the folder, not as the program.
  r = run(folder, {"-engine", "cmd=" + sf, "name=sf", "depth=1", "-engine", "cmd=" + sf, "name=lost", "depth=1",
                   "dir=/nonexistent"});
  EXPECT_EQ(r.code, 1);
  // chdir's failure names the folder after the program path, with the system error and its number.
  EXPECT_TRUE(r.err.starts_with("Error; engine lost: could not start the engine: " + sf +
                                ": chdir: /nonexistent: No such file or directory (os error 2)\n"))
      << r.err;

  // A PGN file that cannot be opened: nothing is played.
  r = run(folder, {"-engine", "cmd=" + sf, "name=sf", "depth=1", "-engine", "cmd=" + crasher, "tc=1", "-pgnout",
                   "/nonexistent/games.pgn"});
  EXPECT_EQ(r.code, 1);
  // The standings are printed with zero counts, and the run still exits 1.
  EXPECT_EQ(r.out, "Tournament finished\nPlayer: sf\n  Timeouts: 0\n  Crashed: 0\nPlayer: crasher\n  Timeouts: 0\n  Crashed: 0\n");
  EXPECT_TRUE(r.err.starts_with("Error; /nonexistent/games.pgn: ")) << r.err;

  // A crash without -recover stops the run with a warning and fails it.
  r = run(folder, {"-engine", "cmd=" + sf, "name=sf", "depth=1", "-engine", "cmd=" + crasher, "tc=1", "-games", "1",
                   "-rounds", "4", "-pgnout", folder.file("crash.pgn")});
  // -games 1 -rounds 4 allows four games; the crash in game 1 ends the run after it. The warning
  // goes to stdout and comes back as the error line on stderr.
  EXPECT_EQ(r.code, 1);
  const std::string warning = "Game 1 stalled / disconnected and no recover option set for engine, stopping tournament.";
  EXPECT_NE(r.out.find("Finished game 1 (sf vs crasher): 1-0 {Black disconnects}\nWarning; " + warning + "\n"),
            std::string::npos)
      << r.out;
  EXPECT_TRUE(r.out.ends_with("Tournament finished\nPlayer: sf\n  Timeouts: 0\n  Crashed: 0\n"
                              "Player: crasher\n  Timeouts: 0\n  Crashed: 1\n"))
      << r.out;
  EXPECT_EQ(r.err, "Error; " + warning + "\n");
  // The PGN file still holds the one game played.
  expect_clean_pgn(folder, folder.file("crash.pgn"), 1);
}

TEST(Velmorun, SprtDecisionEndsTheRun) {
  TempFolder folder;
  const std::string crasher = fake_engine(folder, "crasher", std::string(UCI_BASICS) + "go* => crash");
  // With -recover the crash does not stop the run, and crasher loses every game it plays. The SPRT
  // with bounds 0 and 400 then accepts H1 long before 100 rounds.
  const Result r = run(folder, {"-engine", "cmd=" + stockfish(), "name=sf", "depth=1", "-engine", "cmd=" + crasher,
                                "tc=1", "-games", "1", "-rounds", "100", "-recover", "-sprt", "elo0=0", "elo1=400",
                                "model=logistic"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::string end_line = "SPRT ([0.00, 400.00]) completed - H1 was accepted\n";
  const size_t end = r.out.find(end_line);
  ASSERT_NE(end, std::string::npos) << r.out;
  // Only crasher disconnects, so every disconnect result on either color is one of its crashes and
  // must match its Crashed count.
  const size_t crashes = count_of(r.out, "{Black disconnects}") + count_of(r.out, "{White disconnects}");
  EXPECT_EQ(r.out.substr(end + end_line.size()),
            "Player: sf\n  Timeouts: 0\n  Crashed: 0\nPlayer: crasher\n  Timeouts: 0\n  Crashed: " +
                std::to_string(crashes) + "\n");
  EXPECT_NE(r.out.find("LLR: "), std::string::npos);
  // The SPRT line takes the place of "Tournament finished" before the standings.
  EXPECT_EQ(r.out.find("Tournament finished"), std::string::npos);
}

TEST(Velmorun, PlaysAMatchWithAnOpeningSuiteToTheEnd) {
  TempFolder folder;
  const std::string sf = stockfish();
  {
    std::ofstream book(folder.file("suite.epd"));
    book << "# four openings\n"
            "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1\n"
            "rnbqkbnr/pppppppp/8/8/3P4/8/PPP1PPPP/RNBQKBNR b KQkq - 0 1\n"
            "rnbqkbnr/pppppppp/8/8/2P5/8/PP1PPPPP/RNBQKBNR b KQkq - 0 1\n"
            "rnbqkbnr/pppppppp/8/8/8/5N2/PPPPPPPP/RNBQKB1R b KQkq - 1 1\n";
  }
  // Collects the [FEN ...] header lines, in file order, to compare the openings of the two runs.
  auto fens_of = [](const std::string& pgn) {
    std::vector<std::string> fens;
    std::istringstream lines(pgn);
    for (std::string line; std::getline(lines, line);)
      if (line.starts_with("[FEN ")) fens.push_back(line);
    return fens;
  };
  std::vector<std::string> orders[2];
  // Two identical runs with -srand 9. Four rounds of two games make the eight games counted below.
  for (int i = 0; i < 2; ++i) {
    const std::string pgn = folder.file("games" + std::to_string(i) + ".pgn");
    const Result r = run(folder, {"-engine", "cmd=" + sf, "name=sf1", "depth=1", "-engine", "cmd=" + sf, "name=sf2",
                                  "depth=2", "-rounds", "4", "-maxmoves", "6", "-openings",
                                  "file=" + folder.file("suite.epd"), "order=random", "-srand", "9", "-pgnout", pgn});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::istringstream lines(r.out);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, "Indexing opening suite...");
    for (int game = 1; game <= 8; ++game) {
      std::getline(lines, line);
      // Colors alternate: sf1 is White in odd games and Black in even ones.
      const std::string pairing = game % 2 == 1 ? "sf1 vs sf2" : "sf2 vs sf1";
      EXPECT_EQ(line, "Started game " + std::to_string(game) + " of 8 (" + pairing + ")");
      std::getline(lines, line);
      const std::string head = "Finished game " + std::to_string(game) + " (" + pairing + "): ";
      ASSERT_TRUE(line.starts_with(head)) << line;
      // The result is the text up to the next space, so "1/2-1/2 {...}" gives "1/2-1/2".
      const std::string result = line.substr(head.size(), line.find(' ', head.size()) - head.size());
      EXPECT_TRUE(result == "1-0" || result == "0-1" || result == "1/2-1/2") << line;
      EXPECT_TRUE(line.substr(head.size() + result.size()).starts_with(" {") && line.ends_with("}")) << line;
    }
    // One results block, after the last game, and no other at the end.
    std::string rest((std::istreambuf_iterator<char>(lines)), {});
    EXPECT_TRUE(rest.starts_with(SEPARATOR + "Results of sf1 vs sf2")) << rest;
    // Exactly two separators: one opening the results block and one before the end line.
    EXPECT_EQ(count_of(rest, SEPARATOR), 2u);
    EXPECT_TRUE(rest.ends_with(SEPARATOR + "Tournament finished\nPlayer: sf1\n  Timeouts: 0\n  Crashed: 0\n"
                                           "Player: sf2\n  Timeouts: 0\n  Crashed: 0\n"))
        << rest;
    expect_clean_pgn(folder, pgn, 8);
    orders[i] = fens_of(read_file(pgn));
    EXPECT_EQ(orders[i].size(), 8u);
  }
  // The same seed plays the same openings in the same order.
  EXPECT_EQ(orders[0], orders[1]);
}

TEST(Velmorun, PlaysGnuchessOverCecp) {
  TempFolder folder;
  const std::string gnuchess = find_program("gnuchess");
  ASSERT_FALSE(gnuchess.empty()) << "gnuchess is not installed (scripts/setup-deps installs it)";
  const std::string pgn = folder.file("gnu.pgn");
  // GNU Chess spends its clock in small moves; on a loaded machine the pipes and the scheduler
  // add seconds it does not know of, which the margin absorbs.
  const Result r = run(folder, {"-engine", "cmd=" + stockfish(), "name=sf", "depth=1", "-engine", "cmd=" + gnuchess,
                                "proto=xboard", "tc=5+0.1", "timemargin=30000", "-rounds", "1", "-maxmoves", "8",
                                "-pgnout", pgn});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("Finished game 2 (gnuchess vs sf): "), std::string::npos) << r.out;
  EXPECT_TRUE(r.out.ends_with("Tournament finished\nPlayer: sf\n  Timeouts: 0\n  Crashed: 0\n"
                              "Player: gnuchess\n  Timeouts: 0\n  Crashed: 0\n"))
      << r.out;
  expect_clean_pgn(folder, pgn, 2);
}

TEST(Velmorun, WritesLargeRoundSecondsWithoutExponent) {
  TempFolder folder;
  const std::string transcript = folder.file("cecp.txt");
  const std::string cecp = fake_engine(folder, "cecp",
                                       "protover 2 => say feature ping=1 usermove=1 done=1\n"
                                       "ping* => say pong$*\ngo => say move e2e4\n",
                                       transcript);
  const std::string pgn = folder.file("games.pgn");
  // 40 moves in 200000 s with a 100000 s increment. CECP's level command takes the base as
  // minutes:seconds, so 200000 s becomes 3333:20 and the increment stays 100000.
  const Result r = run(folder, {"-engine", "cmd=" + cecp, "proto=xboard", "tc=40/200000+100000", "-engine",
                                "cmd=" + stockfish(), "name=sf", "tc=100000", "depth=1", "-games", "1",
                                "-maxmoves", "1", "-pgnout", pgn});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("40/200000+100000 - 100000"), std::string::npos) << r.out;
  const std::string games = read_file(pgn);
  EXPECT_NE(games.find("[WhiteTimeControl \"40/200000+100000\"]\n[BlackTimeControl \"100000\"]\n"),
            std::string::npos)
      << games;
  EXPECT_NE(read_file(transcript).find("\nlevel 40 3333:20 100000\n"), std::string::npos) << read_file(transcript);
  // Neither the console nor the PGN may print a time in exponent form.
  EXPECT_EQ((r.out + games).find("e+"), std::string::npos);
}

// Slow enough games that a signal lands in the middle of one, even on a busy machine under the
// sanitizers (at four moves a game, the second game had ended before the signal came).
Words slow_match(const std::string& sf, const std::string& pgn) {
  // Each move gets 0.1 s over at most 12 moves. Ten rounds give the 20 games the signal tests wait
  // for, and the margin lets them expect zero timeouts.
  return {"-engine", "cmd=" + sf, "name=sf1", "st=0.1", "timemargin=2000", "-engine", "cmd=" + sf, "name=sf2",
          "st=0.1", "timemargin=2000", "-rounds", "10", "-maxmoves", "12", "-pgnout", pgn};
}

TEST(Velmorun, OneCtrlCEndsTheRunCleanly) {
  TempFolder folder;
  const std::string pgn = folder.file("games.pgn");
  Velmorun v(folder, slow_match(stockfish(), pgn));
  // Waiting for game 2 guarantees that game 1 has finished and is in the PGN file.
  ASSERT_TRUE(v.wait_for_output("Started game 2 of 20")) << v.out();
  const std::vector<int> engines = engines_of(v.pid());
  EXPECT_EQ(engines.size(), 2u);
  // SIGINT goes to the whole process group, as a terminal's Ctrl-C does.
  v.signal_group(SIGINT);
  // Exit code 0 with an empty stderr: the interrupted run counts as a clean end.
  EXPECT_EQ(v.exit_code(), 0) << v.err();
  EXPECT_EQ(v.err(), "");
  const std::string out = v.out();
  // The engines never saw the signal: the game in progress is dropped, not lost by a disconnect.
  EXPECT_EQ(out.find("Finished game 2"), std::string::npos) << out;
  EXPECT_EQ(out.find("disconnects"), std::string::npos) << out;
  // Game 1 finished, so its results are shown once more before the end line.
  const size_t block = out.find(SEPARATOR + "Results of sf1 vs sf2");
  ASSERT_NE(block, std::string::npos) << out;
  EXPECT_TRUE(out.ends_with(SEPARATOR + "Tournament interrupted\nPlayer: sf1\n  Timeouts: 0\n  Crashed: 0\n"
                                        "Player: sf2\n  Timeouts: 0\n  Crashed: 0\n"))
      << out;
  // The wind-down ends both engines, polled until they are zombies or gone.
  EXPECT_TRUE(all_gone(engines));
  // Only game 1 is written; the dropped game 2 leaves no trace in the file.
  expect_clean_pgn(folder, pgn, 1);
}

TEST(Velmorun, SecondCtrlCEndsTheProcessAtOnce) {
  TempFolder folder;
  // Engines that never finish their handshake keep the first Ctrl-C's wind-down waiting.
  const std::string mute = fake_engine(folder, "mute", "go* => hang");
  const std::string pgn = folder.file("games.pgn");
  Velmorun v(folder, {"-engine", "cmd=" + mute, "name=a", "tc=60", "-engine", "cmd=" + mute, "name=b", "tc=60",
                      "-pgnout", pgn});
  std::vector<int> engines;
  // The engines exist once the engine jobs have started them; their pids are kept to check them
  // after the kill.
  ASSERT_TRUE(test_support::wait_until([&] { return !(engines = engines_of(v.pid())).empty(); }));
  v.signal_group(SIGINT);
  // A second signal sent while the first still waits would merge into it.
  ASSERT_TRUE(test_support::wait_until([&] { return !signal_pending(v.pid(), SIGINT); }));
  const auto second = std::chrono::steady_clock::now();
  v.signal_group(SIGINT);
  const int status = v.wait();
  // The wind-down alone would wait 10 s for the engines' handshake.
  EXPECT_LT(std::chrono::steady_clock::now() - second, 5s);
  // The second signal ends velmorun by SIGINT itself, not through an exit code.
  ASSERT_TRUE(WIFSIGNALED(status)) << v.out();
  EXPECT_EQ(WTERMSIG(status), SIGINT);
  EXPECT_EQ(v.out().find("Tournament"), std::string::npos) << v.out();
  EXPECT_TRUE(all_gone(engines));
  // The file is empty or was never made; read_file gives "" either way.
  EXPECT_EQ(read_file(pgn), "");
}

TEST(Velmorun, TerminateAndHangupAreStopSignalsToo) {
  TempFolder folder;
  // Each signal gets a fresh process. The previous one is reaped by exit_code before its Velmorun
  // is destroyed, so the reused PGN path is free again.
  for (int sig : {SIGTERM, SIGHUP}) {
    Velmorun v(folder, slow_match(stockfish(), folder.file("games.pgn")));
    ASSERT_TRUE(v.wait_for_output("Started game 1 of 20")) << v.out();
    // Sent to velmorun alone, not to its group, unlike Ctrl-C; it must still wind down with exit
    // code 0.
    kill(v.pid(), sig);
    EXPECT_EQ(v.exit_code(), 0) << sig;
    EXPECT_TRUE(v.out().ends_with("Tournament interrupted\nPlayer: sf1\n  Timeouts: 0\n  Crashed: 0\n"
                                  "Player: sf2\n  Timeouts: 0\n  Crashed: 0\n"))
        << v.out();
  }
}

TEST(Velmorun, AffinityPinsTheEnginesOfAGame) {
  TempFolder folder;
  // The last logical CPU, so a one-CPU machine still has a valid number.
  const uint64_t cpu = os::logical_cpus().back().number;
  Words words = slow_match(stockfish(), folder.file("games.pgn"));
  words.insert(words.end(), {"-use-affinity", std::to_string(cpu)});
  Velmorun v(folder, words);
  ASSERT_TRUE(v.wait_for_output("Started game 1 of 20")) << v.out() << v.err();
  const std::vector<int> engines = engines_of(v.pid());
  EXPECT_EQ(engines.size(), 2u);
  for (int pid : engines) {
    const std::string status = read_file("/proc/" + std::to_string(pid) + "/status");
    // The allowed list must be exactly that one CPU, such as "Cpus_allowed_list:\t7" for CPU 7.
    EXPECT_NE(status.find("Cpus_allowed_list:\t" + std::to_string(cpu) + "\n"), std::string::npos) << status;
  }
  // Ctrl-C ends the long match once the pinning is checked.
  v.signal_group(SIGINT);
  EXPECT_EQ(v.exit_code(), 0) << v.err();
}

// Engines that misbehave at full speed: a flood of search information, answers with control
// characters, and a program started with standard output closed or under a file-size limit.

TEST(Velmorun, AFloodingEngineLosesOnTimeInLittleMemoryAndTheRunGoesOn) {
  TempFolder folder;
  // On go it floods search information and never moves. With tc=2 it loses on time in both games,
  // as White and as Black.
  const std::string flooder = fake_engine(
      folder, "flooder", std::string(UCI_BASICS) + "go* => flood 0 info depth 1 score cp 5 nodes 10 pv e2e4");
  Velmorun v(folder, {"-engine", "cmd=" + stockfish(), "name=sf", "depth=1", "-engine", "cmd=" + flooder, "tc=2",
                      "-rounds", "1", "-games", "2", "-pgnout", folder.file("flood.pgn")});
  long peak = 0;
  // Resident memory is sampled every 50 ms until velmorun exits; the peak must stay under 100 MB.
  while (!process_gone(v.pid())) {
    peak = std::max(peak, resident_mb(v.pid()));
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(v.exit_code(), 0) << v.err();
  if (MEMORY_MEASURED) {
    EXPECT_LT(peak, 100) << "MB";
  }
  const std::string out = v.out();
  EXPECT_NE(out.find("Finished game 1 (sf vs flooder): 1-0 {Black loses on time ("), std::string::npos) << out;
  EXPECT_NE(out.find("Finished game 2 (flooder vs sf): 0-1 {White loses on time ("), std::string::npos) << out;
  EXPECT_TRUE(out.ends_with("Player: flooder\n  Timeouts: 2\n  Crashed: 0\n")) << out;
}

TEST(Velmorun, AnEngineFloodingItsHandshakeTimesOutInLittleMemory) {
  TempFolder folder;
  // Floods from its start and never sends uciok. Both engines run it; the second is named "other".
  const std::string yes = fake_engine(folder, "yes", "start => flood 0 y");
  const auto start = std::chrono::steady_clock::now();
  Velmorun v(folder, {"-engine", "cmd=" + yes, "tc=10", "-engine", "cmd=" + yes, "name=other", "tc=10"});
  long peak = 0;
  while (!process_gone(v.pid())) {
    peak = std::max(peak, resident_mb(v.pid()));
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(v.exit_code(), 1);
  // The handshake times out instead of waiting forever, and memory stays bounded while the lines
  // pour in.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
  if (MEMORY_MEASURED) {
    EXPECT_LT(peak, 100) << "MB";
  }
  // Only the first engine's failure is reported, on one line.
  EXPECT_EQ(v.err(), "Error; engine yes: the engine did not send 'uciok' in time\n");
}

TEST(Velmorun, ControlCharactersFromAnEngineAreReplaced) {
  TempFolder folder;
  const std::string noisy =
      fake_engine(folder, "noisy", std::string(UCI_BASICS) + "go* => raw bestmove \\x1b[31ma1a1\\x00\\x07\\n");
  const std::string pgn = folder.file("noisy.pgn");
  const Result r = run(folder, {"-engine", "cmd=" + stockfish(), "name=sf", "depth=1", "-engine", "cmd=" + noisy,
                                "tc=10", "-rounds", "1", "-games", "1", "-pgnout", pgn});
  EXPECT_EQ(r.code, 0) << r.err;
  // Each control character becomes U+FFFD, the bytes EF BF BD. ESC gives one, then "[31ma1a1"
  // passes unchanged, and NUL and BEL give two more; the final newline ends the line.
  const std::string replaced = "\xEF\xBF\xBD" "[31ma1a1" "\xEF\xBF\xBD" "\xEF\xBF\xBD";
  EXPECT_NE(r.out.find("{Black makes an illegal move: " + replaced + "}\n"), std::string::npos) << r.out;
  for (const std::string& text : {r.out, read_file(pgn)})
    EXPECT_FALSE(std::ranges::any_of(text, [](char c) { return (c >= 0 && c < 0x20 && c != '\n') || c == 0x7F; }))
        << text;
  EXPECT_NE(read_file(pgn).find(replaced), std::string::npos);
  expect_clean_pgn(folder, pgn, 1);
}

// A quick match: the second engine's first move is illegal.
Words quick_match(const TempFolder& folder, const std::string& pgn, int rounds) {
  // Every game ends at the illegal engine's first move, so each one is short and its PGN record
  // small.
  const std::string illegal = fake_engine(folder, "illegal", std::string(UCI_BASICS) + "go* => say bestmove a1a1");
  return {"-engine", "cmd=" + stockfish(), "name=sf", "depth=1", "-engine", "cmd=" + illegal, "tc=10",
          "-rounds", std::to_string(rounds), "-pgnout", pgn};
}

TEST(Velmorun, ClosedStandardOutputNeverBecomesTheGameFile) {
  TempFolder folder;
  const std::string pgn = folder.file("games.pgn");
  // With descriptor 1 closed, the next file velmorun opens could get that number; console text
  // must not land in the PGN file.
  const Result r = run(folder, quick_match(folder, pgn, 1), {.stdout_closed = true});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(read_file(pgn).find("Started game"), std::string::npos) << read_file(pgn);
  expect_clean_pgn(folder, pgn, 2);
}

TEST(Velmorun, AFileSizeLimitCutsBackTheGameThatDoesNotFit) {
  TempFolder folder;
  const std::string pgn = folder.file("games.pgn");
  const std::string prlimit = find_program("prlimit");
  ASSERT_FALSE(prlimit.empty()) << "prlimit (util-linux) is not installed";
  // Room for about two games; the console's file has the same limit, but its warning comes early.
  const Result r = run(folder, quick_match(folder, pgn, 4), {.wrapper = {prlimit, "--fsize=1000"}});
  EXPECT_EQ(r.code, 0) << r.err;
  // A failed write is a warning, not an error: the run still exits 0.
  EXPECT_NE(r.out.find("Warning; could not write the PGN file: File too large (os error 27)\n"), std::string::npos)
      << r.out;
  const std::string text = read_file(pgn);
  EXPECT_LE(text.size(), 1000u);
  // The game that did not fit is removed, so the file ends with a blank line after the last whole
  // game and pgn-extract reads every game left.
  EXPECT_TRUE(text.ends_with("\n\n")) << text;
  const size_t games = count_of(text, "[Event ");
  EXPECT_GE(games, 1u) << text;
  expect_clean_pgn(folder, pgn, games);
}

}  // namespace
