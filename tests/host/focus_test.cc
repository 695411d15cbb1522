/*
 * Checks focus_main_window and on_second_instance against a fake window that logs every call it
 * gets and can be set to report itself minimized or to fail. FakeApp hands out that one window for
 * any label and records which labels were asked for. A test can therefore compare both the window
 * name and the exact call sequence. The expected sequences fix the order: query, unminimize only
 * when minimized, show, then focus.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/startup.h"

namespace quorvel {
namespace {

class FakeWindow : public HostWindow {
 public:
  // The query is logged before it can fail, so a failed query still appears in the steps.
  Result<bool> is_minimized() override {
    steps.push_back("is_minimized");
    if (fail_query) return make_error("no state");
    return minimized;
  }
  Result<void> unminimize() override { return step("unminimize"); }
  Result<void> show() override { return step("show"); }
  Result<void> set_focus() override { return step("focus"); }

  // Shared by the three action overrides: it logs the name first and fails only when fail_all is
  // set, which leaves the query untouched.
  Result<void> step(const std::string& name) {
    steps.push_back(name);
    if (fail_all) return make_error("failed");
    return {};
  }
  bool minimized = false;
  bool fail_query = false;
  bool fail_all = false;
  std::vector<std::string> steps;
};

class FakeApp : public HostAppHandle {
 public:
  void emit(const std::string&, const std::string&) override {}
  std::optional<std::filesystem::path> resource_folder() const override { return std::nullopt; }
  std::shared_ptr<HostWindow> window(std::string_view label) override {
    asked.emplace_back(label);
    return main;
  }
  std::shared_ptr<FakeWindow> main = std::make_shared<FakeWindow>();
  std::vector<std::string> asked;
};

using Steps = std::vector<std::string>;

TEST(FocusMainWindowTest, UnminimizesOnlyWhenMinimized) {
  FakeApp app;
  app.main->minimized = true;
  focus_main_window(app);
  EXPECT_EQ(app.asked, Steps{"main"});
  EXPECT_EQ(app.main->steps, (Steps{"is_minimized", "unminimize", "show", "focus"}));

  FakeApp plain;
  focus_main_window(plain);
  EXPECT_EQ(plain.main->steps, (Steps{"is_minimized", "show", "focus"}));
}

TEST(FocusMainWindowTest, FailuresAreIgnoredAndTheNextStepRuns) {
  FakeApp app;
  app.main->fail_query = true;
  app.main->fail_all = true;
  focus_main_window(app);
  // A failed query is treated like not minimized, so unminimize is skipped. Show and focus still
  // run even though each of them fails too.
  EXPECT_EQ(app.main->steps, (Steps{"is_minimized", "show", "focus"}));

  FakeApp none;
  none.main = nullptr;
  focus_main_window(none);  // no window "main": nothing to do
  // The lookup still happens once, and with no window there is nothing further to record.
  EXPECT_EQ(none.asked, Steps{"main"});
}

TEST(FocusMainWindowTest, SecondInstanceIgnoresItsArgumentsAndFocuses) {
  FakeApp app;
  app.main->minimized = true;
  // The arguments and working folder play no part: the expected steps match a direct focus of a
  // minimized window.
  on_second_instance(app, {"/usr/bin/quorveladbtool", "--anything", "file.apk"}, "/tmp");
  EXPECT_EQ(app.main->steps, (Steps{"is_minimized", "unminimize", "show", "focus"}));
}

}  // namespace
}  // namespace quorvel
