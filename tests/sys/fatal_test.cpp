#include "sys/fatal.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

TEST(Fatal, PrintsWhereAndWhatAndEndsTheProcess) {
  EXPECT_DEATH(sys::fatal("oyunun en az bir konumu vardır"), "fatal_test.cpp:[0-9]+:[0-9]+\noyunun en az bir konumu vardır");
}

}  // namespace

namespace {

void shout(std::string_view text) {
  std::string line = "hook: " + std::string(text) + "\n";
  std::fputs(line.c_str(), stderr);
}

TEST(Fatal, CallsTheHookAfterTheText) {
  EXPECT_DEATH(
      {
        sys::set_fatal_hook(shout);
        sys::fatal("sürüm okunamadı");
      },
      "sürüm okunamadı\nhook: [^\n]*fatal_test.cpp:[0-9]+:[0-9]+\nsürüm okunamadı");
}

}  // namespace
