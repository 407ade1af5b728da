// No engine child outlives velmora, whether it is killed or ends while its engines still think.
#include <signal.h>

#include <gtest/gtest.h>

#include "engine/helpers.h"
#include "sys/process.h"

namespace {

// Reads the host's stdout until the first newline, which the host writes only once it has
// collected its engine pids. A closed pipe or a failed read ends the loop early, and the count
// check then shows whatever text did arrive.
std::vector<int> engines_of(const char* mode, sys::ChildProcess& host) {
  sys::Fd out = host.take_stdout();
  std::string text;
  char buffer[256];
  while (text.find('\n') == std::string::npos) {
    auto n = sys::read_some(out.get(), buffer, sizeof buffer);
    if (!n || *n == 0) break;
    text.append(buffer, *n);
  }
  std::vector<int> pids;
  std::istringstream in(text);
  for (int pid; in >> pid;) pids.push_back(pid);
  EXPECT_EQ(pids.size(), 5u) << mode << ": " << text;
  return pids;
}

TEST(NoEngineLeftBehind, KilledOrEndedHostTakesItsEnginesAlong) {
  for (const char* mode : {"kill", "exit"}) {
    std::string args[] = {FAKE_ENGINE_PATH, mode};
    auto host = sys::ChildProcess::spawn(ENGINE_HOST_PATH, args, std::nullopt);
    ASSERT_TRUE(host) << host.error();
    const std::vector<int> pids = engines_of(mode, *host);
    // In "kill" mode every engine must still be alive before the SIGKILL, so their later
    // disappearance comes from the host's death. In "exit" mode the host ends on its own right
    // after printing.
    if (std::string(mode) == "kill") {
      for (int pid : pids) EXPECT_FALSE(testing_engine::process_gone(pid)) << mode;
      ASSERT_EQ(kill(host->pid(), SIGKILL), 0);
    }
    for (int pid : pids) EXPECT_TRUE(testing_engine::wait_gone(pid)) << mode << " " << pid;
  }
}

}  // namespace
