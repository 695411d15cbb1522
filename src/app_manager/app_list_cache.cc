#include "app_manager/app_list_cache.h"

namespace quorvel {

AppListCacheState make_app_list_cache_state() {
  AppListCacheState state;
  state.app_lists = std::make_shared<PoisonLock<std::map<std::string, CachedAppLists>>>();
  state.loading_serials = std::make_shared<PoisonLock<std::set<std::string>>>();
  state.progress_by_serial = std::make_shared<PoisonLock<std::map<std::string, AppListProgress>>>();
  return state;
}

void prefetch_app_lists(AppHandlePtr /*app*/, const AppListCacheState& /*state*/, DashboardSnapshot /*snapshot*/) {
  // The app-list loaders are not built yet; nothing to start.
}

}  // namespace quorvel
