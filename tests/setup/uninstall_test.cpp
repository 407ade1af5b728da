#include "setup/uninstall.h"

#include <gtest/gtest.h>

#include "fixture.h"
#include "setup/install.h"
#include "setup/registration.h"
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

// A key store that does not read keeps the key: the uninstall says so and keeps what it needs to
// run again, the uninstaller and the record.
TEST_F(UninstallRun, AKeyThatCannotGoFailsTheUninstallAndKeepsItFindable) {
  const std::string store = test_support::read_file(where_.key_store);
  put_file(where_.key_store, "{\"x\": 1, " + store.substr(1));
  const std::string broken = test_support::read_file(where_.key_store);
  auto failed = setup::run_uninstall(where_, false);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "registry: " + where_.key_store.string() + ": not a key store");
  EXPECT_EQ(tree(dir_), (std::vector<std::string>{"install.json", "uninstall"}));
  EXPECT_EQ(test_support::read_file(where_.key_store), broken);
  put_file(where_.key_store, store);
  ASSERT_TRUE(setup::run_uninstall(where_, false));
  EXPECT_FALSE(std::filesystem::exists(dir_));
  EXPECT_EQ(sys::read_key_text(where_.key_store, where_.uninstall_key, "InstallLocation"), std::nullopt);
}

// Every installation shares the key and the entries' names; whichever order two are installed and
// removed in, an uninstall takes only what names its own folder, and the last leaves nothing
// behind, not even the key store's lock file or a temporary file of a writer that died.
TEST(TwoInstallations, EachUninstallRemovesOnlyItsOwnRegistration) {
  const setup::Payload payload{"0.1.0", {{"velmora", "gui"}, {"engines/korvane-avx2", "a"}}};
  for (const bool later_first : {false, true}) {
    SCOPED_TRACE(later_first ? "the later installation removed first" : "the earlier installation removed first");
    test_support::TempFolder root("setup-two");
    const auto a = locations_in(root.path(), root.path() / "a" / "velmora");
    const auto b = locations_in(root.path(), root.path() / "b" / "velmora");
    ASSERT_TRUE(setup::run_install(a, payload, "stub", setup::Language::English, true));
    ASSERT_TRUE(setup::run_install(b, payload, "stub", setup::Language::English, true));
    auto names = [&](const setup::SetupLocations& named) {
      EXPECT_EQ(sys::read_key_text(named.key_store, named.uninstall_key, "InstallLocation"),
                named.install_folder.string());
      for (const char* folder : {"menu", "desktop"})
        EXPECT_NE(test_support::read_file(root.path() / folder / "velmora.desktop")
                      .find("\nExec=\"" + (named.install_folder / "velmora").string() + "\"\n"),
                  std::string::npos);
    };
    names(b);
    ASSERT_TRUE(setup::run_uninstall(later_first ? b : a, false));
    if (later_first) {
      EXPECT_FALSE(std::filesystem::exists(root.path() / "menu" / "velmora.desktop"));
      EXPECT_EQ(sys::read_key_text(b.key_store, b.uninstall_key, "InstallLocation"), std::nullopt);
      EXPECT_TRUE(std::filesystem::exists(a.install_folder / "install.json"));
    } else {
      names(b);
      EXPECT_TRUE(std::filesystem::exists(b.install_folder / "install.json"));
    }
    put_file(root.path() / "state" / "registry.json.tmp99999999", "{");
    ASSERT_TRUE(setup::run_uninstall(later_first ? a : b, false));
    EXPECT_EQ(tree(root.path()), (std::vector<std::string>{"a/", "b/", "desktop/", "menu/", "settings/",
                                                            "settings/settings.json"}));
  }
}

