/*
 * Tests the processor helpers. fast_cores_first_from builds a processor order from sysfs-shaped
 * files under a temporary root, an affinity mask and a count. The real order must be usable for
 * pinning, and pin_current_thread refuses indices from 64 on or passes on the system's error text.
 * Priority words map to nice values. Pinning and priority changes run on threads of their own, so
 * the test thread keeps its affinity and nice value.
 */
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>

#include <thread>

#include "mode_helpers.h"
#include "os.h"

namespace korvane {
namespace {

using test::TempFolder;
using test::write_file;

// One scenario: the files to write, the affinity mask (nullopt when unknown), the processor count
// and the order expected back.
struct SysfsCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> files;  // path under the root, content
  std::optional<uint64_t> allowed;
  uint32_t count;
  std::vector<uint32_t> order;
};

TEST(Processors, FastCoresComeFirstThenIndexOrder) {
  // Worked case: mask 0xF000'0000'0000'0001 sets bits 0 and 60–63. Of the fast cores 60–70, only
  // 60–63 survive, and the allowed processor 0 follows them.
  const std::vector<SysfsCase> cases = {
      {"hybrid: performance cores with their siblings, then efficiency cores",
       {{"devices/cpu_core/cpus", "0-7\n"}, {"devices/cpu_atom/cpus", "8-15\n"}},
       0xFFFF, 16, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
      {"hybrid with the fast cores numbered last",
       {{"devices/cpu_core/cpus", "4-5,7\n"}, {"devices/cpu_atom/cpus", "0-3,6\n"}},
       0xFF, 8, {4, 5, 7, 0, 1, 2, 3, 6}},
      {"hybrid restricted by affinity", {{"devices/cpu_core/cpus", "0-3\n"}, {"devices/cpu_atom/cpus", "4-7\n"}},
       0b10101010, 8, {1, 3, 5, 7}},
      {"capacities: higher first, equal ones by index",
       {{"devices/system/cpu/cpu0/cpu_capacity", "446\n"},
        {"devices/system/cpu/cpu1/cpu_capacity", "446\n"},
        {"devices/system/cpu/cpu2/cpu_capacity", "1024\n"},
        {"devices/system/cpu/cpu3/cpu_capacity", "871\n"},
        {"devices/system/cpu/cpu4/cpu_capacity", "1024\n"}},
       0b11111, 5, {2, 4, 3, 0, 1}},
      {"a capacity that cannot be read counts as slowest",
       {{"devices/system/cpu/cpu0/cpu_capacity", "junk\n"}, {"devices/system/cpu/cpu1/cpu_capacity", "100\n"}},
       0b11, 2, {1, 0}},
      {"all equal: index order", {}, 0b1111, 4, {0, 1, 2, 3}},
      {"processors from 64 on never appear", {{"devices/cpu_core/cpus", "60-70\n"}}, 0xF000'0000'0000'0001, 72,
       {60, 61, 62, 63, 0}},
      {"unknown affinity: the online list", {{"devices/system/cpu/online", "0-1,4\n"}}, std::nullopt, 8, {0, 1, 4}},
      {"nothing known: 0..n-1 from the count", {}, std::nullopt, 3, {0, 1, 2}},
      {"a malformed online list falls back to the count", {{"devices/system/cpu/online", "0-x\n"}}, std::nullopt, 2,
       {0, 1}},
      {"a count of 0 still gives one processor", {}, std::nullopt, 0, {0}},
      {"a malformed hybrid list falls back to capacities",
       {{"devices/cpu_core/cpus", "3-1\n"}, {"devices/system/cpu/cpu1/cpu_capacity", "9\n"}}, 0b11, 2, {1, 0}},
  };
  for (const SysfsCase& c : cases) {
    // A fresh folder per case keeps one case's files out of the next.
    TempFolder root;
    for (const auto& [path, content] : c.files) write_file(root.path() / path, content);
    // The case name is streamed so a failure names its scenario.
    EXPECT_EQ(fast_cores_first_from(root.path().string(), c.allowed, c.count), c.order) << c.name;
  }
}

TEST(Processors, TheRealListIsUsableForPinning) {
  const std::vector<uint32_t> order = fast_cores_first();
  ASSERT_FALSE(order.empty());
  // The order can be shorter than the count when affinity excludes processors.
  EXPECT_LE(order.size(), processor_count());
  // Pinning narrows only this short-lived thread's affinity.
  std::thread([&] {
    ASSERT_TRUE(pin_current_thread(order.back()).has_value());
    // Once pinned, the thread can only run on that processor, so sched_getcpu must report it.
    EXPECT_EQ(static_cast<uint32_t>(sched_getcpu()), order.back());
  }).join();
}

TEST(Processors, PinningRefusesIndicesFrom64) {
  // The refusal text, rather than a system error, shows that the range check catches even ~0ull.
  for (uint64_t index : {64ull, 65ull, 1000ull, ~0ull}) {
    const auto pinned = pin_current_thread(index);
    ASSERT_FALSE(pinned.has_value());
    EXPECT_EQ(pinned.error(), "işlemci " + std::to_string(index) + " bağlanamaz: yalnızca ilk 64 işlemci desteklenir");
  }
  // A processor the machine lacks is refused by the system, with its text.
  cpu_set_t set;
  ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  // Finds the highest processor below 64 outside the affinity mask. At most one is tried, and none
  // if all 64 are allowed.
  for (int c = 63; c >= 0; --c) {
    if (CPU_ISSET(c, &set)) continue;
    std::thread([c] {
      const auto pinned = pin_current_thread(static_cast<uint64_t>(c));
      ASSERT_FALSE(pinned.has_value());
      EXPECT_EQ(pinned.error(), "iş parçacığı işlemci " + std::to_string(c) +
                                    "'e bağlanamadı: Invalid argument (os error 22)");
    }).join();
    break;
  }
}

TEST(Processors, PriorityWordsMapToNiceValuesNeverRealTime) {
  EXPECT_EQ(nice_value(ProcessPriority::Normal), 0);
  EXPECT_EQ(nice_value(ProcessPriority::AboveNormal), -5);
  EXPECT_EQ(nice_value(ProcessPriority::High), -10);
  EXPECT_TRUE(disable_power_throttling().has_value());
  // Run in a thread of its own: the nice value belongs to the thread on Linux.
  std::thread([] {
    const auto set = set_process_priority(ProcessPriority::High);
    // Raising priority may need privilege. Without it, the permission-denied text (errno 13) is
    // expected instead.
    if (set) {
      EXPECT_EQ(getpriority(PRIO_PROCESS, 0), -10);
    } else {
      EXPECT_EQ(set.error(), "öncelik ayarlanamadı: Permission denied (os error 13)");
    }
  }).join();
}

TEST(Processors, SystemErrorTexts) {
  // The strerror text is followed by "(os error N)" with the raw number.
  EXPECT_EQ(system_error_text(2), "No such file or directory (os error 2)");
  EXPECT_EQ(system_error_text(28), "No space left on device (os error 28)");
}

}  // namespace
}  // namespace korvane
