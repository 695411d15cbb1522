#include "app/state_registry.h"

namespace quorvel {

StateRegistry make_state_registry() {
  StateRegistry states;
  states.dashboard = make_dashboard_state();
  states.scrcpy = make_scrcpy_state();
  states.app_lists = make_app_list_cache_state();
  return states;
}

}  // namespace quorvel
