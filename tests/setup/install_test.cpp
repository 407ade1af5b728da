/*
 * Exercises the installer core inside one temporary folder laid out by locations_in. It covers
 * folder-path checks, file modes chosen from content, and everything run_install writes: payload
 * files, the uninstall stub, install.json, settings, menu and desktop entries and the uninstall
 * key. The InstallRun fixture supplies one payload and stub, and each test calls run_install one
 * or more times before reading back the tree, the modes and the store text. Repeat installs show
 * how the record is merged and which user files are left alone. Failure tests check the error
 * text, what a failed first install takes back and what a failure over an existing install keeps.
 */
#include "setup/install.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>

#include "fixture.h"
#include "setup/record.h"
#include "setup/registration.h"
#include "sys/key_store.h"

namespace {

using setup_test::locations_in;
using setup_test::mode_of;
using setup_test::put_file;
using setup_test::tree;
using test_support::read_file;

// The four ELF magic bytes padded to 104 bytes, so file_mode_for treats anything built on it as a
// program; tests append a tag so each such file's content differs.
const std::string ELF = std::string("\x7F" "ELF") + std::string(100, '\2');

// Each case pairs a folder with the exact error expected, or nullptr when it must be accepted:
// spaces, $, single quotes and backslashes pass, only " and % are refused, and "/" alone is not a
// full path.
TEST(CheckFolderPath, RefusesRelativeRootAndUncarriableNames) {
  struct Case {
    const char* folder;
    const char* error;
  };
  const Case cases[] = {
      {"/home/u/.local/share/velmora", nullptr},
      {"/a b/$x/'q'/back\\slash", nullptr},
      {"/", "setup: / is not a full folder path"},
      {"velmora", "setup: velmora is not a full folder path"},
      {"./v", "setup: ./v is not a full folder path"},
      {"", "setup:  is not a full folder path"},
      {"/a/\"b", "setup: the folder name cannot contain \" or %: /a/\"b"},
      {"/a/%HOME%", "setup: the folder name cannot contain \" or %: /a/%HOME%"},
  };
  for (const Case& c : cases) {
    auto checked = setup::check_folder_path(c.folder);
    // Success must match whether an error was expected; the text is compared only when both agree
    // it failed, so an unexpected success never reaches error().
    EXPECT_EQ(checked.has_value(), c.error == nullptr) << c.folder;
    if (c.error && !checked) {
      EXPECT_EQ(checked.error(), c.error);
    }
  }
}

TEST(Install, ModeFollowsTheContent) {
  // ELF data and a "#!" start mean a program (0755); a PNG header, a lone "#" and empty data stay
  // 0644, so a script needs both shebang characters.
  EXPECT_EQ(setup::file_mode_for(ELF), 0755u);
  EXPECT_EQ(setup::file_mode_for("#!/bin/sh\n"), 0755u);
  EXPECT_EQ(setup::file_mode_for("\x89PNG"), 0644u);
  EXPECT_EQ(setup::file_mode_for("#"), 0644u);
  EXPECT_EQ(setup::file_mode_for(""), 0644u);
}

class InstallRun : public testing::Test {
 protected:
  test_support::TempFolder root_{"setup-install"};
  // The space in "my apps" carries through to the record, the entries' Exec lines and the key,
  // where quoting matters.
  std::filesystem::path dir_ = root_.path() / "my apps" / "velmora";
  setup::SetupLocations where_ = locations_in(root_.path(), dir_);
  // Built on ELF so the installed uninstall file comes out 0755 by the same content rule as the
  // payload.
  std::string stub_ = ELF + "stub";
  // Three programs and one picture, one program inside a subfolder, so the install must create
  // engines/ and give each file its own mode.
  setup::Payload payload_{"0.2.0",
                          {{"velmora", ELF + "gui"},
                           {"velmorun", "#!/bin/sh\necho run\n"},
                           {"engines/korvane-avx2", ELF + "avx2"},
                           {"velmora.png", "\x89PNG picture"}}};
};

TEST_F(InstallRun, FreshInstallWritesFilesRecordEntriesKeyAndSettings) {
  ASSERT_TRUE(setup::run_install(where_, payload_, stub_, setup::Language::English, true));
  // Exactly the payload plus uninstall and install.json: no leftover temporary or ".new" files.
  EXPECT_EQ(tree(dir_), (std::vector<std::string>{"engines/", "engines/korvane-avx2", "install.json", "uninstall",
                                                   "velmora", "velmora.png", "velmorun"}));
  for (const auto& e : payload_.entries) EXPECT_EQ(read_file(dir_ / e.name), e.data) << e.name;
  EXPECT_EQ(read_file(dir_ / "uninstall"), stub_);
  // Every mode here follows the content rule; install.json is text and so 0644.
  const std::pair<const char*, unsigned> modes[] = {{"velmora", 0755},      {"velmorun", 0755}, {"engines/korvane-avx2", 0755},
                                                    {"velmora.png", 0644}, {"uninstall", 0755}, {"install.json", 0644}};
  for (auto [name, mode] : modes) EXPECT_EQ(mode_of(dir_ / name), mode) << name;
  // The record lists the payload names in payload order, unsorted, and names neither install.json
  // nor uninstall.
  EXPECT_EQ(read_file(dir_ / "install.json"),
            "{\n  \"version\": \"0.2.0\",\n  \"files\": [\n    \"velmora\",\n    \"velmorun\",\n"
            "    \"engines/korvane-avx2\",\n    \"velmora.png\"\n  ]\n}\n");
  EXPECT_EQ(read_file(root_.path() / "settings" / "settings.json"), "{\n  \"language\": \"en\"\n}\n");
  for (const char* folder : {"menu", "desktop"}) {
    const auto entry = root_.path() / folder / "velmora.desktop";
    EXPECT_EQ(mode_of(entry), 0755u);
    // Exec quotes the program path because the folder holds a space; Icon on the next check is
    // written unquoted.
    EXPECT_NE(read_file(entry).find("Exec=\"" + (dir_ / "velmora").string() + "\"\n"), std::string::npos);
    EXPECT_NE(read_file(entry).find("Icon=" + (dir_ / "velmora.png").string() + "\n"), std::string::npos);
  }
  // The key is read back through the same store the installer wrote, keyed by the location's
  // uninstall_key.
  EXPECT_EQ(sys::read_key_text(where_.key_store, where_.uninstall_key, "InstallLocation"), dir_.string());
}

// The first settings file is the user's own, made as their shell would make it; the installed
// files keep the modes their content asks for whatever the umask.
TEST_F(InstallRun, TheFirstSettingsFileFollowsTheUmask) {
  // The settings file is the one written through the umask; the installed files get explicit
  // modes.
  const auto settings = root_.path() / "settings" / "settings.json";
  for (const mode_t mask : {mode_t{077}, mode_t{022}}) {
    // Removed each round so the second run creates the file anew instead of finding the first
    // run's copy.
    std::filesystem::remove(settings);
    // umask returns the old mask, which is put back before any ASSERT can leave the test with a
    // changed mask.
    const mode_t before = ::umask(mask);
    const auto installed = setup::run_install(where_, payload_, stub_, setup::Language::English, true);
    ::umask(before);
    ASSERT_TRUE(installed) << installed.error();
    // Worked out: 0666 & ~077 is 0600 and 0666 & ~022 is 0644.
    EXPECT_EQ(mode_of(settings), 0666u & ~mask) << "umask " << std::oct << mask;
    EXPECT_EQ(mode_of(dir_ / "velmora"), 0755u) << "umask " << std::oct << mask;
    EXPECT_EQ(mode_of(dir_ / "install.json"), 0644u) << "umask " << std::oct << mask;
  }
}

// The first run writes the Turkish settings, then the tree is altered by hand before a second run
// with a different payload.
TEST_F(InstallRun, InstallOverAnInstallReplacesFilesAndMergesTheRecord) {
  ASSERT_TRUE(setup::run_install(where_, payload_, stub_, setup::Language::Turkish, true));
  // A self-update added a file; the user's settings hold something the installer cannot read.
  put_file(dir_ / "engines" / "extra", "added");
  // The hand-written record names "gone", a file never written, and "engines/extra", added after
  // the install; the merge must keep both names.
  put_file(dir_ / "install.json",
           "{\"version\": \"0.2.1\", \"files\": [\"engines/extra\", \"velmora\", \"gone\", \"engines/korvane-avx2\"]}");
  // Unreadable settings must be left as they are, not replaced.
  put_file(root_.path() / "settings" / "settings.json", "not json");
  // The second run passes false, so the missing desktop entry should stay missing while the menu
  // entry remains.
  std::filesystem::remove(root_.path() / "desktop" / "velmora.desktop");

  // The new payload reorders the files, turns velmorun into plain text and drops
  // engines/korvane-avx2.
  setup::Payload next{"0.3.0", {{"velmora.png", "new picture"}, {"velmora", ELF + "gui 3"}, {"velmorun", "text now"}}};
  ASSERT_TRUE(setup::run_install(where_, next, stub_ + "2", setup::Language::English, false));
  EXPECT_EQ(read_file(dir_ / "velmora"), ELF + "gui 3");
  EXPECT_EQ(read_file(dir_ / "velmora.png"), "new picture");
  EXPECT_EQ(mode_of(dir_ / "velmorun"), 0644u);  // no longer a program
  EXPECT_EQ(read_file(dir_ / "uninstall"), stub_ + "2");
  EXPECT_EQ(read_file(dir_ / "engines" / "korvane-avx2"), ELF + "avx2");  // not in the payload: kept
  // Merged list: the new payload's names first in its order, then the old record's names not yet
  // listed in their old order, so velmora appears once and "gone" is kept.
  EXPECT_EQ(setup::read_install_record(dir_)->files,
            (std::vector<std::string>{"velmora.png", "velmora", "velmorun", "engines/extra", "gone",
                                      "engines/korvane-avx2"}));
  EXPECT_EQ(setup::read_install_record(dir_)->version, "0.3.0");
  // No .new or .old copies, no temporary files, and nothing rewritten that belongs to the user.
  EXPECT_EQ(tree(dir_), (std::vector<std::string>{"engines/", "engines/extra", "engines/korvane-avx2", "install.json",
                                                   "uninstall", "velmora", "velmora.png", "velmorun"}));
  EXPECT_EQ(read_file(root_.path() / "settings" / "settings.json"), "not json");
  EXPECT_FALSE(std::filesystem::exists(root_.path() / "desktop" / "velmora.desktop"));
  EXPECT_TRUE(std::filesystem::exists(root_.path() / "menu" / "velmora.desktop"));
  // The key is rewritten with the new version even though nothing else in it is checked here.
  EXPECT_EQ(sys::read_key_text(where_.key_store, where_.uninstall_key, "DisplayVersion"), "0.3.0");
}

TEST_F(InstallRun, FailuresNameTheStepAndThePath) {
  auto bad = where_;
  // The path check comes before anything is written.
  bad.install_folder = "relative/velmora";
  EXPECT_EQ(setup::run_install(bad, payload_, stub_, setup::Language::English, true).error(),
            "setup: relative/velmora is not a full folder path");
  // A file where a folder must go. A first install that fails takes back all it wrote.
  put_file(root_.path() / "menu", "in the way");
  auto failed = setup::run_install(where_, payload_, stub_, setup::Language::English, true);
  ASSERT_FALSE(failed);
  // I/O errors read "<path>: <system message> (os error <number>)".
  EXPECT_EQ(failed.error(), (root_.path() / "menu").string() + ": Not a directory (os error 20)");
  // Only the blocking file remains: the install folder, settings and state written before the
  // failure were removed again.
  EXPECT_EQ(tree(root_.path()), std::vector<std::string>{"menu"});
  // A key store that does not read stops the install and stays as it was.
  std::filesystem::remove(root_.path() / "menu");
  // A store that does not parse as JSON.
  put_file(where_.key_store, "{broken");
  failed = setup::run_install(where_, payload_, stub_, setup::Language::English, true);
  ASSERT_FALSE(failed);
  // Store errors carry the "registry: " prefix and the store's path ahead of the JSON parser's own
  // text.
  EXPECT_TRUE(failed.error().starts_with("registry: " + where_.key_store.string() + ": JSON error at byte"))
      << failed.error();
  // The broken store is not overwritten.
  EXPECT_EQ(read_file(where_.key_store), "{broken");
  // The entries' folders it made went with the entries.
  EXPECT_EQ(tree(root_.path()),
            (std::vector<std::string>{"state/", "state/registry.json", "state/registry.json.lock"}));
  // Over an installation, everything before the failing step stays: its record names every file.
  std::filesystem::remove(where_.key_store);
  // A successful install first, so the next failure happens over an existing installation.
  ASSERT_TRUE(setup::run_install(where_, payload_, stub_, setup::Language::English, true));
  std::filesystem::remove_all(root_.path() / "menu");
  put_file(root_.path() / "menu", "in the way");
  ASSERT_FALSE(setup::run_install(where_, payload_, stub_ + "2", setup::Language::English, true));
  // The stub was already replaced before the entries step failed, and install.json stays, so a
  // later uninstall can still find every file.
  EXPECT_EQ(read_file(dir_ / "uninstall"), stub_ + "2");
  EXPECT_TRUE(std::filesystem::exists(dir_ / "install.json"));
}

// A first install that fails part-way (here a name too long for the system, as a full disk would
// fail it) leaves nothing: no programs without a record that no uninstall could reach, no ".new"
// file, and no folder it made.
TEST_F(InstallRun, AFailedFirstInstallRemovesWhatItWrote) {
  const auto base = root_.path() / "deep";
  std::filesystem::path folder = base;
  // The folder's path is 4,076 bytes: velmora fits, engines/korvane-avx2.new does not.
  while (folder.string().size() < 4076 - 201) folder /= std::string(200, 'd');
  // The last component brings the length to exactly 4,076; the -1 allows for the separator that /=
  // inserts.
  folder /= std::string(4076 - folder.string().size() - 1, 'v');
  ASSERT_EQ(folder.string().size(), 4076u);
  auto where = locations_in(root_.path(), folder);
  auto failed = setup::run_install(where, payload_, stub_, setup::Language::English, true);
  ASSERT_FALSE(failed);
  // 4,076 plus the 21 bytes of "/engines/korvane-avx2" is 4,097, past what a Linux path can hold,
  // while shorter names such as "/velmora" still fit.
  EXPECT_EQ(failed.error(), (folder / "engines" / "korvane-avx2").string() + ": File name too long (os error 36)");
  EXPECT_FALSE(std::filesystem::exists(base));
  // Menu, settings and state are gone too, so nothing outside the install folder survives the
  // failed first install.
  EXPECT_TRUE(std::filesystem::is_empty(root_.path()));
  // A folder that was there stays, with what it held, an empty folder the payload fills included.
  put_file(dir_ / "mine.txt", "mine");
  // An empty folder the payload would fill, made before the install, must survive the rollback.
  std::filesystem::create_directories(dir_ / "engines");
  // Blocks the menu step again so the install fails after the files are written.
  put_file(root_.path() / "menu", "in the way");
  ASSERT_FALSE(setup::run_install(where_, payload_, stub_, setup::Language::English, true));
  // The user's file and the existing engines/ folder stay; every payload file, the stub and the
  // record are gone.
  EXPECT_EQ(tree(dir_), (std::vector<std::string>{"engines/", "mine.txt"}));
}

TEST_F(InstallRun, UninstallKeyHoldsTheTenValuesAndKeepsForeignOnes) {
  // A value the installer does not own, written before the install.
  ASSERT_TRUE(sys::write_key_values(where_.key_store, where_.uninstall_key, std::vector<sys::KeyValue>{{"Mine", "x"}}));
  ASSERT_TRUE(setup::run_install(where_, payload_, stub_, setup::Language::English, true));
  const std::string store = read_file(where_.key_store);
  // The key as it appears inside JSON, each backslash escaped.
  const std::string key = "Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\velmora";
  // Total bytes installed: stub plus payload, the basis of EstimatedSize.
  uint64_t size = stub_.size();
  for (const auto& e : payload_.entries) size += e.data.size();
  const std::string d = dir_.string();
  // Mine stays first and the installer's ten values follow in fixed order; strings are REG_SZ and
  // the three numbers REG_DWORD.
  EXPECT_EQ(store, "{\n  \"" + key + "\": {\n    \"Mine\": {\n      \"type\": \"REG_SZ\",\n      \"data\": \"x\"\n    },\n" +
                       "    \"DisplayName\": {\n      \"type\": \"REG_SZ\",\n      \"data\": \"Brackwyn Chess\"\n    },\n" +
                       "    \"DisplayVersion\": {\n      \"type\": \"REG_SZ\",\n      \"data\": \"0.2.0\"\n    },\n" +
                       "    \"Publisher\": {\n      \"type\": \"REG_SZ\",\n      \"data\": \"Brackwyn Studio\"\n    },\n" +
                       "    \"InstallLocation\": {\n      \"type\": \"REG_SZ\",\n      \"data\": \"" + d + "\"\n    },\n" +
                       "    \"DisplayIcon\": {\n      \"type\": \"REG_SZ\",\n      \"data\": \"" + d + "/velmora\"\n    },\n" +
                       "    \"UninstallString\": {\n      \"type\": \"REG_SZ\",\n      \"data\": \"\\\"" + d +
                       "/uninstall\\\" --uninstall\"\n    },\n" +
                       "    \"QuietUninstallString\": {\n      \"type\": \"REG_SZ\",\n      \"data\": \"\\\"" + d +
                       "/uninstall\\\" --uninstall --silent\"\n    },\n" +
                       "    \"NoModify\": {\n      \"type\": \"REG_DWORD\",\n      \"data\": 1\n    },\n" +
                       "    \"NoRepair\": {\n      \"type\": \"REG_DWORD\",\n      \"data\": 1\n    },\n" +
                       "    \"EstimatedSize\": {\n      \"type\": \"REG_DWORD\",\n      \"data\": 0\n    }\n  }\n}\n");
  // Keeps the EstimatedSize of 0 above valid: fewer than 1,024 bytes round down to 0 KiB.
  EXPECT_LT(size, 1024u);
  // Whole KiB rounded down, low 32 bits kept.
  const std::string kib(1024, 'k');
  const auto values = [](uint64_t stub, const setup::Payload& p) {
    // EstimatedSize is the last value uninstall_values returns, held as uint32_t.
    return std::get<uint32_t>(setup::uninstall_values("v", "/x", stub, p).back().data);
  };
  // 1,023 bytes is 0 KiB.
  EXPECT_EQ(values(0, {"v", {{"a", kib.substr(0, 1023)}}}), 0u);
  // 1 + 1,023 = 1,024 bytes is 1 KiB.
  EXPECT_EQ(values(1, {"v", {{"a", kib.substr(0, 1023)}}}), 1u);
  // 2^42 + 5,120 bytes is 2^32 + 5 KiB, and keeping the low 32 bits leaves 5.
  EXPECT_EQ(values((uint64_t{1} << 42) + 5 * 1024, {"v", {}}), 5u);
}

TEST(DesktopEntry, ValidatesForAFolderWithAwkwardCharacters) {
  // The test needs the external desktop-file-validate tool on PATH.
  ASSERT_EQ(std::system("command -v desktop-file-validate >/dev/null 2>&1"), 0)
      << "desktop-file-validate is missing (scripts/setup-deps installs it)";
  test_support::TempFolder root("setup-entry");
  const auto link = root.path() / "velmora.desktop";
  // A space, $, a single quote, a backslash and a backtick in the folder all need escaping in the
  // entry's Exec line.
  ASSERT_TRUE(setup::create_shortcut(link, root.path() / "a b$c'd\\e`f" / "velmora"));
  const std::string command = "desktop-file-validate '" + link.string() + "' >'" + (root.path() / "out").string() + "' 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << read_file(root.path() / "out");
  // Empty output means no warnings either, not only a zero exit code.
  EXPECT_EQ(read_file(root.path() / "out"), "");
}

}  // namespace
