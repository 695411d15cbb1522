/*
 * Holds the per-device app-list state shared by commands and background loads: the cached user and
 * system lists, labels keyed by serial and package, load progress, and the serials being loaded.
 * Each part sits behind its own PoisonLock in a shared_ptr, so copies of AppListCacheState share
 * the same data. Every accessor takes one lock at a time. A poisoned lock is read as empty, or the
 * call does nothing, with begin_command_app_list_load as the exception, since it still returns
 * true. Loads report through set_app_list_progress and emit_app_list_snapshot, which send JSON
 * events through the app handle. The sort helpers put user apps first and order rows by
 * lower-cased label.
 */
#include "app_manager/app_list_cache.h"

#include <algorithm>
#include <numeric>

#include "device_bridge/adb.h"
#include "platform/lower_case.h"

namespace quorvel {

AppListCacheState make_app_list_cache_state() {
  // All four parts are allocated here; copies of the returned state point at the same locks and
  // maps.
  AppListCacheState state;
  state.app_lists = std::make_shared<PoisonLock<std::map<std::string, CachedAppLists>>>();
  state.loading_serials = std::make_shared<PoisonLock<AppListLoads>>();
  state.progress_by_serial = std::make_shared<PoisonLock<std::map<std::string, AppListProgress>>>();
  state.app_labels = std::make_shared<PoisonLock<std::map<std::string, std::string>>>();
  return state;
}

// ordered_json keeps the keys in the order written here.
nlohmann::ordered_json to_json(const AppInfo& app) {
  return {{"packageName", app.package_name}, {"name", app.name}, {"version", app.version}, {"appType", app.app_type}};
}

nlohmann::ordered_json to_json(const std::vector<AppInfo>& apps) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const AppInfo& app : apps) list.push_back(to_json(app));
  return list;
}

nlohmann::ordered_json to_json(const AppListProgress& progress) {
  return {{"serial", progress.serial},          {"loading", progress.loading},
          {"userTotal", progress.user_total},   {"userDone", progress.user_done},
          {"systemTotal", progress.system_total}, {"systemDone", progress.system_done}};
}

nlohmann::ordered_json to_json(const AppListCacheStatus& status) {
  return {{"hasUserCache", status.has_user_cache},
          {"hasSystemCache", status.has_system_cache},
          {"userCount", status.user_count},
          {"systemCount", status.system_count}};
}

bool is_app_list_loading(const AppListCacheState& state, const std::string& serial) {
  auto guard = state.loading_serials->lock();
  // With a poisoned lock, the serial is reported as not loading.
  if (guard.poisoned()) return false;
  return guard->background.count(serial) > 0;
}

// A background load claims a serial only when no command load is counting on it and no other
// background load holds it. The insert's result gives true only to the first of two callers for
// the same serial.
bool mark_app_list_loading(const AppListCacheState& state, const std::string& serial) {
  auto guard = state.loading_serials->lock();
  if (guard.poisoned()) return false;
  if (guard->commands.count(serial) > 0) return false;
  return guard->background.insert(serial).second;
}

void clear_app_list_loading(const AppListCacheState& state, const std::string& serial) {
  auto guard = state.loading_serials->lock();
  if (guard.poisoned()) return;
  guard->background.erase(serial);
}

bool begin_command_app_list_load(const AppListCacheState& state, const std::string& serial, bool unless_marked) {
  auto guard = state.loading_serials->lock();
  // With a poisoned lock, a command load still goes ahead, while mark_app_list_loading refuses.
  if (guard.poisoned()) return true;
  // When unless_marked is set, a command backs off if a background load already holds the serial;
  // otherwise its count goes up.
  if (unless_marked && guard->background.count(serial) > 0) return false;
  // Command loads are counted per serial, so overlapping loads each need their own end call.
  // operator[] starts a new count at 0.
  ++guard->commands[serial];
  return true;
}

void end_command_app_list_load(const AppListCacheState& state, const std::string& serial) {
  auto guard = state.loading_serials->lock();
  if (guard.poisoned()) return;
  auto it = guard->commands.find(serial);
  // An end call without a matching begin is ignored. The entry is erased when its count reaches
  // zero, so count() > 0 always means a command load is active.
  if (it == guard->commands.end()) return;
  if (--it->second == 0) guard->commands.erase(it);
}

AppListProgress app_list_progress_of(const AppListCacheState& state, const std::string& serial) {
  auto guard = state.progress_by_serial->lock();
  if (!guard.poisoned()) {
    auto it = guard->find(serial);
    if (it != guard->end()) return it->second;
  }
  // An unknown serial or a poisoned lock gives a default progress that carries only the serial.
  AppListProgress progress;
  progress.serial = serial;
  return progress;
}

CachedAppLists get_cached_app_lists(const AppListCacheState& state, const std::string& serial) {
  auto guard = state.app_lists->lock();
  if (guard.poisoned()) return {};
  auto it = guard->find(serial);
  return it == guard->end() ? CachedAppLists{} : it->second;
}

void put_cached_app_lists(const AppListCacheState& state, const std::string& serial,
                          std::optional<std::vector<AppInfo>> user, std::optional<std::vector<AppInfo>> system) {
  auto guard = state.app_lists->lock();
  if (guard.poisoned()) return;
  // operator[] creates the entry if it is missing. A nullopt argument leaves that list as it was
  // cached, so one list can be replaced without dropping the other.
  CachedAppLists& entry = (*guard)[serial];
  if (user) entry.user = std::move(user);
  if (system) entry.system = std::move(system);
}

