/*
 * Tests setup's argument parsing: exact error texts, option values and flags, the defaults, and
 * the page word after --render. The parser reports the first problem in argument order, always
 * takes the next word as a value, and lets a repeated option's last value count. prescan_silent
 * looks for --silent before parsing, and error_line puts the "setup: " prefix on a message once.
 */
#include "setup/command_line.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using setup::Language;

std::expected<setup::LaunchSettings, std::string> parse(std::vector<std::string_view> args) {
  // Turkish is passed as the language to fall back on, which the defaults case expects when no
  // --lang is given.
  return setup::parse_command_line(args, Language::Turkish);
}

TEST(SetupCommandLine, ErrorsWithExactTexts) {
  struct Case {
    std::vector<std::string_view> args;
    const char* error;
  };
  // Options are case-sensitive and need two dashes. The first problem in order is reported, so
  // "--lang de --bogus" fails on the language before --bogus is looked at.
  const Case cases[] = {
      {{"install"}, "unknown option 'install'"},
      {{"--silent", "-silent"}, "unknown option '-silent'"},
      {{"--Silent"}, "unknown option '--Silent'"},
      {{"--dir"}, "--dir: missing value"},
      {{"--silent", "--lang"}, "--lang: missing value"},
      {{"--render"}, "--render: missing value"},
      {{"--lang", "TR"}, "--lang: unknown language 'TR'"},
      {{"--lang", "de", "--bogus"}, "--lang: unknown language 'de'"},
      {{"--bogus", "--lang", "de"}, "unknown option '--bogus'"},
  };
  for (const Case& c : cases) {
    auto settings = parse(c.args);
    ASSERT_FALSE(settings) << c.error;
    EXPECT_EQ(settings.error(), c.error);
  }
}

TEST(SetupCommandLine, ValuesFlagsAndTheRenderPage) {
  auto all = parse({"--dir", "/opt/v/", "--lang", "en", "--silent", "--uninstall", "--no-desktop", "--remove-settings"});
  ASSERT_TRUE(all);
  // The trailing slash of "/opt/v/" is dropped; with it, the paths would compare unequal.
  EXPECT_EQ(all->folder, std::filesystem::path("/opt/v"));
  EXPECT_EQ(all->language, Language::English);
  EXPECT_TRUE(all->silent && all->uninstall && all->remove_settings);
  EXPECT_FALSE(all->desktop_shortcut);
  EXPECT_FALSE(all->render_target);

  auto defaults = parse({});
  ASSERT_TRUE(defaults);
  EXPECT_EQ(defaults->language, Language::Turkish);
  EXPECT_TRUE(defaults->desktop_shortcut);
  EXPECT_FALSE(defaults->silent || defaults->uninstall || defaults->remove_settings || defaults->folder);

  // A value is the next word whatever it looks like; the last of a repeated option counts.
  auto value = parse({"--dir", "--silent", "--dir", "/b", "--lang", "tr"});
  ASSERT_TRUE(value);
  EXPECT_EQ(value->folder, std::filesystem::path("/b"));
  EXPECT_FALSE(value->silent);

  struct Page {
    std::vector<std::string_view> args;
    const char* page;
    bool uninstall;
  };
  // After --render's file comes an optional page word, which defaults to "ask" and may start with
  // '-'; "--uninstall" is still read as the option. A second --render resets the page to "ask".
  const Page pages[] = {
      {{"--render", "p.png"}, "ask", false},
      {{"--render", "p.png", "--uninstall"}, "ask", true},
      {{"--render", "p.png", "failed"}, "failed", false},
      {{"--render", "p.png", "x"}, "x", false},
      {{"--render", "p.png", "-x"}, "-x", false},
      {{"--render", "p.png", "done", "--render", "q.png"}, "ask", false},
  };
  for (const Page& p : pages) {
    auto settings = parse(p.args);
    ASSERT_TRUE(settings) << p.page;
    EXPECT_EQ(settings->render_page, p.page);
    EXPECT_EQ(settings->uninstall, p.uninstall);
  }
}

TEST(SetupCommandLine, SilentAnywhereAndTheErrorLine) {
  const std::vector<std::string_view> as_value = {"setup", "--dir", "--silent"};
  // --silent counts even as --dir's value, since the prescan reads every word; "--silent=1" does
  // not count.
  EXPECT_TRUE(setup::prescan_silent(as_value));
  const std::vector<std::string_view> absent = {"setup", "--silent=1", "--uninstall"};
  EXPECT_FALSE(setup::prescan_silent(absent));
  EXPECT_EQ(setup::error_line("unknown option 'x'"), "setup: unknown option 'x'\n");
  // A message already starting with "setup: " does not get the prefix twice.
  EXPECT_EQ(setup::error_line("setup: no installation was found"), "setup: no installation was found\n");
}

}  // namespace
