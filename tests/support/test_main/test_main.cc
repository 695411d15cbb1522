// main() of every test program: GoogleTest's own, with one change to what it
// prints. When a suite's SetUpTestSuite fails (a fake device that cannot
// start throws there), GoogleTest reports each of the suite's tests as
// "[  SKIPPED ]", and ctest, which reads that marker, counts them as skipped:
// a run whose device tests never ran would look green. Here those tests are
// printed as failed instead, under the set-up's own error text, and the run
// ends with a failure; a test that skips by itself is printed as before.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

namespace {

class SuiteSetUpFailurePrinter : public ::testing::TestEventListener {
 public:
  explicit SuiteSetUpFailurePrinter(::testing::TestEventListener* inner) : inner_(inner) {}

  void OnTestProgramStart(const ::testing::UnitTest& unit) override { inner_->OnTestProgramStart(unit); }
  void OnTestIterationStart(const ::testing::UnitTest& unit, int iteration) override {
    inner_->OnTestIterationStart(unit, iteration);
  }
  void OnEnvironmentsSetUpStart(const ::testing::UnitTest& unit) override { inner_->OnEnvironmentsSetUpStart(unit); }
  void OnEnvironmentsSetUpEnd(const ::testing::UnitTest& unit) override { inner_->OnEnvironmentsSetUpEnd(unit); }
  void OnTestSuiteStart(const ::testing::TestSuite& suite) override {
    suite_set_up_failed_ = false;
    inner_->OnTestSuiteStart(suite);
  }
  void OnTestStart(const ::testing::TestInfo& info) override {
    in_test_ = true;
    if (!suite_set_up_failed_) inner_->OnTestStart(info);
  }
  void OnTestPartResult(const ::testing::TestPartResult& result) override {
    if (suite_set_up_failed_ && result.skipped()) return;
    // A failure outside every test belongs to a suite's set-up or tear-down.
    // (UnitTest::current_test_info() would wait on the lock GoogleTest holds
    // while it reports, so the listener keeps track itself.)
    if (result.failed() && !in_test_) {
      suite_set_up_failed_ = true;
      failed_outside_tests_ = true;
    }
    inner_->OnTestPartResult(result);
  }
  void OnTestEnd(const ::testing::TestInfo& info) override {
    in_test_ = false;
    if (!suite_set_up_failed_) {
      inner_->OnTestEnd(info);
      return;
    }
    ++not_run_;
    std::printf("[  FAILED  ] %s.%s (not run: its suite's set-up failed, see above)\n", info.test_suite_name(),
                info.name());
    std::fflush(stdout);
  }
  void OnTestSuiteEnd(const ::testing::TestSuite& suite) override { inner_->OnTestSuiteEnd(suite); }
  void OnEnvironmentsTearDownStart(const ::testing::UnitTest& unit) override {
    inner_->OnEnvironmentsTearDownStart(unit);
  }
  void OnEnvironmentsTearDownEnd(const ::testing::UnitTest& unit) override { inner_->OnEnvironmentsTearDownEnd(unit); }
  void OnTestIterationEnd(const ::testing::UnitTest& unit, int iteration) override {
    if (!failed_outside_tests_) {
      inner_->OnTestIterationEnd(unit, iteration);
      return;
    }
    // GoogleTest's own summary would list the tests it did not run as skipped.
    std::printf("[==========] %d tests ran, %d failed; %d not run because their suite's set-up failed.\n",
                unit.test_to_run_count() - not_run_, unit.failed_test_count(), not_run_);
    std::printf("[  FAILED  ] a suite's set-up or tear-down failed\n");
    std::fflush(stdout);
  }
  void OnTestProgramEnd(const ::testing::UnitTest& unit) override { inner_->OnTestProgramEnd(unit); }

 private:
  std::unique_ptr<::testing::TestEventListener> inner_;
  bool in_test_ = false;
  bool suite_set_up_failed_ = false;
  bool failed_outside_tests_ = false;
  int not_run_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  auto& listeners = ::testing::UnitTest::GetInstance()->listeners();
  if (::testing::TestEventListener* printer = listeners.Release(listeners.default_result_printer())) {
    listeners.Append(new SuiteSetUpFailurePrinter(printer));
  }
  return RUN_ALL_TESTS();
}
