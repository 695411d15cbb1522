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
};

// Fresh records with their initial values (the dashboard holds the
// "设备状态初始化中..." placeholder snapshot).
StateRegistry make_state_registry();

}  // namespace quorvel
