// The three shared state records, created once at start-up. Commands that
// need a record get the registered one from here; copies share the fields.
#pragma once

#include "app_manager/app_list_cache.h"
#include "device_bridge/dashboard_state.h"
#include "mirroring/scrcpy_state.h"

namespace quorvel {

struct StateRegistry {
  DashboardState dashboard;
  ScrcpyState scrcpy;
  AppListCacheState app_lists;
  // Handed to every dashboard refresh: the app-list prefetch for the devices
  // the refresh found ready.
  RefreshFollowUp after_dashboard_refresh;
};

// Fresh records with their initial values (the dashboard holds the
// "设备状态初始化中..." placeholder snapshot), the refresh's follow-up wired
// to the app-list cache.
StateRegistry make_state_registry();

}  // namespace quorvel
