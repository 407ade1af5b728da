/*
 * Checks how setup finds every location outside the install folder from the environment. It covers
 * the XDG variables and user-dirs.dirs, the VELMORA_SETUP_SANDBOX override, where
 * find_install_folder looks for an existing installation, and which language the locale variables
 * choose. Each scenario builds its environment through Environment, which clears a fixed set of
 * variables and puts them back on destruction. Scenarios can therefore nest in blocks without
 * seeing the runner's own settings.
 */
#include "setup/locations.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "fixture.h"
#include "sys/key_store.h"

namespace {

using setup_test::put_file;

// Sets the variables for one test and puts the old values back.
class Environment {
 public:
  Environment(std::initializer_list<std::pair<const char*, const char*>> values) {
    // All ten names are unset first and only the given ones set again, so any variable not passed
    // in is absent for the test.
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_DESKTOP_DIR",
                             "VELMORA_SETUP_SANDBOX", "LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
      const char* old = std::getenv(name);
      // nullopt records "was unset", which is different from an empty value and is restored as an
      // unset.
      saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      ::unsetenv(name);
    }
    for (auto [name, value] : values) ::setenv(name, value, 1);
  }
  ~Environment() {
    // A nested Environment saves the outer one's values, so destroying the inner one restores the
    // outer scenario, not the runner's.
    for (const auto& [name, value] : saved_) value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
  }

