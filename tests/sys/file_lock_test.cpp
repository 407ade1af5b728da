#include "sys/file_lock.h"

#include <gtest/gtest.h>

#include <thread>

#include "support/temp_folder.h"

namespace {

using namespace std::chrono_literals;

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
  std::this_thread::sleep_for(200ms);  // the waiter is blocked on the first file by now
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
