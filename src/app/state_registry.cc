/*
 * Creates the three state records and wires each dashboard refresh to prefetch app lists into the
 * same cache.
 */
#include "app/state_registry.h"

namespace quorvel {

StateRegistry make_state_registry() {
  StateRegistry states;
  states.dashboard = make_dashboard_state();
  states.scrcpy = make_scrcpy_state();
  states.app_lists = make_app_list_cache_state();
  // The captured copy shares its fields with states.app_lists.
  states.after_dashboard_refresh = [cache = states.app_lists](AppHandlePtr app, DashboardSnapshot snapshot) {
    prefetch_app_lists(std::move(app), cache, std::move(snapshot));
  };
  return states;
}

}  // namespace quorvel