 private:
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

const std::string KEY = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\velmora";

TEST(Locations, NormalRunFollowsTheXdgFolders) {
  test_support::TempFolder root("setup-locations");
  const std::string home = (root.path() / "home").string();
  {
    // Only HOME is set, so every location comes from the defaults under it.
    Environment env({{"HOME", home.c_str()}});
    auto where = setup::resolve_locations("/opt/velmora");
    ASSERT_TRUE(where);
    EXPECT_EQ(where->install_folder, "/opt/velmora");
    EXPECT_EQ(where->menu_folder, home + "/.local/share/applications");
    EXPECT_EQ(where->desktop_folder, home + "/Desktop");
    EXPECT_EQ(where->uninstall_key, KEY);
    EXPECT_EQ(where->settings_folder, home + "/.config/velmora");
    EXPECT_EQ(where->key_store, home + "/.local/state/velmora/registry.json");
    // The default data folder is returned although nothing is registered there.
    EXPECT_EQ(setup::find_install_folder(), home + "/.local/share/velmora");
  }
  {
    // user-dirs.dirs is read from XDG_CONFIG_HOME and its $HOME is expanded to the HOME set below.
    put_file(root.path() / "cfg" / "user-dirs.dirs", "# x\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n");
    const std::string cfg = (root.path() / "cfg").string();
    Environment env({{"HOME", home.c_str()}, {"XDG_CONFIG_HOME", cfg.c_str()}, {"XDG_DATA_HOME", "/d"},
                     {"XDG_STATE_HOME", "/s"}});
    auto where = setup::resolve_locations("/opt/velmora");
    ASSERT_TRUE(where);
    EXPECT_EQ(where->menu_folder, "/d/applications");
    EXPECT_EQ(where->desktop_folder, home + "/Schreibtisch");
    EXPECT_EQ(where->settings_folder, cfg + "/velmora");
    EXPECT_EQ(where->key_store, "/s/velmora/registry.json");
  }
  {
    // Without HOME the desktop cannot be found, even with every XDG folder set.
    Environment env({{"XDG_DATA_HOME", "/d"}, {"XDG_CONFIG_HOME", "/c"}, {"XDG_STATE_HOME", "/s"}});
    EXPECT_EQ(setup::resolve_locations("/opt/velmora").error(), "setup: the desktop folder was not found");
  }
  {
    Environment env({});
    // With nothing set, the HOME error is reported before the desktop one.
    EXPECT_EQ(setup::resolve_locations("/opt/velmora").error(), "setup: HOME is not set");
    EXPECT_EQ(setup::find_install_folder(), std::nullopt);
  }
}

TEST(Locations, SandboxKeepsEverythingOutsideTheInstallFolderInside) {
  test_support::TempFolder root("setup-sandbox");
  const std::string box = (root.path() / "box").string();
  const std::string home = (root.path() / "home").string();
  // The user's real installation, registered in the real store.
  const auto real = root.path() / "home" / ".local" / "share" / "velmora";
  put_file(real / "install.json", "{\"version\": \"1\", \"files\": []}");
  const auto real_store = root.path() / "home" / ".local" / "state" / "velmora" / "registry.json";
  // The real store lies where the unsandboxed locations would look for it.
  ASSERT_TRUE(sys::write_key_values(real_store, KEY, std::vector<sys::KeyValue>{{"InstallLocation", real.string()}}));

  Environment env({{"HOME", home.c_str()}, {"VELMORA_SETUP_SANDBOX", box.c_str()}});
  auto where = setup::resolve_locations("/i");
  ASSERT_TRUE(where);
  EXPECT_EQ(where->menu_folder, box + "/start-menu");
  EXPECT_EQ(where->desktop_folder, box + "/desktop");
  // The sandbox uses its own key name, so it cannot overwrite the real key even in a shared store.
  EXPECT_EQ(where->uninstall_key, KEY + "-test-e2e");
  EXPECT_EQ(where->settings_folder, box + "/settings");
  EXPECT_EQ(where->key_store, box + "/registry.json");
  EXPECT_EQ(setup::sandbox_error(), std::nullopt);
  // Neither the real key nor the default folder: the sandbox finds only its own installation.
  EXPECT_EQ(setup::find_install_folder(), std::nullopt);
  const auto boxed = root.path() / "boxed";
  put_file(boxed / "install.json", "{\"version\": \"1\", \"files\": []}");
  ASSERT_TRUE(sys::write_key_values(where->key_store, where->uninstall_key,
                                    std::vector<sys::KeyValue>{{"InstallLocation", boxed.string()}}));
  // A key in the sandbox store, backed by an install.json, is found.
  EXPECT_EQ(setup::find_install_folder(), boxed);
  {
    // Empty counts as an error, not as "no sandbox": every call reports it or finds nothing.
    Environment empty({{"HOME", home.c_str()}, {"VELMORA_SETUP_SANDBOX", ""}});
    EXPECT_EQ(setup::sandbox_error(), "setup: VELMORA_SETUP_SANDBOX is set but empty");
    EXPECT_EQ(setup::resolve_locations("/i").error(), "setup: VELMORA_SETUP_SANDBOX is set but empty");
    EXPECT_EQ(setup::find_install_folder(), std::nullopt);
  }
}

TEST(Locations, RegisteredFolderCountsOnlyWithItsRecord) {
  test_support::TempFolder root("setup-find");
  const std::string home = (root.path() / "home").string();
  Environment env({{"HOME", home.c_str()}});
  const auto store = root.path() / "home" / ".local" / "state" / "velmora" / "registry.json";
  const auto elsewhere = root.path() / "elsewhere";
  ASSERT_TRUE(sys::write_key_values(store, KEY, std::vector<sys::KeyValue>{{"InstallLocation", elsewhere.string()}}));
  // A registered folder without an install.json does not count, so the default folder comes back.
  EXPECT_EQ(setup::find_install_folder(), home + "/.local/share/velmora");
  // The record is only required to exist here; its content is never parsed.
  put_file(elsewhere / "install.json", "anything");
  EXPECT_EQ(setup::find_install_folder(), elsewhere);
  // A number where the text belongs is no location.
  ASSERT_TRUE(sys::write_key_values(store, KEY, std::vector<sys::KeyValue>{{"InstallLocation", uint32_t{7}}}));
  // A number stored as InstallLocation is ignored, giving the default folder again.
  EXPECT_EQ(setup::find_install_folder(), home + "/.local/share/velmora");
}

TEST(Locations, LanguageFromTheLocaleVariables) {
  struct Case {
    std::initializer_list<std::pair<const char*, const char*>> env;
    setup::Language language;
  };
  using setup::Language;
  // By these cases a non-empty LANGUAGE comes first, then LC_ALL, then LC_MESSAGES, then LANG.
  // "tr" matches alone or before "_", not as the start of "tra". The first name in a list such as
  // "tr:en" counts. A set but non-English LC_MESSAGES stops the search at English.
  const Case cases[] = {
      {{}, Language::English},
      {{{"LANG", "tr_TR.UTF-8"}}, Language::Turkish},
      {{{"LANG", "tr"}}, Language::Turkish},
      {{{"LANG", "en_US.UTF-8"}}, Language::English},
      {{{"LANG", "tra"}}, Language::English},
      {{{"LANG", "tr_TR.UTF-8"}, {"LC_MESSAGES", "de_DE"}}, Language::English},
      {{{"LANG", "en_US"}, {"LC_ALL", "tr_TR"}}, Language::Turkish},
      {{{"LC_ALL", "en_US"}, {"LANGUAGE", "tr:en"}}, Language::Turkish},
      {{{"LANGUAGE", ""}, {"LANG", "tr_CY"}}, Language::Turkish},
  };
  for (const Case& c : cases) {
    Environment env(c.env);
    // The failure message shows the first variable's value, or "none" for the empty case.
    EXPECT_EQ(setup::user_language(), c.language) << (c.env.size() ? c.env.begin()->second : "none");
  }
}

}  // namespace
