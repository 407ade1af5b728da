#include "sys/fatal.h"

#include <gtest/gtest.h>

namespace {

TEST(Fatal, PrintsTheTextAndEndsTheProcess) {
  EXPECT_DEATH(sys::fatal("oyunun en az bir konumu vardır"), "oyunun en az bir konumu vardır");
}

}  // namespace
