/*
 * Loads a device's installed apps over adb and keeps the shared app-list cache, progress and
 * snapshot events in step with each load. load_device_apps reads the package listings and the
 * package dump, applies labels from the dump or the label cache, hands the remaining rows to label
 * workers, and emits progress and partial lists as it goes. get_device_apps decides whether the
 * cache answers or a load runs, waiting first for any background load of the serial. A background
 * load, whether a forced-refresh loader or a prefetch, runs on a detached thread only after its
 * caller set the serial's mark, and that thread clears the mark when it ends.
 */
#include "app_manager/app_list_loader.h"

#include <set>
#include <thread>

#include "app_manager/aapt_badging.h"
#include "app_manager/package_listing.h"
#include "device_bridge/adb.h"
#include "device_bridge/device_answer.h"
#include "platform/text.h"

namespace quorvel {

namespace {

AppListProgress progress_record(const std::string& serial, bool loading, std::uint64_t user_total,
                                std::uint64_t user_done, std::uint64_t system_total, std::uint64_t system_done) {
  return AppListProgress{serial, loading, user_total, user_done, system_total, system_done};
}

// A row counts as done when its label is settled: the dump or the cache gave one.
struct DoneCounts {
  std::uint64_t user = 0;
  std::uint64_t system = 0;
  // Any type other than exactly "system" counts as user, as split_apps_by_type sorts rows.
  void add(const AppInfo& row) { ++(row.app_type == "system" ? system : user); }
};

// A row still carrying the fallback label derived from its package name has no real label yet.
bool is_labelled(const AppInfo& row) { return row.name != fallback_app_label(row.package_name); }

// Sends the last progress of a load that ended without its own: the last
// stored counts with loading false, which also removes the stored progress.
void end_progress(const AppListCacheState& state, AppHandle* app, const std::string& serial) {
  AppListProgress progress = app_list_progress_of(state, serial);
  progress.serial = serial;
  progress.loading = false;
  set_app_list_progress(state, app, progress);
}

bool device_still_answers(const std::string& serial, const AppListEnv& env) {
  // True only when the command ran and its output held the marker; a device that is gone or
  // offline gives neither.
  Result<std::string> answer = env.run_adb(serial, {"shell", "echo", kOkMarker});
  return answer && before_ok_marker(*answer).has_value();
}

bool wanted_lists_present(const CachedAppLists& lists, bool want_user, bool want_system) {
  return (!want_user || lists.user) && (!want_system || lists.system);
}

void app_list_loader(AppHandlePtr app, AppListCacheState state, std::string serial, AppListEnv env) {
  try {
    // Loads both lists whatever is cached, because a forced refresh reloads everything.
    Result<std::vector<AppInfo>> rows = load_device_apps(state, app.get(), serial, true, true, env);
    if (rows) {
      SplitAppLists lists = split_apps_by_type(std::move(*rows));
      const std::uint64_t users = lists.user.size();
      const std::uint64_t systems = lists.system.size();
      // The lists are stored before the mark is cleared below, so a waiter that sees the mark gone
      // already finds the new lists.
      put_cached_app_lists(state, serial, std::move(lists.user), std::move(lists.system));
      set_app_list_progress(state, app.get(), progress_record(serial, false, users, users, systems, systems));
    } else {
      // A load that failed stops without a final progress of its own, so the last stored counts
      // are sent as ended.
      end_progress(state, app.get(), serial);
    }
  } catch (...) {
    // A load that ended abnormally still ends for the page, and the mark goes.
    end_progress(state, app.get(), serial);
  }
  clear_app_list_loading(state, serial);
}

void app_list_prefetch(AppHandlePtr app, AppListCacheState state, std::string serial, AppListEnv env) {
  try {
    (void)get_device_apps(state, app.get(), serial, true, true, false, false, env);
  } catch (...) {
    // get_device_apps has already ended the progress; the mark must still go.
  }
  clear_app_list_loading(state, serial);
}

}  // namespace

AppListEnv device_app_list_env(AaptTool& aapt) {
  // snapshot_gap keeps its 250 ms default, and with no processor count the system's is used.
  return AppListEnv{run_adb_for_serial, device_label_source(aapt), std::chrono::milliseconds(120),
                    std::chrono::milliseconds(90000), std::nullopt};
}

// Never destroyed, the aapt neither: detached loaders copy the env and may
// outlive main().
const AppListEnv& default_app_list_env() {
  // A function-local static is initialised once, even when first calls race.
  static auto* aapt = new AaptTool();
  static const auto* env = new AppListEnv(device_app_list_env(*aapt));
  return *env;
}

Result<std::vector<AppInfo>> load_device_apps(const AppListCacheState& state, AppHandle* app, const std::string& serial,
                                              bool load_user, bool load_system, const AppListEnv& env) {
  // The zero progress and the empty snapshot clear the page's earlier rows before any adb call.
  set_app_list_progress(state, app, progress_record(serial, true, 0, 0, 0, 0));
  emit_app_list_snapshot(app, serial, true, {});

  std::vector<PackageEntry> entries;
  if (load_user) {
    Result<std::string> listing = env.run_adb(serial, {"shell", "pm", "list", "packages", "-f", "-3"});
    // A failed listing returns without ending the progress; each caller ends it.
    if (!listing) return make_error(listing.error());
    entries = parse_pm_list(*listing, "user");
  }
  if (load_system) {
    Result<std::string> listing = env.run_adb(serial, {"shell", "pm", "list", "packages", "-f", "-s"});
    if (!listing) return make_error(listing.error());
    for (PackageEntry& entry : parse_pm_list(*listing, "system")) entries.push_back(std::move(entry));
  }
  // No packages: the load ends here, and callers store the lists as loaded and empty.
  if (entries.empty()) {
    emit_app_list_snapshot(app, serial, false, {});
    set_app_list_progress(state, app, progress_record(serial, false, 0, 0, 0, 0));
    return std::vector<AppInfo>{};
  }

  // The totals count the deduplicated entries, so a package that appears in both listings is
  // counted once.
  entries = dedup_package_entries(std::move(entries));
  std::set<std::string> listed_names;
  for (const PackageEntry& entry : entries) listed_names.insert(entry.package_name);
  const std::map<std::string, std::string> apk_paths = build_apk_path_map(entries);
  std::uint64_t user_total = 0;
  std::uint64_t system_total = 0;
  for (const PackageEntry& entry : entries) {
    if (entry.app_type == "user") ++user_total;
    if (entry.app_type == "system") ++system_total;
  }

  PackageDump dump;
  // A failed dump is not an error: its rows get their labels from the cache or the workers
  // instead.
  if (Result<std::string> text = env.run_adb(serial, {"shell", "dumpsys", "package", "packages"})) {
    dump = parse_package_dump(*text, listed_names);
  }
  std::vector<AppInfo> rows = build_app_rows(entries, dump);

  // One cache look-up per row without a dump label, used by both passes.
  std::vector<std::optional<std::string>> cached_labels(rows.size());
  // First pass: a row counts as done when the dump gave it a label or the label cache holds an
  // entry for it. For example, 10 user rows with 6 dump labels and 2 cached entries give user_done
  // 8.
  DoneCounts first;
  for (size_t i = 0; i < rows.size(); ++i) {
    const AppInfo& row = rows[i];
    const bool labelled = is_labelled(row);
    if (!labelled) cached_labels[i] = cached_app_label(state, serial, row.package_name);
    if (labelled || cached_labels[i]) first.add(row);
  }
  set_app_list_progress(state, app, progress_record(serial, true, user_total, first.user, system_total, first.system));

  std::vector<AppInfo> labelled;
  std::vector<size_t> unlabelled;
  for (size_t i = 0; i < rows.size(); ++i) {
    AppInfo& row = rows[i];
    // Second pass: a cached label is used only when it is not blank and differs from the fallback
    // label once trimmed; any other row waits for a worker.
    if (!is_labelled(row)) {
      const std::optional<std::string>& cached = cached_labels[i];
      std::string label = cached ? trim(*cached) : std::string();
      if (label.empty() || label == fallback_app_label(row.package_name)) {
        unlabelled.push_back(i);
        continue;
      }
      row.name = std::move(label);
    }
    labelled.push_back(row);
  }
  DoneCounts second;
  for (const AppInfo& row : labelled) second.add(row);
  const AppListProgress counted =
      progress_record(serial, true, user_total, second.user, system_total, second.system);
  // This progress and the partial snapshot hold only the rows already labelled.
  set_app_list_progress(state, app, counted);
  emit_app_list_snapshot(app, serial, true, labelled);

  if (!unlabelled.empty()) {
    LabelWorkState work;
    for (size_t i : unlabelled) {
      const AppInfo& row = rows[i];
      auto path = apk_paths.find(row.package_name);
      // The row index goes with each job so that its result can be written back to the same row.
      work.job_queue.lock()->push_back(LabelJob{row.package_name, row.name, row.app_type,
                                                path == apk_paths.end() ? std::nullopt
                                                                        : std::optional<std::string>(path->second),
                                                i, row.version});
    }
    *work.rows.lock() = std::move(labelled);
    *work.progress.lock() = counted;
    work.serial = serial;
    work.app = app;
    work.cache_state = state;
    work.labels = env.labels;
    work.snapshot_gap = env.snapshot_gap;
    // The worker count depends on how many rows still lack a label and on the processor count.
    spawn_label_workers(work, label_worker_count(unlabelled.size(), env.processors.value_or(logical_processor_count())));

    std::size_t read = 0;
    {
      auto results = work.results.lock();
      // A poisoned results lock leaves read at 0, so every queued label counts as unread and the
      // device check below runs.
      if (!results.poisoned()) {
        read = results->size();
        for (const LabelResult& result : *results) {
          // Indexes beyond the rows are skipped. Each label read also goes into the label cache,
          // where it survives a forced refresh.
          if (result.row_index < rows.size()) rows[result.row_index].name = result.label;
          store_app_label(state, serial, result.package_name, result.label);
        }
      }
    }
    // A label read gives nothing both for an APK without a label and for a
    // device that went away meanwhile. Rows of a lost device would keep
    // their fallback labels in the cache until a forced refresh, so the
    // device is asked once more: a load it no longer answers fails and
    // stores no list (the labels it did read stay in the label cache).
    if (read < unlabelled.size() && !device_still_answers(serial, env)) return make_error(kDeviceAnswerIncomplete);
  }

  // The final snapshot holds every row; those the workers could not label keep their fallback
  // label.
  emit_app_list_snapshot(app, serial, false, rows);
  set_app_list_progress(state, app, progress_record(serial, false, user_total, user_total, system_total, system_total));
  return rows;
}

Result<std::vector<AppInfo>> get_device_apps(const AppListCacheState& state, AppHandle* app, const std::string& serial,
                                             bool want_user, bool want_system, bool forced, bool wait,
                                             const AppListEnv& env) {
  // Wanting neither list answers empty without touching the cache.
  if (!want_user && !want_system) return std::vector<AppInfo>{};
  // While a background load runs, the cache is kept: that load's new lists will answer the forced
  // request.
  if (forced && !is_app_list_loading(state, serial)) remove_cached_app_lists(state, serial);
  const auto start = std::chrono::steady_clock::now();
  // Measured from the first call, so the waits of every pass of the loop together stay within
  // wait_limit (90 s by default).
  const auto within_wait = [&] { return std::chrono::steady_clock::now() - start < env.wait_limit; };
  for (;;) {
    // The wait ends when the wanted lists appear, when the background load ends, or when the time
    // runs out.
    if (wait && is_app_list_loading(state, serial)) {
      while (within_wait()) {
        if (wanted_lists_present(get_cached_app_lists(state, serial), want_user, want_system)) break;
        if (!is_app_list_loading(state, serial)) break;
        std::this_thread::sleep_for(env.poll_interval);
      }
    }
    CachedAppLists cached = get_cached_app_lists(state, serial);
    // Only the missing lists are loaded; with the user list cached and both wanted, only the
    // system listing is read.
    const bool load_user = want_user && !cached.user;
    const bool load_system = want_system && !cached.system;
    if (!load_user && !load_system) break;
    // The prefetch (no wait) holds the serial's mark itself. The command's
    // load is counted, so that a dashboard refresh or a forced refresh
    // meanwhile starts no second load of the device; a background load that
    // started since the wait ended is waited for as any other.
    if (wait && !begin_command_app_list_load(state, serial, within_wait())) continue;
    struct Counted {
      const AppListCacheState& state;
      const std::string& serial;
      bool counted;
      ~Counted() {
        if (counted) end_command_app_list_load(state, serial);
      }
    } counted{state, serial, wait};
    Result<std::vector<AppInfo>> rows = [&]() -> Result<std::vector<AppInfo>> {
      try {
        return load_device_apps(state, app, serial, load_user, load_system, env);
      } catch (...) {
        // The progress ends before the exception leaves, so the page does not stay in its loading
        // state.
        end_progress(state, app, serial);
        throw;
      }
    }();
    if (!rows) {
      end_progress(state, app, serial);
      return make_error(rows.error());
    }
    SplitAppLists lists = split_apps_by_type(std::move(*rows));
    // An empty optional keeps the list already cached, so a list another load stored meanwhile
    // stays.
    put_cached_app_lists(state, serial, load_user ? std::optional(std::move(lists.user)) : std::nullopt,
                         load_system ? std::optional(std::move(lists.system)) : std::nullopt);
    break;
  }
  return merge_app_lists(get_cached_app_lists(state, serial), want_user, want_system);
}

Result<std::vector<AppInfo>> list_device_apps(const std::string& serial, std::optional<bool> include_user,
                                              std::optional<bool> include_system, std::optional<bool> force_refresh,
                                              const AppListCacheState& state, AppHandlePtr app,
                                              const AppListEnv& env) {
  Result<std::string> trimmed = normalize_serial(serial);
  if (!trimmed) return make_error(trimmed.error());
  const bool want_user = include_user.value_or(true);
  const bool want_system = include_system.value_or(true);
  const bool forced = force_refresh.value_or(false);
  // A forced refresh with everything cached answers at once and reloads in the background;
  // otherwise the forced flag drops the cache inside get_device_apps.
  if (forced && wanted_lists_present(get_cached_app_lists(state, *trimmed), want_user, want_system)) {
    spawn_app_list_loader(app, state, *trimmed, env);
    return merge_app_lists(get_cached_app_lists(state, *trimmed), want_user, want_system);
  }
  return get_device_apps(state, app.get(), *trimmed, want_user, want_system, forced, true, env);
}

void spawn_app_list_loader(AppHandlePtr app, const AppListCacheState& state, const std::string& serial,
                           const AppListEnv& env) {
  // The mark is taken before the thread starts, so of two racing callers only one starts a loader.
  if (!mark_app_list_loading(state, serial)) return;
  try {
    // std::thread copies its arguments, so the loader keeps the state, the serial and the env
    // after this returns.
    std::thread(app_list_loader, app, state, serial, env).detach();
  } catch (...) {
    // No thread: nothing will clear the mark unless we do.
    clear_app_list_loading(state, serial);
  }
}

std::vector<std::string> ready_device_serials(std::vector<ConnectedDevice> devices) {
  std::vector<std::string> serials;
  for (ConnectedDevice& device : devices) {
    if (device.state == "device" && !is_placeholder_serial(device.serial)) serials.push_back(std::move(device.serial));
  }
  return serials;
}

void prefetch_app_lists_with(AppHandlePtr app, const AppListCacheState& state, DashboardSnapshot snapshot,
                             const AppListEnv& env) {
  for (const std::string& serial : ready_device_serials(std::move(snapshot.connected_devices))) {
    CachedAppLists cached = get_cached_app_lists(state, serial);
    // Skipped only when both lists are cached; with one missing, the prefetch loads just that one.
    if (cached.user && cached.system) continue;
    if (!mark_app_list_loading(state, serial)) continue;
    try {
      // The prefetch thread clears the mark set just above when it ends.
      std::thread(app_list_prefetch, app, state, serial, env).detach();
    } catch (...) {
      clear_app_list_loading(state, serial);
    }
  }
}

void prefetch_app_lists(AppHandlePtr app, const AppListCacheState& state, DashboardSnapshot snapshot) {
  prefetch_app_lists_with(std::move(app), state, std::move(snapshot), default_app_list_env());
}

}  // namespace quorvel
