// The dashboard's shared state, the background refresh (one at a time), the
// device watcher, and the bodies of the dashboard commands.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/app_handle.h"
#include "device_bridge/dashboard_snapshot.h"
#include "platform/poison_lock.h"
#include "platform/result.h"

namespace quorvel {

inline constexpr const char* kDashboardUpdatedEvent = "dashboard-updated";

// What follows each refresh once its snapshot is stored and sent, with that
// snapshot (start-up wires the app-list prefetch here). Empty: nothing.
using RefreshFollowUp = std::function<void(AppHandlePtr, DashboardSnapshot)>;

struct DashboardState {
  std::shared_ptr<PoisonLock<DashboardSnapshot>> snapshot;
  std::shared_ptr<std::atomic<bool>> refreshing;
  std::shared_ptr<PoisonLock<std::optional<std::string>>> selected_serial;
  // Counts the user's selections. A refresh that sees it move while it runs
  // leaves the new selection alone and is followed by one more refresh, so
  // a device picked during a refresh is not lost.
  std::shared_ptr<std::atomic<std::uint64_t>> selection_generation;
};

// Holds the initial placeholder snapshot, not refreshing, nothing selected.
DashboardState make_dashboard_state();

// None when nothing is selected or the lock is poisoned.
std::optional<std::string> get_selected_serial(const DashboardState& state);

// A copy of the stored snapshot; the "状态读取失败" error snapshot when its
// lock is poisoned. Never runs adb.
DashboardSnapshot get_device_dashboard(const DashboardState& state);

// Stores the trimmed serial as the selection and asks for a refresh;
// "设备序列号不能为空" for a blank serial.
Result<void> select_active_device(AppHandlePtr app, const std::string& serial, const DashboardState& state,
                                  const RefreshFollowUp& follow_up);

// Asks for a refresh; answers at once.
void request_dashboard_refresh(AppHandlePtr app, const DashboardState& state, const RefreshFollowUp& follow_up);

// Starts a refresh thread unless one runs; a request while one runs is
// dropped (a selection made meanwhile still gets its refresh).
void start_dashboard_refresh(AppHandlePtr app, const DashboardState& state, const RefreshFollowUp& follow_up);

// The refresh thread's body: collect, store, emit, follow up, clear the flag.
// A refresh that ends after the program began to end only clears the flag:
// what it collected is no finding (its adb runs were refused).
void run_dashboard_refresh(AppHandlePtr app, const DashboardState& state, const RefreshFollowUp& follow_up);

// The watcher's decision per poll: a refresh on every change of the device
// list signature and on every tenth unchanged poll in a row.
class DeviceWatchCounter {
 public:
  explicit DeviceWatchCounter(std::string initial_signature) : signature_(std::move(initial_signature)) {}
  // True when this poll should start a refresh.
  bool poll(const std::string& current);

 private:
  std::string signature_;
  int unchanged_ = 0;
};

struct DeviceWatcherOptions {
  // The pause between the end of one poll and the start of the next.
  std::chrono::milliseconds interval{2000};
  // Sleeps for the interval; tests substitute their own clock.
  std::function<void(std::chrono::milliseconds)> sleep;
  // Set to end the watcher (tests); the program's watcher runs until exit.
  std::shared_ptr<std::atomic<bool>> stop;
};

// Starts the detached watcher thread: polls `adb devices -l` and starts a
// refresh as DeviceWatchCounter decides.
void start_device_watcher(AppHandlePtr app, const DashboardState& state, const RefreshFollowUp& follow_up);
void start_device_watcher(AppHandlePtr app, const DashboardState& state, const RefreshFollowUp& follow_up,
                          DeviceWatcherOptions options);

}  // namespace quorvel