// The registration keeps the install folder as it really is. A way there through a link or a ".."
// that is later removed still finds it; one pointed at another installation later takes nothing of
// the other's. Registration of an earlier version, stored as given, is still found while its way
// stands; when it leads nowhere it stays, and the uninstall, done otherwise, says so.
TEST(ResolvedFolders, AnUninstallFindsItsOwnRegistrationAndOnlyItsOwn) {
  const setup::Payload payload{"0.1.0", {{"velmora", "gui"}}};
  test_support::TempFolder root("setup-resolved");
  const auto apps = root.path() / "apps";
  const auto real = apps / "velmora";
  auto where = [&](const std::filesystem::path& folder) { return locations_in(root.path(), folder); };
  auto registered = [&](const std::filesystem::path& folder) {
    const auto w = where(folder);
    EXPECT_EQ(sys::read_key_text(w.key_store, w.uninstall_key, "InstallLocation"), folder.string());
    for (const char* shortcuts : {"menu", "desktop"})
      EXPECT_NE(test_support::read_file(root.path() / shortcuts / "velmora.desktop")
                    .find("\nExec=\"" + (folder / "velmora").string() + "\"\n"),
                std::string::npos);
  };
  auto nothing_registered = [&] {
    EXPECT_FALSE(std::filesystem::exists(root.path() / "menu" / "velmora.desktop"));
    EXPECT_FALSE(std::filesystem::exists(root.path() / "desktop" / "velmora.desktop"));
    EXPECT_FALSE(std::filesystem::exists(root.path() / "state" / "registry.json"));
  };
  std::filesystem::create_directories(apps);

  // Through a ".." whose detour goes, and through a link that goes.
  const auto link = root.path() / "link";
  for (const auto& given : {apps / "detour" / ".." / "velmora", link / "velmora"}) {
    SCOPED_TRACE(given);
    std::filesystem::create_directories(apps / "detour");
    std::filesystem::create_directory_symlink(apps, link);
    ASSERT_TRUE(setup::run_install(where(given), payload, "stub", setup::Language::English, true));
    registered(real);
    std::filesystem::remove(apps / "detour");
    std::filesystem::remove(link);
    EXPECT_TRUE(setup::run_uninstall(where(real), false));
    nothing_registered();
  }

  // "cur" named v2 at its install, and names v1 when v1 is removed.
  const auto v1 = root.path() / "v1", v2 = root.path() / "v2", cur = root.path() / "cur";
  ASSERT_TRUE(setup::run_install(where(v1), payload, "stub", setup::Language::English, true));
  std::filesystem::create_directories(v2);
  std::filesystem::create_directory_symlink(v2, cur);
  ASSERT_TRUE(setup::run_install(where(cur), payload, "stub", setup::Language::English, true));
  std::filesystem::remove(cur);
  std::filesystem::create_directory_symlink(v1, cur);
  EXPECT_TRUE(setup::run_uninstall(where(v1), false));
  registered(v2);
  EXPECT_TRUE(setup::run_uninstall(where(v2), false));
  nothing_registered();

  // An earlier version's registration, stored as given: found through a way that stands; left, and
  // named, when its way is gone.
  const auto older = where(real);
  auto as_stored_by_an_earlier_version = [&](const std::filesystem::path& given) {
    ASSERT_TRUE(setup::run_install(older, payload, "stub", setup::Language::English, true));
    ASSERT_TRUE(sys::write_key_values(older.key_store, older.uninstall_key,
                                      std::vector<sys::KeyValue>{{"InstallLocation", given.string()}}));
    for (const auto& shortcuts : {older.menu_folder, older.desktop_folder})
      ASSERT_TRUE(setup::create_shortcut(setup::shortcut_path(shortcuts), given / "velmora"));
  };
  std::filesystem::create_directory_symlink(apps, link);
  as_stored_by_an_earlier_version(link / "velmora");
  EXPECT_TRUE(setup::run_uninstall(older, false));
  nothing_registered();
  as_stored_by_an_earlier_version(link / "velmora");
  std::filesystem::remove(link);
  auto left = setup::run_uninstall(older, false);
  ASSERT_FALSE(left);
  const std::string named = " (" + (link / "velmora").string() + ")";
  EXPECT_EQ(left.error(), "setup: left in place, since no installation was found in the folder each names: " +
                              (root.path() / "menu/velmora.desktop").string() + named + ", " +
                              (root.path() / "desktop/velmora.desktop").string() + named +
                              ", the uninstall key in " + older.key_store.string() + named);
  EXPECT_FALSE(std::filesystem::exists(real));
  EXPECT_EQ(sys::read_key_text(older.key_store, older.uninstall_key, "InstallLocation"), (link / "velmora").string());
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
