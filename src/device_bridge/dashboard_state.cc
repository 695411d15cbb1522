/*
 * Keeps the dashboard's shared state and runs refreshes on detached threads, one at a time. Every
 * member of DashboardState is a shared_ptr, so copies captured by threads share the same snapshot,
 * flag, selection and generation. A request goes through start_dashboard_refresh, whose
 * compare-and-swap on the refreshing flag lets only one thread run; that thread reads the
 * selection, collects, lets the selection follow the shown device, stores and emits the snapshot,
 * calls the follow-up, clears the flag, and starts one more refresh if the selection changed
 * meanwhile. The watcher thread polls the device list signature and requests refreshes through the
 * same entry point.
 */
#include "device_bridge/dashboard_state.h"

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <utility>

#include "device_bridge/dashboard_collection.h"
#include "device_bridge/device_list.h"
#include "platform/detached_thread.h"
#include "platform/program_end.h"
#include "platform/text.h"

namespace quorvel {

namespace {

// The serial and the generation read under one lock, so the refresh can later tell whether the
// selection it worked from is still current.
struct SelectionReading {
  std::optional<std::string> serial;
  std::uint64_t generation = 0;
};

// select_active_device bumps the generation while holding this lock, so the serial and generation
// read here always belong together. When the lock is poisoned the serial stays none and the first
// device is chosen, while the generation is still read.
SelectionReading read_selection(const DashboardState& state) {
  auto guard = state.selected_serial->lock();
  SelectionReading reading;
  reading.generation = state.selection_generation->load();
  if (!guard.poisoned()) reading.serial = *guard;
  return reading;
}

// After a collection the selection follows the shown device, unless the
// user chose another one since the refresh read it.
void follow_shown_device(const DashboardState& state, const DashboardSnapshot& snapshot,
                         std::uint64_t generation_read) {
  // Example: the placeholder snapshot's serial "--" and an empty serial both clear the selection,
  // so the next refresh chooses by readiness again.
  std::string shown = trim(snapshot.selected_device.serial);
  std::optional<std::string> selection;
  if (!shown.empty() && shown != kMissingValue) selection = std::move(shown);
  auto guard = state.selected_serial->lock();
  // The generation is compared under the selection lock, the same lock select_active_device bumps
  // it under, so a selection made after read_selection is never overwritten.
  if (guard.poisoned() || state.selection_generation->load() != generation_read) return;
  *guard = std::move(selection);
}

}  // namespace

// Each member is allocated here; a DashboardState copied into a thread shares these objects rather
// than duplicating them.
DashboardState make_dashboard_state() {
  DashboardState state;
  state.snapshot = std::make_shared<PoisonLock<DashboardSnapshot>>(initial_snapshot());
  state.refreshing = std::make_shared<std::atomic<bool>>(false);
  state.selected_serial = std::make_shared<PoisonLock<std::optional<std::string>>>();
  state.selection_generation = std::make_shared<std::atomic<std::uint64_t>>(0);
  return state;
}

std::optional<std::string> get_selected_serial(const DashboardState& state) {
  auto guard = state.selected_serial->lock();
  if (guard.poisoned()) return std::nullopt;
  return *guard;
}

// The lock is held only while the snapshot is copied out.
DashboardSnapshot get_device_dashboard(const DashboardState& state) {
  auto guard = state.snapshot->lock();
  if (guard.poisoned()) return error_snapshot("状态读取失败");
  return *guard;
}

// The store and the generation bump happen in one locked block; on a poisoned lock neither
// happens, yet a refresh is still requested.
Result<void> select_active_device(AppHandlePtr app, const std::string& serial, const DashboardState& state,
                                  const RefreshFollowUp& follow_up) {
  std::string trimmed = trim(serial);
  if (trimmed.empty()) return make_error("设备序列号不能为空");
  {
    auto guard = state.selected_serial->lock();
    if (!guard.poisoned()) {
      *guard = std::move(trimmed);
      state.selection_generation->fetch_add(1);
    }
  }
  // This request is dropped if a refresh already runs; the generation bump made above makes that
  // running refresh start another when it ends.
  start_dashboard_refresh(std::move(app), state, follow_up);
  return {};
}

void request_dashboard_refresh(AppHandlePtr app, const DashboardState& state, const RefreshFollowUp& follow_up) {
  start_dashboard_refresh(std::move(app), state, follow_up);
}

// Only the caller that flips the flag from false to true starts a thread; with two requests at
// once, one thread runs and the other request returns at once.
void start_dashboard_refresh(AppHandlePtr app, const DashboardState& state, const RefreshFollowUp& follow_up) {
  bool expected = false;
  if (!state.refreshing->compare_exchange_strong(expected, true)) return;
  // state is captured by value, copying its shared_ptrs, so the thread keeps the shared objects
  // alive after the caller's DashboardState is gone.
  start_detached_thread([app = std::move(app), state, follow_up]() mutable {
    run_dashboard_refresh(std::move(app), state, follow_up);
  });
}

void run_dashboard_refresh(AppHandlePtr app, const DashboardState& state, const RefreshFollowUp& follow_up) {
  const SelectionReading selection = read_selection(state);

  Result<DashboardSnapshot> collected = collect_dashboard(selection.serial);
  // At the program's end adb's start is refused ("adb missing", readings
  // lost): no finding about the device, and nobody is left to show it to.
  if (program_is_ending()) {
    state.refreshing->store(false);
    return;
  }
  // A failed collection still produces a snapshot to store and emit, carrying adb's error text.
  DashboardSnapshot snapshot = collected.ok() ? std::move(collected).value() : error_snapshot(collected.error());

  // The selection is updated before the new snapshot is stored and emitted.
  follow_shown_device(state, snapshot, selection.generation);
  {
    auto guard = state.snapshot->lock();  // a poisoned lock is written all the same
    *guard = snapshot;
  }
  if (app) app->emit(kDashboardUpdatedEvent, to_json_text(snapshot));
  // The follow-up gets the stored copy read back through get_device_dashboard, which is the error
  // snapshot when the lock is poisoned.
  if (follow_up) follow_up(app, get_device_dashboard(state));

  // The flag is cleared before the generation check so that the start_dashboard_refresh below can
  // win the compare-and-swap; cleared afterwards, that request would be dropped.
  state.refreshing->store(false);
  // A selection made while this refresh ran had its own request dropped;
  // this refresh showed the old choice, so one more follows.
  if (state.selection_generation->load() != selection.generation) start_dashboard_refresh(app, state, follow_up);
}

// Trace: after a change unchanged_ is 0; the next nine unchanged polls raise it to 9 and answer
// false; the tenth finds 9, resets it and answers true. With the default 2000 ms interval that is
// about one refresh per twenty seconds plus the poll time.
bool DeviceWatchCounter::poll(const std::string& current) {
  if (current != signature_) {
    signature_ = current;
    unchanged_ = 0;
    return true;
  }
  if (unchanged_ < 9) {
    ++unchanged_;
    return false;
  }
  unchanged_ = 0;
  return true;
}

void start_device_watcher(AppHandlePtr app, const DashboardState& state, const RefreshFollowUp& follow_up) {
  start_device_watcher(std::move(app), state, follow_up, DeviceWatcherOptions{});
}

void start_device_watcher(AppHandlePtr app, const DashboardState& state, const RefreshFollowUp& follow_up,
                          DeviceWatcherOptions options) {
  // The options are moved into the thread, so the default sleep has to be set before they are
  // captured.
  if (!options.sleep) options.sleep = [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); };
  start_detached_thread([app = std::move(app), state, follow_up, options = std::move(options)] {
    // Without a stop flag this is always false and the loop runs until the process ends.
    const auto stopped = [&] { return options.stop && options.stop->load(); };
    // The first signature is taken when the watcher starts, so an unchanged list causes no refresh
    // before the tenth poll.
    DeviceWatchCounter counter(device_list_signature());
    while (!stopped()) {
      options.sleep(options.interval);
      // Checked again after the pause so that no adb poll runs once stop was set during the sleep.
      if (stopped()) break;
      if (counter.poll(device_list_signature())) start_dashboard_refresh(app, state, follow_up);
    }
  });
}

}  // namespace quorvel
