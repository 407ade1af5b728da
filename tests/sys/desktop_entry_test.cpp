#include "sys/desktop_entry.h"

#include <gtest/gtest.h>

namespace {

TEST(DesktopEntry, ExecQuotesAndEscapesTwice) {
  struct Case {
    const char* program;
    const char* exec;
  };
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
  EXPECT_EQ(sys::desktop_string("a\\b\tc"), "a\\\\b\\tc");
}

TEST(DesktopEntry, WholeTextAndPathsNoEntryCanHold) {
  auto text = sys::desktop_entry_text({"Brackwyn Chess", "/o p/velmora", "/o p", "/o p/velmora.png"});
  ASSERT_TRUE(text);
  EXPECT_EQ(*text,
            "[Desktop Entry]\nType=Application\nVersion=1.0\nName=Brackwyn Chess\nExec=\"/o p/velmora\"\n"
            "Path=/o p\nIcon=/o p/velmora.png\nTerminal=false\nCategories=Game;BoardGame;\n");
  for (const char* bad : {"/a\nb/velmora", "/a\x7F/velmora", "/a\xFF/velmora"}) {
    auto refused = sys::desktop_entry_text({"N", bad, "/a", "/a/i.png"});
    ASSERT_FALSE(refused) << bad;
    EXPECT_TRUE(refused.error().ends_with(": a desktop entry cannot hold this path"));
  }
}

}  // namespace
