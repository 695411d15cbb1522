// The app manager's shared state: per-device cached app lists, the devices
// whose background loader runs, and each loader's progress. Each field is
// shared by reference counting and guarded by its own lock.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/app_handle.h"
#include "device_bridge/dashboard_snapshot.h"
#include "platform/poison_lock.h"

namespace quorvel {

struct AppInfo {
  std::string package_name;
  std::string name;
  std::string version;
  std::string app_type;  // "user" or "system"
};

struct AppListProgress {
  std::string serial;
  bool loading = false;
  std::uint64_t user_total = 0;
  std::uint64_t user_done = 0;
  std::uint64_t system_total = 0;
  std::uint64_t system_done = 0;
};

// Storing one list keeps the other.
struct CachedAppLists {
  std::optional<std::vector<AppInfo>> user;
  std::optional<std::vector<AppInfo>> system;
};

struct AppListCacheState {
  std::shared_ptr<PoisonLock<std::map<std::string, CachedAppLists>>> app_lists;
  std::shared_ptr<PoisonLock<std::set<std::string>>> loading_serials;
  std::shared_ptr<PoisonLock<std::map<std::string, AppListProgress>>> progress_by_serial;
};

AppListCacheState make_app_list_cache_state();

// Starts background loaders for ready devices of the snapshot that lack a
// cached list; returns at once.
void prefetch_app_lists(AppHandlePtr app, const AppListCacheState& state, DashboardSnapshot snapshot);

}  // namespace quorvel
