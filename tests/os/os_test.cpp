/*
 * Checks how processors are found and classed, and how interrupts are handled. The list parser,
 * the processor selection and the class split are pure functions, so they are checked with tables
 * of inputs and expected outputs. The sysfs tests write files under a temporary root and read them
 * back through sys::read_processors with that root. The handler tests run in forked children
 * because the interrupted flag and the installed signal handlers belong to the whole process, and
 * a test must not leave them set.
 */
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "os/ctrl.h"
#include "os/processors.h"

namespace os {
namespace {

namespace fs = std::filesystem;

// Each text maps to one exact list or to nullopt. Items keep their written order, so "3,1" is not
// sorted, and a leading '+' is accepted. Empty items, open or reversed ranges, repeats (even
// through a range, as in "0-3,2"), a trailing space and values past 2^64-1 are all refused.
TEST(ParseCpuList, ReadsItemsInTheOrderWritten) {
  using List = std::vector<uint64_t>;
  struct Case {
    const char* text;
    std::optional<List> cpus;
  } cases[] = {
      {"0", List{0}},
      {"5-5", List{5}},
      {"0-3,8", List{0, 1, 2, 3, 8}},
      {"3,1", List{3, 1}},
      {"+2-+3", List{2, 3}},
      {"2-9,14-21", List{2, 3, 4, 5, 6, 7, 8, 9, 14, 15, 16, 17, 18, 19, 20, 21}},
      {"", std::nullopt},
      {"1,,2", std::nullopt},
      {",1", std::nullopt},
      {"1,", std::nullopt},
      {"1-", std::nullopt},
      {"-1", std::nullopt},
      {"4-2", std::nullopt},
      {"1,1", std::nullopt},
      {"0-3,2", std::nullopt},
      {"1-2-3", std::nullopt},
      {"+", std::nullopt},
      {"1 ", std::nullopt},
      {"a", std::nullopt},
      {"18446744073709551616", std::nullopt},
      // Refused rather than expanded into billions of entries.
      {"0-18446744073709551615", std::nullopt},
  };
  // Streaming the text names the failing case in the output.
  for (const Case& c : cases) EXPECT_EQ(parse_cpu_list(c.text), c.cpus) << c.text;
}

TEST(LogicalCpus, KeepsAllowedProcessorsBelow64AndFallsBackToTheAllowedListThenTheCount) {
  // Each pair is {number, efficiency class}. Processor 70 is not below 64, so it is dropped, and
  // the results come back sorted by number.
  const std::vector<ProcessorEntry> entries = {{3, 1}, {1, 0}, {70, 1}, {2, 0}, {0, 1}};
  // Flattening to pairs lets the results compare and print as plain values.
  auto numbers = [](const std::vector<ProcessorEntry>& cpus) {
    std::vector<std::pair<uint64_t, int>> out;
    for (const auto& cpu : cpus) out.emplace_back(cpu.number, cpu.efficiency_class);
    return out;
  };
  using Out = std::vector<std::pair<uint64_t, int>>;
  EXPECT_EQ(numbers(select_logical_cpus(entries, std::nullopt, 4)), (Out{{0, 1}, {1, 0}, {2, 0}, {3, 1}}));
  // With an allowed list, only listed entries are kept: 70 goes, while 3 and 2 stay and are
  // sorted.
  EXPECT_EQ(numbers(select_logical_cpus(entries, std::vector<uint64_t>{3, 2, 70}, 4)), (Out{{2, 0}, {3, 1}}));
  EXPECT_EQ(numbers(select_logical_cpus({}, std::nullopt, 3)), (Out{{0, 0}, {1, 0}, {2, 0}}));
  // No entry is in the allowed list, so the allowed numbers themselves are used, sorted, with
  // class 0.
  EXPECT_EQ(numbers(select_logical_cpus(entries, std::vector<uint64_t>{9, 5}, 2)), (Out{{5, 0}, {9, 0}}));
  // Even with nothing usable and a count of 0, processor 0 is still returned.
  EXPECT_EQ(numbers(select_logical_cpus({}, std::vector<uint64_t>{64}, 0)), (Out{{0, 0}}));
  // A count past MAX_PROCESSORS is capped at it.
  EXPECT_EQ(select_logical_cpus({}, std::nullopt, 1000).size(), MAX_PROCESSORS);

  // The live machine must give a non-empty list in strictly rising order.
  const auto live = logical_cpus();
  ASSERT_FALSE(live.empty());
  for (size_t i = 1; i < live.size(); ++i) EXPECT_LT(live[i - 1].number, live[i].number);
}

TEST(CoreClassCpus, SplitsByTheHighestClass) {
  const std::vector<ProcessorEntry> hybrid = {{0, 1}, {1, 1}, {2, 0}, {3, 0}, {4, 2}};
  // Class 2 is the highest here, so only processor 4 is on the true side and both lower classes
  // fall on the false side. With a single class, every processor is on the true side.
  EXPECT_EQ(core_class_cpus(hybrid, true), (std::vector<uint64_t>{4}));
  EXPECT_EQ(core_class_cpus(hybrid, false), (std::vector<uint64_t>{0, 1, 2, 3}));
  const std::vector<ProcessorEntry> uniform = {{0, 0}, {1, 0}};
  EXPECT_EQ(core_class_cpus(uniform, true), (std::vector<uint64_t>{0, 1}));
  EXPECT_TRUE(core_class_cpus(uniform, false).empty());
}

class FakeSysfs : public ::testing::Test {
 protected:
  void SetUp() override {
    // The pid keeps test processes that run at the same time apart. The remove_all clears whatever
    // an earlier process with the same pid left behind.
    root_ = fs::temp_directory_path() / ("velmora-sysfs-" + std::to_string(getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "devices/system/cpu");
  }
  void TearDown() override { fs::remove_all(root_); }
  void write(const std::string& path, const std::string& text) {
    fs::create_directories((root_ / path).parent_path());
    // The unnamed stream is closed at the end of the statement, so the file is complete before any
    // read.
    std::ofstream(root_ / path) << text;
  }
  std::vector<std::pair<uint64_t, int>> read() {
    std::vector<std::pair<uint64_t, int>> out;
    for (const auto& cpu : sys::read_processors(root_.string())) out.emplace_back(cpu.number, cpu.efficiency_class);
    return out;
  }
  fs::path root_;
};

using Out = std::vector<std::pair<uint64_t, int>>;

TEST_F(FakeSysfs, UniformMachineIsAllOneClass) {
  write("devices/system/cpu/online", "0-3\n");
  // With only the online list present, every processor gets class 0.
  EXPECT_EQ(read(), (Out{{0, 0}, {1, 0}, {2, 0}, {3, 0}}));
}

TEST_F(FakeSysfs, HybridListsRankPerformanceCoresFirst) {
  write("devices/system/cpu/online", "0-5\n");
  write("devices/cpu_core/cpus", "0-3\n");
  write("devices/cpu_atom/cpus", "4-5\n");
  // Processors listed under cpu_core get class 1, and those under cpu_atom get class 0.
  EXPECT_EQ(read(), (Out{{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 0}, {5, 0}}));
}

TEST_F(FakeSysfs, CapacitiesRankDistinctValues) {
  write("devices/system/cpu/online", "0,2-3\n");
  write("devices/system/cpu/cpu0/cpu_capacity", "446\n");
  write("devices/system/cpu/cpu2/cpu_capacity", "1024\n");
  write("devices/system/cpu/cpu3/cpu_capacity", "871\n");
  // Distinct capacities are ranked from 0 upward: 446 gives 0, 871 gives 1 and 1024 gives 2.
  EXPECT_EQ(read(), (Out{{0, 0}, {2, 2}, {3, 1}}));
  // One processor without a capacity makes the figures meaningless.
  fs::remove(root_ / "devices/system/cpu/cpu3/cpu_capacity");
  EXPECT_EQ(read(), (Out{{0, 0}, {2, 0}, {3, 0}}));
}

TEST_F(FakeSysfs, MissingOrBrokenOnlineListGivesNothing) {
  // A missing online file, or one that does not parse, yields nothing rather than any fallback.
  EXPECT_TRUE(read().empty());
  write("devices/system/cpu/online", "0-x\n");
  EXPECT_TRUE(read().empty());
}

// Runs `body` in a forked child and returns its wait status.
template <typename Body>
int in_child(Body body) {
  const pid_t pid = fork();
  // The child's return value becomes its exit code through _exit, which runs no atexit handlers
  // and flushes no stdio buffers inherited from the test process.
  if (pid == 0) _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

TEST(CtrlHandler, FirstEventIsHandledLaterOnesFallThrough) {
  const int status = in_child([] {
    // Each check returns its own code, so the exit status shows which step failed. The flag must
    // start clear, the first event must be taken, and a second event must be refused while the
    // flag stays set.
    if (interrupted()) return 10;
    if (!ctrl_handler(0)) return 11;
    if (!interrupted()) return 12;
    if (ctrl_handler(2)) return 13;
    return interrupted() ? 0 : 14;
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(CtrlHandler, FirstSignalSetsTheFlagSecondEndsTheProcess) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    const int status = in_child([sig] {
      if (!install_ctrl_handler()) return 20;
      // POSIX delivers an unblocked signal sent to the calling single-threaded process before kill
      // returns, so the flag can be checked at once.
      kill(getpid(), sig);
      if (!interrupted()) return 21;
      kill(getpid(), SIGINT);
      return 22;  // not reached: the second signal ends the process
    });
    // Passing means the second SIGINT killed the child. If the child returned instead, the message
    // shows its exit code.
    ASSERT_TRUE(WIFSIGNALED(status)) << sig << " exited with " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), SIGINT);
  }
}

}  // namespace
}  // namespace os
