#include <gtest/gtest.h>
#include <simdjson.h>

#include <cstdlib>
#include <iostream>
#include <string>

namespace tapewatch {
namespace {

// Which of simdjson's kernels decodes on this machine: simdjson picks one at
// run time from what the processor has. scripts/check-cpu-baseline runs the
// decoder's tests on emulated processors and names the kernel each must pick.
TEST(DecodeKernel, IsTheOneExpected) {
  const std::string active = simdjson::get_active_implementation()->name();
  std::cout << "simdjson kernel: " << active << '\n';
  if (const char* expected = std::getenv("TAPEWATCH_EXPECT_SIMDJSON_KERNEL")) {
    EXPECT_EQ(active, expected);
  }
}

}  // namespace
}  // namespace tapewatch
