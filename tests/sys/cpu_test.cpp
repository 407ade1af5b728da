#include <gtest/gtest.h>

#include "sys/processors.h"

namespace {

// Our own reading of the feature bits agrees with the compiler's runtime's level test, which also
// checks the kernel's AVX state.
TEST(ProcessorFeatures, X86_64V3AgreesWithTheCompilersLevelTest) {
  __builtin_cpu_init();
  EXPECT_EQ(sys::has_x86_64_v3(), __builtin_cpu_supports("x86-64-v3") != 0);
}

}  // namespace
