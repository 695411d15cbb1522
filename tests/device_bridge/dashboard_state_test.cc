/*
 * Tests the shared dashboard state and the refresh cycle that runs adb against fake devices or an
 * adb directory set up by the test. A DashboardState holds the stored snapshot and the selected
 * serial, each behind a PoisonLock, plus an atomic refreshing flag. Setting that flag by hand
 * keeps selections and requests from starting refresh threads. RecordingAppHandle records the
 * events sent. The watcher tests drive polling through an injected sleep function and stop flag.
 */
#include "device_bridge/dashboard_state.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "dashboard_fakes.h"
#include "device_bridge/adb.h"
#include "platform/program_end.h"
#include "support/recording_app_handle.h"

namespace quorvel {
namespace {

using namespace std::chrono_literals;
using testing::FakeAdb;
using testing::RecordingAppHandle;

// Takes the lock on a separate thread and throws while the guard is held. The exception is caught
// on that thread, so the test only sees the lock as such a failure leaves it. join finishes this
// before the next line runs.
template <class T>
void poison(PoisonLock<T>& lock) {
  std::thread([&] {
    try {
      auto guard = lock.lock();
      throw std::runtime_error("failure while holding the lock");
    } catch (const std::exception&) {
    }
  }).join();
}

// Checks the condition first and then every 10 ms. It returns false only when a check fails after
// the deadline, so a condition that is already true never waits.
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 20s) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

nlohmann::json payload(const testing::RecordedEvent& event) { return nlohmann::json::parse(event.payload); }

TEST(DashboardState, StartsWithTheInitialPlaceholder) {
  const DashboardState state = make_dashboard_state();
  const DashboardSnapshot snapshot = get_device_dashboard(state);
  EXPECT_EQ(snapshot.bridge_status, "设备状态初始化中...");
  EXPECT_EQ(snapshot.daemon_version, "ADB 初始化中");
  // No refresh is running and nothing is selected until a refresh or a selection sets them.
  EXPECT_FALSE(state.refreshing->load());
  EXPECT_EQ(get_selected_serial(state), std::nullopt);
}

TEST(DashboardState, PoisonedLocks) {
  const DashboardState state = make_dashboard_state();
  poison(*state.snapshot);
  // A poisoned snapshot lock makes every read return the error snapshot, with "状态读取失败" as its
  // message, not only the first read.
  EXPECT_EQ(get_device_dashboard(state).bridge_status, "ADB 读取失败：状态读取失败");
  EXPECT_EQ(get_device_dashboard(state).daemon_version, "ADB 不可用");

  *state.selected_serial->lock() = std::string("A");
  poison(*state.selected_serial);
  // A poisoned selection lock reads as no selection, even though "A" was written before the lock
  // was poisoned.
  EXPECT_EQ(get_selected_serial(state), std::nullopt);
  state.refreshing->store(true);  // keeps refresh threads out of this test
  // The call still reports success, here with a null app handle, but the new serial is not stored.
  EXPECT_TRUE(select_active_device(nullptr, "B", state, RefreshFollowUp()).ok());
  EXPECT_EQ(**state.selected_serial->lock(), "A");  // the write was dropped
}

TEST(SelectActiveDevice, TrimsAndRefusesBlankSerials) {
  const DashboardState state = make_dashboard_state();
  const RefreshFollowUp follow_up;  // nothing follows
  auto app = std::make_shared<RecordingAppHandle>();
  state.refreshing->store(true);  // keeps refresh threads out of this test

  // Spaces, a tab and the ideographic space U+3000 all count as blank, so the serial is refused
  // and nothing is stored.
  const Result<void> blank = select_active_device(app, " \t\u3000", state, follow_up);
  ASSERT_FALSE(blank.ok());
  EXPECT_EQ(blank.error(), "设备序列号不能为空");
  EXPECT_EQ(get_selected_serial(state), std::nullopt);

  // Leading and trailing blanks, U+3000 among them, are trimmed before the serial is stored.
  EXPECT_TRUE(select_active_device(app, "  emulator-5554\u3000", state, follow_up).ok());
  EXPECT_EQ(get_selected_serial(state), "emulator-5554");
  EXPECT_TRUE(select_active_device(app, "--", state, follow_up).ok());  // stored like any serial
  EXPECT_EQ(get_selected_serial(state), "--");
  // No event was sent: the refreshing flag set above kept every selection from starting a refresh.
  EXPECT_TRUE(app->events().empty());
}

TEST(DashboardRefresh, TwoQuickRequestsGiveOneRefreshAndTheSelectionFollows) {
  FakeAdb adb({"pixel"});
  const DashboardState state = make_dashboard_state();
  // The follow-up gets the snapshot the refresh stored, after it was sent.
  struct Followed {
    std::mutex mutex;
    std::vector<std::string> snapshots;
  };
  auto followed = std::make_shared<Followed>();
  const RefreshFollowUp follow_up = [followed](AppHandlePtr, DashboardSnapshot snapshot) {
    std::lock_guard lock(followed->mutex);
    followed->snapshots.push_back(to_json_text(snapshot));
  };
  auto app = std::make_shared<RecordingAppHandle>();

  request_dashboard_refresh(app, state, follow_up);
  // The second request comes while the flag set by the first is still set. Only one refresh runs
  // and one event is sent.
  request_dashboard_refresh(app, state, follow_up);
  ASSERT_TRUE(app->wait_for(kDashboardUpdatedEvent, 1, 20s));
  ASSERT_TRUE(wait_until([&] { return !state.refreshing->load(); }));
  // The refresh's thread holds its copy of the handle until it has ended,
  // past the point where it would start a refresh of its own.
  ASSERT_TRUE(wait_until([&] { return app.use_count() == 1; }));
  ASSERT_EQ(app->events_named(kDashboardUpdatedEvent).size(), 1u);
  // One refresh of one device ran nine shell commands on it. A second refresh would have raised
  // the count.
  EXPECT_EQ(adb.shell_commands(0).size(), 9u);

  const auto event = app->events_named(kDashboardUpdatedEvent)[0];
  EXPECT_EQ(event.payload, to_json_text(get_device_dashboard(state)));  // stored before it was sent
  {
    std::lock_guard lock(followed->mutex);
    EXPECT_EQ(followed->snapshots, std::vector<std::string>{event.payload});
  }
  // With nothing selected, the refresh picks the only device, and its serial becomes the stored
  // selection.
  EXPECT_EQ(payload(event)["selectedDevice"]["serial"], adb.serial(0));
  EXPECT_EQ(payload(event)["bridgeStatus"], "已连接 1 台设备");
  EXPECT_EQ(get_selected_serial(state), adb.serial(0));

  // The placeholder's "--" is no selection.
  adb.devices().set_state(0, "gone");
  ASSERT_TRUE(select_active_device(app, "--", state, follow_up).ok());
  ASSERT_TRUE(app->wait_for(kDashboardUpdatedEvent, 2, 20s));
  ASSERT_TRUE(wait_until([&] { return !state.refreshing->load(); }));
  // With the device gone, the refresh stores the no-device status and clears the selection instead
  // of keeping the old serial.
  EXPECT_EQ(get_device_dashboard(state).bridge_status, "未检测到已连接设备，请检查 USB 连接和调试授权。");
  EXPECT_EQ(get_selected_serial(state), std::nullopt);
}

TEST(DashboardRefresh, FailedCollectionStoresTheErrorSnapshotAndAdmitsTheNext) {
  testing::TempDir empty;
  // adb lookup is pointed at an empty directory, so collection fails with kAdbNotFound.
  testing::IsolatedAdbEnvironment isolated(empty.path().string());
  const DashboardState state = make_dashboard_state();
  const RefreshFollowUp follow_up;  // nothing follows
  auto app = std::make_shared<RecordingAppHandle>();
  *state.selected_serial->lock() = std::string("emulator-5554");

  start_dashboard_refresh(app, state, follow_up);
  ASSERT_TRUE(app->wait_for(kDashboardUpdatedEvent, 1, 20s));
  ASSERT_TRUE(wait_until([&] { return !state.refreshing->load(); }));
  const DashboardSnapshot stored = get_device_dashboard(state);
  EXPECT_EQ(stored.bridge_status, std::string("ADB 读取失败：") + kAdbNotFound);
  EXPECT_EQ(stored.daemon_version, "ADB 不可用");
  // The failed collection also cleared the selection that was set before it.
  EXPECT_EQ(get_selected_serial(state), std::nullopt);

  // The failure cleared the refreshing flag too, so this second start is admitted and sends a
  // second event.
  start_dashboard_refresh(app, state, follow_up);
  EXPECT_TRUE(app->wait_for(kDashboardUpdatedEvent, 2, 20s));
  ASSERT_TRUE(wait_until([&] { return !state.refreshing->load(); }));
}

TEST(DashboardRefresh, ASelectionMadeDuringARefreshWins) {
  testing::TempDir dir;
  // Every getprop on both fake devices is held for a second. This gives the test time to change
  // the selection while the first refresh is still reading.
  const std::string slow = R"("faults": {"slow_commands": [{"match": "getprop", "seconds": 1.0}]})";
  FakeAdb adb({testing::write_profile(dir, "slow_pixel", R"({"extends": "pixel", )" + slow + "}"),
               testing::write_profile(dir, "slow_xiaomi", R"({"extends": "xiaomi", )" + slow + "}")});
  const DashboardState state = make_dashboard_state();
  const RefreshFollowUp follow_up;  // nothing follows
  auto app = std::make_shared<RecordingAppHandle>();

  start_dashboard_refresh(app, state, follow_up);
  // Wait until the refresh reads the device it chose on its own.
  size_t first = 0;
  // Whichever device receives shell commands first is the one the refresh chose itself. The other
  // serial is selected below.
  ASSERT_TRUE(wait_until([&] {
    for (size_t i = 0; i < 2; ++i) {
      if (!adb.shell_commands(i).empty()) {
        first = i;
        return true;
      }
    }
    return false;
  }));
  const std::string chosen_later = adb.serial(1 - first);
  ASSERT_TRUE(select_active_device(app, chosen_later, state, follow_up).ok());
  // The selection is stored at once, while the refresh is still running.
  EXPECT_EQ(get_selected_serial(state), chosen_later);

  ASSERT_TRUE(app->wait_for(kDashboardUpdatedEvent, 2, 30s));
  ASSERT_TRUE(wait_until([&] { return !state.refreshing->load(); }));
  const auto events = app->events_named(kDashboardUpdatedEvent);
  ASSERT_EQ(events.size(), 2u);
  // The first event reports the device the running refresh chose. The second reports the later
  // selection, and the stored snapshot and selection keep that later serial.
  EXPECT_EQ(payload(events[0])["selectedDevice"]["serial"], adb.serial(first));
  EXPECT_EQ(payload(events[1])["selectedDevice"]["serial"], chosen_later);
  EXPECT_EQ(get_selected_serial(state), chosen_later);
  EXPECT_EQ(get_device_dashboard(state).selected_device.serial, chosen_later);
}

// At the program's end every start of adb is refused, its lookup probe
// included, so a refresh that runs then (the watcher's, say) would report
// "adb missing". It ends without a word instead. The end cannot be undone,
// so it runs in a child process of its own.
TEST(DashboardRefreshDeathTest, ARefreshAtTheProgramsEndEmitsNothing) {
  // "threadsafe" starts the child by running the test binary again instead of only forking. This
  // suits a process that may already have threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto refresh_before_and_at_the_end = []() -> int {
    testing::TempDir dir;
    // A shell script named adb answers "version" with a version line and anything else with an
    // empty device list. The first refresh therefore succeeds and finds no devices.
    testing::write_executable(dir / "adb",
                              "#!/bin/sh\n"
                              "[ \"$1\" = version ] && { echo 'Android Debug Bridge version 1.0.41'; exit 0; }\n"
                              "echo 'List of devices attached'\n");
    testing::IsolatedAdbEnvironment isolated(dir.path().string());
    const DashboardState state = make_dashboard_state();
    auto followed = std::make_shared<int>(0);
    const RefreshFollowUp follow_up = [followed](AppHandlePtr, DashboardSnapshot) { ++*followed; };
    auto app = std::make_shared<RecordingAppHandle>();
    run_dashboard_refresh(app, state, follow_up);
    const DashboardSnapshot found = get_device_dashboard(state);
    // The refresh before the end must send one event and find a version. Otherwise exit code 2
    // marks the setup, not the behaviour under test, as broken.
    if (app->events().size() != 1 || found.daemon_version == "ADB 不可用") {
      std::fprintf(stderr, "the refresh before the end found no adb: %s\n", found.bridge_status.c_str());
      std::fflush(stderr);
      return 2;
    }
    end_program_work();
    state.refreshing->store(true);  // as start_dashboard_refresh leaves it
    run_dashboard_refresh(app, state, follow_up);
    // Events are printed so a failing child shows what it sent. Codes 3 to 6 tell which check
    // failed: a new event, a changed snapshot, a flag left set, or a second follow-up call.
    for (const auto& event : app->events()) std::fprintf(stderr, "%s %s\n", event.name.c_str(), event.payload.c_str());
    std::fflush(stderr);
    if (app->events().size() != 1) return 3;
    if (to_json_text(get_device_dashboard(state)) != to_json_text(found)) return 4;
    if (state.refreshing->load()) return 5;
    if (*followed != 1) return 6;
    return 0;
  };
  // std::_Exit ends the child with the lambda's code without running destructors or exit handlers.
  // Only code 0 passes.
  EXPECT_EXIT(std::_Exit(refresh_before_and_at_the_end()), ::testing::ExitedWithCode(0), "");
}

