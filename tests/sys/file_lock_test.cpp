#include "sys/file_lock.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "support/temp_folder.h"
#include "support/wait.h"

namespace {

using namespace std::chrono_literals;

// How many takers wait for the lock on this file: /proc/locks lists each after "->", with the
// file's device and inode.
int lock_waiters_on(const std::filesystem::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return -1;
  const std::string inode = fmt::format("{:02x}:{:02x}:{} ", major(st.st_dev), minor(st.st_dev), st.st_ino);
  std::istringstream locks(test_support::read_file("/proc/locks"));
  int waiters = 0;
  for (std::string line; std::getline(locks, line);)
    if (line.find(" -> ") != std::string::npos && line.find(inode) != std::string::npos) ++waiters;
  return waiters;
}

// A holder that removes its lock file (and the folder) before it lets go: the taker that waited
// on the old file must end up holding the file at the path, so a third taker finds it held.
TEST(FileLock, AWaiterOnARemovedFileLocksTheFileAtThePath) {
  test_support::TempFolder root("file-lock");
  const auto file = root.path() / "sub" / "x.lock";
  auto first = sys::FileLock::take(file, true, std::nullopt);
  ASSERT_TRUE(first && *first);
  auto busy = sys::FileLock::take(file, false, 100ms);
  ASSERT_TRUE(busy);
  EXPECT_FALSE(*busy);

  std::optional<sys::FileLock> second;
  std::thread waiter([&] {
    auto lock = sys::FileLock::take(file, true, std::nullopt);
    if (lock && *lock) second.emplace(std::move(**lock));
  });
  ASSERT_TRUE(test_support::wait_until([&] { return lock_waiters_on(file) == 1; }));
  (**first).remove_file();
  std::filesystem::remove(file.parent_path());
  first->reset();
  waiter.join();
  ASSERT_TRUE(second);
  EXPECT_TRUE(std::filesystem::exists(file));
  auto third = sys::FileLock::take(file, false, 100ms);
  ASSERT_TRUE(third);
  EXPECT_FALSE(*third);
}

}  // namespace
