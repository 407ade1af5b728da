/*
 * Checks how sys builds desktop entries: Exec quoting and key-file escaping of a program path, the
 * exact text of a whole entry with its actions, the paths it refuses, and reading the program
 * back. Then GLib parses a written entry to confirm that a desktop would start exactly the program
 * and the uninstaller.
 */
#include "sys/desktop_entry.h"

#include <gtest/gtest.h>

namespace {

TEST(DesktopEntry, ExecQuotesAndEscapesTwice) {
  struct Case {
    const char* program;
    const char* exec;
  };
  // Inside the double quotes, $, ", ` and backslash get a backslash and % is doubled; the key-file
  // form then doubles each backslash again, so $ becomes \$ and then \\$. A ', ; and & need
  // nothing inside the quotes.
  const Case cases[] = {
      {"/opt/v/velmora", R"("/opt/v/velmora")"},
      {"/a b/velmora", R"("/a b/velmora")"},
      {"/a$b/v", R"("/a\\$b/v")"},
      {"/a\"b/v", R"("/a\\"b/v")"},
      {"/a`b/v", R"("/a\\`b/v")"},
      {"/a\\b/v", R"("/a\\\\b/v")"},
      {"/a%b/v", R"("/a%%b/v")"},
      {"/a'b;c&d/v", R"("/a'b;c&d/v")"},
  };
  for (const Case& c : cases) EXPECT_EQ(sys::desktop_exec(c.program), c.exec) << c.program;
  // Key-file string escaping alone: a backslash doubles and a tab becomes \t.
  EXPECT_EQ(sys::desktop_string("a\\b\tc"), "a\\\\b\\tc");
  // Read back from a whole entry, the program is the one written.
  for (const Case& c : cases) {
    // An action group with its own Exec line follows the main group, so reading back must pick the
    // main group's line.
    const sys::DesktopAction other{"uninstall", "Uninstall", {}, "/elsewhere/uninstall", {"--uninstall"}};
    auto text = sys::desktop_entry_text({"Brackwyn Chess", c.program, "/", "/i.png", {other}});
    ASSERT_TRUE(text);
    EXPECT_EQ(sys::desktop_entry_program(*text), std::filesystem::path(c.program)) << *text;
  }
  // Only the main group's Exec line in our own form names a program.
  for (const char* text : {"[Desktop Action x]\nExec=\"/a/v\"\n", "[Desktop Entry]\nExec=/a/v\n",
                           "[Desktop Entry]\nExec=\"/a/v\" --x\n", "[Desktop Entry]\nExec=\"/a%b/v\"\n", ""})
    EXPECT_EQ(sys::desktop_entry_program(text), std::nullopt) << text;
}

TEST(DesktopEntry, WholeTextAndPathsNoEntryCanHold) {
  // Fields in order are name, program, working folder and icon; Path and Icon stay unquoted
  // despite the space, and only Exec is quoted.
  auto text = sys::desktop_entry_text({"Brackwyn Chess", "/o p/velmora", "/o p", "/o p/velmora.png"});
  ASSERT_TRUE(text);
  EXPECT_EQ(*text,
            "[Desktop Entry]\nType=Application\nVersion=1.0\nName=Brackwyn Chess\nExec=\"/o p/velmora\"\n"
            "Path=/o p\nIcon=/o p/velmora.png\nTerminal=false\nCategories=Game;BoardGame;\n");
  // Action fields: id, name, translated names by language, program and its arguments.
  const sys::DesktopAction remove{"uninstall", "Uninstall", {{"tr", "Kaldır"}}, "/o p/uninstall", {"--uninstall"}};
  text = sys::desktop_entry_text({"Brackwyn Chess", "/o p/velmora", "/o p", "/o p/velmora.png", {remove}});
  ASSERT_TRUE(text);
  // The id is listed with a trailing ';' under Actions, and the action's group follows a blank
  // line, with its arguments after the quoted program.
  EXPECT_TRUE(text->ends_with("Categories=Game;BoardGame;\nActions=uninstall;\n\n[Desktop Action uninstall]\n"
                              "Name=Uninstall\nName[tr]=Kaldır\nExec=\"/o p/uninstall\" --uninstall\n"))
      << *text;
  // A newline, a DEL control byte and a lone 0xFF byte, which is never valid UTF-8, each get the
  // entry refused, whether the path is the main program or an action's program.
  for (const char* bad : {"/a\nb/velmora", "/a\x7F/velmora", "/a\xFF/velmora"}) {
    auto refused = sys::desktop_entry_text({"N", bad, "/a", "/a/i.png"});
    ASSERT_FALSE(refused) << bad;
    EXPECT_TRUE(refused.error().ends_with(": a desktop entry cannot hold this path"));
    sys::DesktopAction action = remove;
    action.program = bad;
    EXPECT_FALSE(sys::desktop_entry_text({"N", "/a/velmora", "/a", "/a/i.png", {action}})) << bad;
  }
}

}  // namespace

#include <gio/gdesktopappinfo.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace {

// The words GLib would run for a desktop action: its Exec read as a key file string, then split
// as GLib splits every Exec line.
std::vector<std::string> action_words(const std::filesystem::path& file, const char* action) {
  // The words stay empty when the file cannot be loaded, the group or key is absent, or the Exec
  // cannot be split, so the comparison in the test then fails.
  std::vector<std::string> words;
  GKeyFile* keys = g_key_file_new();
  if (g_key_file_load_from_file(keys, file.c_str(), G_KEY_FILE_NONE, nullptr)) {
    const std::string group = std::string("Desktop Action ") + action;
    char* exec = g_key_file_get_string(keys, group.c_str(), "Exec", nullptr);
    char** argv = nullptr;
    if (exec != nullptr && g_shell_parse_argv(exec, nullptr, &argv, nullptr))
      for (char** word = argv; *word != nullptr; ++word) words.emplace_back(*word);
    g_strfreev(argv);
    g_free(exec);
  }
  g_key_file_free(keys);
  return words;
}

// GLib reads the entry as a desktop would: the program it would start, and the uninstaller its
// action would start, must be our paths exactly.
// (A '%' is left out: the installer refuses it in folders, and GLib's own check mishandles "%%".)
TEST(DesktopEntry, ADesktopStartsExactlyTheProgram) {
  test_support::TempFolder root("desktop-entry");
  // Each folder name holds something quoting or escaping must handle: a space, $, both kinds of
  // quote, a backslash, a backtick, and a nested folder with non-ASCII letters.
  for (const char* folder :
       {"plain", "a b", "dollar$HOME", "quote\"d", "single'q", "back\\slash", "tick`x", "Oyunlar/Satranç ığüşöçİ"}) {
    const auto program = root.path() / folder / "velmora";
    const auto file = root.path() / "velmora.desktop";
    // GLib refuses an entry whose program is not there to run.
    std::filesystem::create_directories(program.parent_path());
    std::ofstream(program) << "#!/bin/sh\n";
    std::filesystem::permissions(program, std::filesystem::perms(0755));
    const auto uninstaller = program.parent_path() / "uninstall";
    const sys::DesktopAction remove{"uninstall", "Uninstall", {{"tr", "Kaldır"}}, uninstaller, {"--uninstall"}};
    ASSERT_TRUE(
        sys::write_desktop_entry(file, {"Brackwyn Chess", program, program.parent_path(), "/i.png", {remove}}));
    GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(file.c_str());
    ASSERT_NE(info, nullptr) << folder;
    const char* const* actions = g_desktop_app_info_list_actions(info);
    // Exactly one action is listed, and it is the uninstaller.
    ASSERT_TRUE(actions[0] != nullptr && actions[1] == nullptr);
    EXPECT_STREQ(actions[0], "uninstall");
    char* action_name = g_desktop_app_info_get_action_name(info, "uninstall");
    EXPECT_STREQ(action_name, "Uninstall");
    g_free(action_name);
    EXPECT_EQ(action_words(file, "uninstall"), (std::vector<std::string>{uninstaller.string(), "--uninstall"}))
        << folder;
    char** argv = nullptr;
    // The command line GLib would run, split the way it splits Exec, must be the program alone
    // with no argument.
    ASSERT_TRUE(g_shell_parse_argv(g_app_info_get_commandline(G_APP_INFO(info)), nullptr, &argv, nullptr));
    EXPECT_EQ(std::string(argv[0]), program.string()) << folder;
    EXPECT_EQ(argv[1], nullptr);
    g_strfreev(argv);
    // The working folder GLib reads from Path must be the program's folder.
    char* path = g_desktop_app_info_get_string(info, "Path");
    EXPECT_EQ(std::string(path), program.parent_path().string()) << folder;
    g_free(path);
    g_object_unref(info);
  }
}

}  // namespace