TEST(DeviceWatchCounter, RefreshOnEveryChangeAndEveryTenthUnchangedPoll) {
  // Starting from "A|B", nine unchanged polls return false and the tenth returns true. Polls 11
  // and 12 are quiet, and the change at 13 refreshes at once. Each error text at 14 and 15 differs
  // from the poll before it, so both refresh, while 16 repeats 15.
  DeviceWatchCounter counter("A|B");
  std::vector<int> refreshed_at;
  const std::vector<std::string> polls = {"A|B", "A|B", "A|B", "A|B", "A|B", "A|B", "A|B", "A|B", "A|B",
                                          "A|B",  // 10th unchanged
                                          "A|B", "A|B", "A|B|C",  // change after two unchanged
                                          "error:x", "error:y", "error:y"};
  for (size_t i = 0; i < polls.size(); ++i) {
    if (counter.poll(polls[i])) refreshed_at.push_back(static_cast<int>(i) + 1);
  }
  EXPECT_EQ(refreshed_at, (std::vector<int>{10, 13, 14, 15}));

  DeviceWatchCounter error_only("error:" + std::string(kAdbNotFound));
  int refreshes = 0;
  for (int i = 0; i < 30; ++i) refreshes += error_only.poll("error:" + std::string(kAdbNotFound)) ? 1 : 0;
  // A signature that never changes, error or not, still refreshes on polls 10, 20 and 30: three in
  // all.
  EXPECT_EQ(refreshes, 3);
}

