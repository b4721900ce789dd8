// The entry point of every test program. GoogleTest prints "[  SKIPPED ]"
// both for a test that skipped itself and for every test of a suite whose
// SetUpTestSuite failed, and CTest's default skip pattern cannot tell them
// apart: a suite that could not start showed as skipped, not failed. Here a
// failure ends with GoogleTest's own status, and a run in which every test
// skipped itself, and nothing failed, ends with the status CTest counts as
// skipped (kSkipped, see keelory_add_gtest).
#include <gtest/gtest.h>

namespace {
constexpr int kSkipped = 77;
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const int status = RUN_ALL_TESTS();
  const auto& run = *::testing::UnitTest::GetInstance();
  // A skipped test is neither successful nor failed.
  if (status == 0 && run.skipped_test_count() > 0 && run.successful_test_count() == 0) {
    return kSkipped;
  }
  return status;
}
