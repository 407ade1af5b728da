#include "setup/uninstall.h"

#include <gtest/gtest.h>

#include "fixture.h"
#include "setup/install.h"
#include "sys/key_store.h"

namespace {

using setup_test::locations_in;
using setup_test::put_file;
using setup_test::tree;

class UninstallRun : public testing::Test {
 protected:
  void SetUp() override {
    const setup::Payload payload{"0.1.0", {{"velmora", "gui"}, {"engines/korvane-avx2", "a"}, {"lib/deep/x", "x"}}};
    ASSERT_TRUE(setup::run_install(where_, payload, "stub", setup::Language::English, true));
    ASSERT_TRUE(sys::write_key_values(where_.key_store, "Other\\key", std::vector<sys::KeyValue>{{"v", uint32_t{3}}}));
  }
  test_support::TempFolder root_{"setup-uninstall"};
  std::filesystem::path dir_ = root_.path() / "apps" / "velmora";
  setup::SetupLocations where_ = locations_in(root_.path(), dir_);
};

TEST_F(UninstallRun, RemovesListedFilesCompanionsEntriesKeyAndKeepsSettings) {
  // Leftovers of replace-by-rename, the self-update's state and an unlisted file of ours.
  for (const char* name : {"velmora.old", "velmora.failed", "velmora.new", "engines/korvane-avx2.new", "uninstall.old",
                           "update.json", "update.staging/velmora", "update.staging/engines/x"})
    put_file(dir_ / name, "left");
  ASSERT_TRUE(setup::run_uninstall(where_, false));
  EXPECT_FALSE(std::filesystem::exists(dir_));
  EXPECT_TRUE(std::filesystem::exists(dir_.parent_path()));
  EXPECT_EQ(tree(root_.path()), (std::vector<std::string>{"apps/", "desktop/", "menu/", "settings/",
                                                           "settings/settings.json", "state/", "state/registry.json",
                                                           "state/registry.json.lock"}));
  EXPECT_EQ(sys::read_key_text(where_.key_store, where_.uninstall_key, "DisplayName"), std::nullopt);
  EXPECT_NE(test_support::read_file(where_.key_store).find("Other\\\\key"), std::string::npos);
}

TEST_F(UninstallRun, UserFilesKeepTheirFoldersAndSettingsGoOnRequest) {
  put_file(dir_ / "lib" / "mine.txt", "user");
  put_file(root_.path() / "settings" / "other.json", "user's");
  std::filesystem::remove(dir_ / "engines" / "korvane-avx2");  // already gone: no error
  ASSERT_TRUE(setup::run_uninstall(where_, true));
  EXPECT_EQ(tree(dir_), (std::vector<std::string>{"lib/", "lib/mine.txt"}));
  EXPECT_FALSE(std::filesystem::exists(root_.path() / "settings"));
  // Only the delayed removal could still take the folder; it is not empty, so it stays.
  EXPECT_TRUE(setup::schedule_self_removal(dir_));
}

TEST_F(UninstallRun, AFolderWithoutARecordHoldsNoInstallation) {
  std::filesystem::remove(dir_ / "install.json");
  EXPECT_EQ(setup::run_uninstall(where_, true).error(), "setup: " + dir_.string() + " does not hold an installation");
  put_file(dir_ / "install.json", "{\"version\": 1}");
  EXPECT_FALSE(setup::run_uninstall(where_, true));
  EXPECT_TRUE(std::filesystem::exists(dir_ / "velmora"));
  EXPECT_TRUE(std::filesystem::exists(root_.path() / "settings" / "settings.json"));
}

TEST(SelfRemoval, RemovesTheUninstallerAndTheEmptyFolderAtOnce) {
  test_support::TempFolder root("setup-self-removal");
  const auto dir = root.path() / "v";
  put_file(dir / "uninstall", "stub");
  EXPECT_TRUE(setup::schedule_self_removal(dir));
  EXPECT_FALSE(std::filesystem::exists(dir));
  EXPECT_TRUE(setup::schedule_self_removal(dir));  // gone: nothing to do
  // Installed into again since the uninstall (a window left open): the new uninstaller stays.
  put_file(dir / "uninstall", "new stub");
  put_file(dir / "install.json", "{\"version\": \"2\", \"files\": []}");
  EXPECT_TRUE(setup::schedule_self_removal(dir));
  EXPECT_EQ(tree(dir), (std::vector<std::string>{"install.json", "uninstall"}));
  std::filesystem::remove_all(dir);
  const auto quoted = root.path() / "a\"b";
  put_file(quoted / "uninstall", "stub");
  EXPECT_EQ(setup::schedule_self_removal(quoted).error(),
            "setup: the folder name cannot contain \" or %: " + quoted.string());
  EXPECT_TRUE(std::filesystem::exists(quoted / "uninstall"));
}

}  // namespace
