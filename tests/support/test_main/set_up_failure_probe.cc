// A test program with one suite whose set-up throws, as a suite does when its
// fake devices cannot start, and one suite that skips a test by itself. Run by
// the test "test_main.set_up_failure_fails", never by ctest directly.
#include <gtest/gtest.h>

#include <stdexcept>

class SuiteWhoseSetUpThrows : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { throw std::runtime_error("the fixture could not start: probe"); }
};

TEST_F(SuiteWhoseSetUpThrows, First) {}
TEST_F(SuiteWhoseSetUpThrows, Second) {}

TEST(SuiteThatSkipsByItself, Skips) { GTEST_SKIP() << "the machine lacks it"; }
TEST(SuiteThatSkipsByItself, Passes) {}
