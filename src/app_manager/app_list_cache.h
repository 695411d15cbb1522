// The app manager's shared state: per-device cached app lists, the devices
// whose background loader runs, each running load's progress, and the labels
// that label workers resolved. Each field
// is shared by reference counting and guarded by its own lock; a lock left
// poisoned by a failed holder reads as empty and skips writes, never fails.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/app_handle.h"
#include "device_bridge/dashboard_snapshot.h"
#include "platform/poison_lock.h"
#include "platform/result.h"

namespace quorvel {

inline constexpr const char* kAppListProgressEvent = "app-list-progress-updated";
inline constexpr const char* kAppListSnapshotEvent = "app-list-snapshot-updated";

struct AppInfo {
  std::string package_name;
  std::string name;
  std::string version;
  std::string app_type;  // "user" or "system"
  bool operator==(const AppInfo&) const = default;
};

struct AppListProgress {
  std::string serial;
  bool loading = false;
  std::uint64_t user_total = 0;
  std::uint64_t user_done = 0;
  std::uint64_t system_total = 0;
  std::uint64_t system_done = 0;
  bool operator==(const AppListProgress&) const = default;
};

struct AppListCacheStatus {
  bool has_user_cache = false;
  bool has_system_cache = false;
  std::uint64_t user_count = 0;
  std::uint64_t system_count = 0;
};

// An absent list is not loaded; a present empty list was loaded and is empty.
// Storing one list keeps the other.
struct CachedAppLists {
  std::optional<std::vector<AppInfo>> user;
  std::optional<std::vector<AppInfo>> system;
};

// The loads that run, per serial, under one lock so that starting one and
// looking for another is a single step.
struct AppListLoads {
  // A background loader or prefetch thread runs: its mark.
  std::set<std::string> background;
  // Loads of list_device_apps' own that run (several calls may load at once).
  std::map<std::string, std::size_t> commands;
};

struct AppListCacheState {
  std::shared_ptr<PoisonLock<std::map<std::string, CachedAppLists>>> app_lists;
  std::shared_ptr<PoisonLock<AppListLoads>> loading_serials;
  std::shared_ptr<PoisonLock<std::map<std::string, AppListProgress>>> progress_by_serial;
  // Per "{serial}::{package}"; kept when a forced refresh drops the lists, so
  // that a reload does not read those APKs again.
  std::shared_ptr<PoisonLock<std::map<std::string, std::string>>> app_labels;
};

AppListCacheState make_app_list_cache_state();

nlohmann::ordered_json to_json(const AppInfo& app);
nlohmann::ordered_json to_json(const std::vector<AppInfo>& apps);
nlohmann::ordered_json to_json(const AppListProgress& progress);
nlohmann::ordered_json to_json(const AppListCacheStatus& status);

// Accessors; each holds its one lock only for the operation.
// True while a background loader or prefetch thread runs for the serial.
bool is_app_list_loading(const AppListCacheState& state, const std::string& serial);
// True only for the caller that inserted the serial: it may start a loader.
// False while any load of the serial runs, list_device_apps' own included:
// one device is loaded once at a time.
bool mark_app_list_loading(const AppListCacheState& state, const std::string& serial);
void clear_app_list_loading(const AppListCacheState& state, const std::string& serial);
// Counts a load of list_device_apps for the serial, so that no background
// load starts beside it; false (nothing counted) when `unless_marked` and a
// background load runs. A poisoned lock counts nothing and answers true.
bool begin_command_app_list_load(const AppListCacheState& state, const std::string& serial, bool unless_marked);
void end_command_app_list_load(const AppListCacheState& state, const std::string& serial);
// The stored progress, else {serial, false, 0, 0, 0, 0}.
AppListProgress app_list_progress_of(const AppListCacheState& state, const std::string& serial);
CachedAppLists get_cached_app_lists(const AppListCacheState& state, const std::string& serial);
// Creates the entry when missing, then replaces each list that is given.
void put_cached_app_lists(const AppListCacheState& state, const std::string& serial,
                          std::optional<std::vector<AppInfo>> user, std::optional<std::vector<AppInfo>> system);
// Removes the serial's whole entry (a forced refresh).
void remove_cached_app_lists(const AppListCacheState& state, const std::string& serial);
// A label that label workers resolved for the package on that device.
std::optional<std::string> cached_app_label(const AppListCacheState& state, const std::string& serial,
                                            const std::string& package);
void store_app_label(const AppListCacheState& state, const std::string& serial, const std::string& package,
                     const std::string& label);
// Stores (loading) or removes (not loading) the progress, then emits it.
void set_app_list_progress(const AppListCacheState& state, AppHandle* app, const AppListProgress& progress);
// Sorts the rows by compare_app_rows and emits them as the serial's snapshot.
void emit_app_list_snapshot(AppHandle* app, const std::string& serial, bool loading, std::vector<AppInfo> rows);

// Label order: full Unicode lower-case, then UTF-8 bytes, shorter first.
bool compare_labels(const std::string& a, const std::string& b);
// Row order: "user" rows first, then by label within one type.
bool compare_app_rows(const AppInfo& a, const AppInfo& b);
struct SplitAppLists {
  std::vector<AppInfo> user;
  std::vector<AppInfo> system;
};
// Rows of type exactly "system" go to the system list, all others to the
// user list; each sorted stably by label.
SplitAppLists split_apps_by_type(std::vector<AppInfo> rows);
// The wanted cached lists, user rows first.
std::vector<AppInfo> merge_app_lists(const CachedAppLists& lists, bool want_user, bool want_system);

// Commands.
Result<AppListProgress> get_app_list_progress(const std::string& serial, const AppListCacheState& state);
Result<AppListCacheStatus> get_app_list_cache_status(const std::string& serial, const AppListCacheState& state);

// Starts background loaders for ready devices of the snapshot that lack a
// cached list and have no load running; returns at once.
void prefetch_app_lists(AppHandlePtr app, const AppListCacheState& state, DashboardSnapshot snapshot);

}  // namespace quorvel