void remove_cached_app_lists(const AppListCacheState& state, const std::string& serial) {
  auto guard = state.app_lists->lock();
  if (guard.poisoned()) return;
  guard->erase(serial);
}

namespace {

// For example, serial "abc" and package "com.x" give the key "abc::com.x".
std::string label_key(const std::string& serial, const std::string& package) { return serial + "::" + package; }

}  // namespace

std::optional<std::string> cached_app_label(const AppListCacheState& state, const std::string& serial,
                                            const std::string& package) {
  auto guard = state.app_labels->lock();
  if (guard.poisoned()) return std::nullopt;
  auto it = guard->find(label_key(serial, package));
  if (it == guard->end()) return std::nullopt;
  return it->second;
}

void store_app_label(const AppListCacheState& state, const std::string& serial, const std::string& package,
                     const std::string& label) {
  auto guard = state.app_labels->lock();
  if (guard.poisoned()) return;
  (*guard)[label_key(serial, package)] = label;
}

void set_app_list_progress(const AppListCacheState& state, AppHandle* app, const AppListProgress& progress) {
  {
    // Progress is kept only while loading. A report with loading false erases the entry, so
    // app_list_progress_of falls back to the default. The event below is emitted even when the
    // lock is poisoned.
    auto guard = state.progress_by_serial->lock();
    if (!guard.poisoned()) {
      if (progress.loading) {
        (*guard)[progress.serial] = progress;
      } else {
        guard->erase(progress.serial);
      }
    }
  }
  if (app != nullptr) app->emit(kAppListProgressEvent, to_json(progress).dump());
}

namespace {

// Sorts stably by (type rank, lower-cased label), lower-casing each label once.
void sort_rows(std::vector<AppInfo>& rows, bool by_type) {
  // Each label is lower-cased once per row, not once per comparison.
  std::vector<std::string> keys;
  keys.reserve(rows.size());
  for (const AppInfo& row : rows) keys.push_back(unicode_lower(row.name));
  std::vector<size_t> order(rows.size());
  std::iota(order.begin(), order.end(), 0);
  // The sort works on indices so that the rows and their keys stay paired. The rows are then moved
  // into their new order.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    if (by_type && rows[a].app_type != rows[b].app_type) {
      // When the types differ, "user" comes first. Two different types that are both not "user"
      // compare as equal and keep their order.
      return rows[a].app_type == "user";
    }
    return keys[a] < keys[b];
  });
  std::vector<AppInfo> sorted;
  sorted.reserve(rows.size());
  for (size_t i : order) sorted.push_back(std::move(rows[i]));
  rows = std::move(sorted);
}

}  // namespace

void emit_app_list_snapshot(AppHandle* app, const std::string& serial, bool loading, std::vector<AppInfo> rows) {
  if (app == nullptr) return;
  // Type ranking is on, so user rows come before system rows in the snapshot.
  sort_rows(rows, true);
  nlohmann::ordered_json payload = {{"serial", serial}, {"loading", loading}, {"apps", to_json(rows)}};
  app->emit(kAppListSnapshotEvent, payload.dump());
}

// std::string compares as unsigned bytes, the shorter first on a common prefix.
bool compare_labels(const std::string& a, const std::string& b) { return unicode_lower(a) < unicode_lower(b); }

bool compare_app_rows(const AppInfo& a, const AppInfo& b) {
  // Gives the same order as sort_rows with type ranking, but lower-cases both labels on every
  // call.
  if (a.app_type == b.app_type) return compare_labels(a.name, b.name);
  return a.app_type == "user";
}

SplitAppLists split_apps_by_type(std::vector<AppInfo> rows) {
  // Any row whose type is not "system" goes into the user list. Each list is then sorted by label
  // alone.
  SplitAppLists lists;
  for (AppInfo& row : rows) {
    (row.app_type == "system" ? lists.system : lists.user).push_back(std::move(row));
  }
  sort_rows(lists.user, false);
  sort_rows(lists.system, false);
  return lists;
}

std::vector<AppInfo> merge_app_lists(const CachedAppLists& lists, bool want_user, bool want_system) {
  std::vector<AppInfo> merged;
  // User rows come first, then system rows, each in cached order; a list that was never cached
  // adds nothing.
  if (want_user && lists.user) merged.insert(merged.end(), lists.user->begin(), lists.user->end());
  if (want_system && lists.system) merged.insert(merged.end(), lists.system->begin(), lists.system->end());
  return merged;
}

Result<AppListProgress> get_app_list_progress(const std::string& serial, const AppListCacheState& state) {
  // The normalized serial is the cache key. A serial that fails normalization returns that error.
  Result<std::string> trimmed = normalize_serial(serial);
  if (!trimmed) return make_error(trimmed.error());
  return app_list_progress_of(state, *trimmed);
}

Result<AppListCacheStatus> get_app_list_cache_status(const std::string& serial, const AppListCacheState& state) {
  Result<std::string> trimmed = normalize_serial(serial);
  if (!trimmed) return make_error(trimmed.error());
  CachedAppLists lists = get_cached_app_lists(state, *trimmed);
  AppListCacheStatus status;
  // A cached empty list gives true with a count of 0, while a list never cached gives false with a
  // count of 0.
  status.has_user_cache = lists.user.has_value();
  status.has_system_cache = lists.system.has_value();
  status.user_count = lists.user ? lists.user->size() : 0;
  status.system_count = lists.system ? lists.system->size() : 0;
  return status;
}

}  // namespace quorvel