// Lets the watcher's pauses end one at a time.
class StepClock {
 public:
  // Each call counts one pause begun, wakes step, and blocks until step or release_all has
  // released at least that many pauses.
  void sleep() {
    std::unique_lock lock(mutex_);
    ++entered_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return released_ >= entered_; });
  }
  // Ends the current pause and waits until the poll after it is done.
  void step() {
    std::unique_lock lock(mutex_);
    // The target is one more pause than now. It is reached only after the watcher leaves this
    // pause, polls, and enters its next pause.
    const int target = entered_ + 1;
    ++released_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return entered_ >= target; });
  }
  void wait_for_first_pause() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return entered_ >= 1; });
  }
  void release_all() {
    std::lock_guard lock(mutex_);
    // No run reaches this count, so the current pause and every later one return at once, and the
    // watcher can see the stop flag.
    released_ = 1 << 30;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int entered_ = 0;
  int released_ = 0;
};

TEST(DeviceWatcher, PollsWithTheInjectedClockAndRefreshesOnChanges) {
  FakeAdb adb({"pixel"});
  const DashboardState state = make_dashboard_state();
  const RefreshFollowUp follow_up;  // nothing follows
  auto app = std::make_shared<RecordingAppHandle>();
  auto clock = std::make_shared<StepClock>();
  auto stop = std::make_shared<std::atomic<bool>>(false);
  std::vector<std::chrono::milliseconds> pauses;

  DeviceWatcherOptions options;
  options.interval = 5ms;
  // Records each requested pause and hands control to the StepClock, so polls happen only when the
  // test steps.
  options.sleep = [clock, &pauses](std::chrono::milliseconds pause) {
    pauses.push_back(pause);
    clock->sleep();
  };
  options.stop = stop;
  start_device_watcher(app, state, follow_up, options);
  // The watcher takes its first device signature before this first pause; each step after it
  // yields exactly one poll.
  clock->wait_for_first_pause();
  const auto refreshed = [&](size_t count) {
    return app->wait_for(kDashboardUpdatedEvent, count, 20s) && wait_until([&] { return !state.refreshing->load(); });
  };

  for (int i = 0; i < 9; ++i) clock->step();
  EXPECT_TRUE(app->events().empty());  // the first signature and nine unchanged polls start nothing
  clock->step();
  // The tenth unchanged poll starts a refresh. refreshed also waits for the flag to clear, because
  // the refresh runs on its own thread after step returns.
  ASSERT_TRUE(refreshed(1));

  adb.devices().set_state(0, "unauthorized");
  clock->step();
  ASSERT_TRUE(refreshed(2));
  // A state change alters the signature, so the very next poll refreshes, and the status names the
  // device's state.
  EXPECT_EQ(get_device_dashboard(state).bridge_status, "设备 " + adb.serial(0) + " 当前状态：unauthorized");

  adb.devices().set_state(0, "gone");
  clock->step();
  ASSERT_TRUE(refreshed(3));
  // With the device gone, the snapshot falls back to the placeholder serial.
  EXPECT_EQ(get_device_dashboard(state).selected_device.serial, "--");

  clock->step();
  // One more unchanged poll, the first since the last refresh, starts nothing.
  EXPECT_EQ(app->events_named(kDashboardUpdatedEvent).size(), 3u);
  stop->store(true);
  clock->release_all();
  // The watcher passed the configured interval to sleep unchanged.
  EXPECT_EQ(pauses.front(), 5ms);
}

}  // namespace
}  // namespace quorvel
