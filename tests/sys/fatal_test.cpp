/*
 * Checks through gtest death tests that sys::fatal writes exactly its text and a newline to
 * standard error and exits with code 1, with any hook set by set_fatal_hook run after that with
 * the same text. install_fatal_handlers sends uncaught exceptions, failed allocations, a bare
 * std::terminate and a worker thread's escaping exception down that same path, with its name as a
 * prefix.
 */
#include "sys/fatal.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(Fatal, PrintsTheTextAloneAndEndsTheProcess) {
  // No source place: it tells a user nothing and would show the build machine's folders.
  EXPECT_EXIT(sys::fatal("oyunun en az bir konumu vardır"), ::testing::ExitedWithCode(1),
              "^oyunun en az bir konumu vardır\n$");
}

}  // namespace

namespace {

// Writes a line of its own so the death tests' patterns show that the hook ran, and after the
// fatal text.
void shout(std::string_view text) {
  std::string line = "hook: " + std::string(text) + "\n";
  std::fputs(line.c_str(), stderr);
}

TEST(Fatal, CallsTheHookAfterTheText) {
  EXPECT_EXIT(
      {
        sys::set_fatal_hook(shout);
        sys::fatal("sürüm okunamadı");
      },
      ::testing::ExitedWithCode(1), "^sürüm okunamadı\nhook: sürüm okunamadı\n$");
}

}  // namespace

namespace {

// The death test catches what its statement throws: the failure must escape past it, as it
// would past main.
void uncaught(void (*fail)()) noexcept { fail(); }

// The patterns are anchored with ^ and $, so standard error must hold the prefixed line and the
// hook's echo of it and nothing else; each row runs in its own death-test child, so nothing
// installed in one row carries into the next.
TEST(Fatal, WhatNothingCaughtTakesTheSamePathAndExitsWithOne) {
  const struct {
    void (*fail)();
    std::string text;
  } rows[] = {
      {[] { throw std::runtime_error("bozuk"); }, "uncaught exception: bozuk"},
      {[] { throw std::bad_alloc(); }, "out of memory"},
      {[] { throw 42; }, "uncaught exception"},
      {[] { std::terminate(); }, "terminate called without an active exception"},
      {[] { std::thread([] { throw std::logic_error("in a worker"); }).join(); }, "uncaught exception: in a worker"},
  };
  for (const auto& r : rows) {
    EXPECT_EXIT(
        {
          sys::install_fatal_handlers("velmora");
          sys::set_fatal_hook(shout);
          uncaught(r.fail);
        },
        ::testing::ExitedWithCode(1),
        "^velmora: " + r.text + "\nhook: velmora: " + r.text + "\n$");
  }
}

TEST(Fatal, AFailedAllocationIsReported) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the sanitizer's allocator reports a failed allocation itself and aborts";
#else
  EXPECT_EXIT(
      {
        sys::install_fatal_handlers("setup");
        uncaught([] {
          // Static volatile hides the size from the compiler, so it can neither fold nor drop the
          // allocation; reading huge[1] below keeps the vector in use.
          static volatile size_t size = size_t{1} << 48;  // beyond any address space
          std::vector<char> huge(size);
          std::printf("%d", huge[1]);
        });
      },
      ::testing::ExitedWithCode(1), "^setup: out of memory\n$");
#endif
}

}  // namespace
