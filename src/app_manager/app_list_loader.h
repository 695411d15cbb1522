// Loading a device's app lists: the load itself (listing, package dump,
// label cache, label workers, with progress and partial-list events), the
// list_device_apps command with its cache and waiting rules, the background
// loader of a forced refresh, and the prefetch after each dashboard refresh.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app_manager/app_list_cache.h"
#include "app_manager/label_workers.h"
#include "device_bridge/dashboard_snapshot.h"
#include "platform/result.h"

namespace quorvel {

// What a load reaches outside the process; tests substitute their own.
struct AppListEnv {
  std::function<Result<std::string>(const std::string& serial, const std::vector<std::string>& args)> run_adb;
  LabelSource labels;
  std::chrono::milliseconds poll_interval{120};
  std::chrono::milliseconds wait_limit{90000};
  // The processor count the worker count is taken from; none: the system's.
  std::optional<std::size_t> processors;
  // The least time between two partial lists while the labels load.
  std::chrono::milliseconds snapshot_gap{250};
};
// The real device runner, labels read with this aapt, and the intervals
// above.
AppListEnv device_app_list_env(AaptTool& aapt);
// The program's own: device_app_list_env with the aapt the program keeps.
const AppListEnv& default_app_list_env();

// Reads the requested listings of the device and returns their rows, labels
// applied. Fails with the incomplete answer when labels stayed unread and
// the device no longer answers. Throws only when a label worker ended
// abnormally.
Result<std::vector<AppInfo>> load_device_apps(const AppListCacheState& state, AppHandle* app, const std::string& serial,
                                              bool load_user, bool load_system, const AppListEnv& env);

// The cache-or-load routine behind list_device_apps and the prefetch.
Result<std::vector<AppInfo>> get_device_apps(const AppListCacheState& state, AppHandle* app, const std::string& serial,
                                             bool want_user, bool want_system, bool forced, bool wait,
                                             const AppListEnv& env);

// The command body: the cached lists, else a load (after waiting for a
// running background load); a forced refresh with every wanted list cached
// answers the cached lists and reloads them on a background thread.
Result<std::vector<AppInfo>> list_device_apps(const std::string& serial, std::optional<bool> include_user,
                                              std::optional<bool> include_system, std::optional<bool> force_refresh,
                                              const AppListCacheState& state, AppHandlePtr app,
                                              const AppListEnv& env = default_app_list_env());

// Starts a background reload of both lists unless a load of the serial
// runs, whoever started it.
void spawn_app_list_loader(AppHandlePtr app, const AppListCacheState& state, const std::string& serial,
                           const AppListEnv& env);

// The serials of the devices in state "device" that are no placeholder.
std::vector<std::string> ready_device_serials(std::vector<ConnectedDevice> devices);

void prefetch_app_lists_with(AppHandlePtr app, const AppListCacheState& state, DashboardSnapshot snapshot,
                             const AppListEnv& env);

}  // namespace quorvel
