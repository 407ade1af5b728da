#include "support/temp_folder.h"
#include "sys/digest.h"
#include "sys/files.h"
#include "sys/folders.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

namespace {

using test_support::TempFolder;

TEST(AtomicWrite, ReplacesWholeAndKeepsTheOldFileOnFailure) {
  TempFolder folder("velmora-files");
  const auto path = folder.path() / "a.json";
  ASSERT_TRUE(sys::write_file_atomically(path, "first\n"));
  EXPECT_EQ(sys::read_file(path).value(), "first\n");
  ::chmod(path.c_str(), 0600);
  ASSERT_TRUE(sys::write_file_atomically(path, "second\n"));
  EXPECT_EQ(sys::read_file(path).value(), "second\n");
  struct stat st {};
  ::stat(path.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);

  const auto missing = folder.path() / "no-such-folder" / "b.json";
  auto failed = sys::write_file_atomically(missing, "x");
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("open " + missing.string() + ".tmp")) << failed.error();
  EXPECT_TRUE(failed.error().ends_with("No such file or directory (os error 2)")) << failed.error();
  EXPECT_FALSE(sys::read_file(missing));
}

TEST(Sha256, MatchesKnownDigestsWholeAndInPieces) {
  EXPECT_EQ(sys::hex_text(sys::sha256("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  sys::Sha256 hasher;
  hasher.update("a");
  hasher.update("bc");
  EXPECT_EQ(sys::hex_text(hasher.finish()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  hasher.update("abc");
  EXPECT_EQ(sys::hex_text(hasher.finish()), sys::hex_text(sys::sha256("abc")));
}

TEST(Folders, FollowTheBaseDirectoryRules) {
  struct Saved {
    std::string name;
    std::optional<std::string> value;
  };
  std::vector<Saved> saved;
  for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"}) {
    const char* value = std::getenv(name);
    saved.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
  }
  ::setenv("HOME", "/home/u", 1);
  ::setenv("XDG_CONFIG_HOME", "", 1);
  ::setenv("XDG_DATA_HOME", "relative/data", 1);
  ::setenv("XDG_STATE_HOME", "/state", 1);
  EXPECT_EQ(sys::config_home(), std::filesystem::path("/home/u/.config"));
  EXPECT_EQ(sys::data_home(), std::filesystem::path("/home/u/.local/share"));
  EXPECT_EQ(sys::state_home(), std::filesystem::path("/state"));
  ::unsetenv("HOME");
  EXPECT_EQ(sys::config_home(), std::nullopt);
  for (const Saved& s : saved) {
    if (s.value) ::setenv(s.name.c_str(), s.value->c_str(), 1);
    else ::unsetenv(s.name.c_str());
  }
  EXPECT_EQ(sys::program_path().filename(), "sys_files_tests");
}

}  // namespace
