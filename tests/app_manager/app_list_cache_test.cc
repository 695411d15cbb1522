// The app-list records, their orders and JSON, the cache accessors and the
// two query commands.
#include "app_manager/app_list_cache.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "support/recording_app_handle.h"

namespace quorvel {
namespace {

using testing::RecordingAppHandle;

// The package name is "pkg." plus the label, the version is "1.0", and the type defaults to
// "user".
AppInfo row(const std::string& name, const std::string& type = "user") { return {"pkg." + name, name, "1.0", type}; }

// Reduces rows to their labels, so that order checks compare plain string lists.
std::vector<std::string> names(const std::vector<AppInfo>& rows) {
  std::vector<std::string> out;
  for (const AppInfo& r : rows) out.push_back(r.name);
  return out;
}

// Both labels are lower-cased in full Unicode, then compared byte by byte: "Zebra" becomes "zebra"
// and "Äpfel" becomes "äpfel", and 'z' (0x7A) is below ä's first byte (0xC3), so ASCII sorts
// first.
TEST(CompareLabels, LowerCasesFullyThenComparesBytes) {
  struct Case {
    const char* first;
    const char* second;
  } before[] = {
      {"apple", "Banana"},
      {"abc", "abcd"},
      {"Zebra", "\xC3\x84pfel"},                          // every non-ASCII letter after ASCII
      {"\xE7\x9B\xB8\xE6\x9C\xBA", "\xE8\xAE\xBE\xE7\xBD\xAE"},  // 相机 before 设置
      {"\xC4\xB0x", "i\xCC\x87y"},                         // U+0130 lower-cases to i + U+0307
      {"\xCE\xA3\xCE\xB1", "\xCF\x83\xCE\xB2"},            // initial capital sigma is σ: "σα" < "σβ"
  };
  // Checking both directions proves a strict order, not merely a "not greater".
  for (const Case& c : before) {
    EXPECT_TRUE(compare_labels(c.first, c.second)) << c.first << " < " << c.second;
    EXPECT_FALSE(compare_labels(c.second, c.first)) << c.second << " > " << c.first;
  }
  // Labels that differ only in case are equal both ways, so a stable sort keeps them in input
  // order.
  EXPECT_FALSE(compare_labels("Clock", "clock"));
  EXPECT_FALSE(compare_labels("clock", "Clock"));
  // A final capital sigma becomes ς (U+03C2), which sorts before σ (U+03C3).
  EXPECT_TRUE(compare_labels("\xCE\xB1\xCE\xA3", "\xCE\xB1\xCF\x83"));
}

TEST(AppRows, UserRowsFirstThenLabelsAndStable) {
  // The user rows Zzz, clock and Clock come first as clock, Clock, Zzz, the two equal clocks
  // keeping input order, then Aaa and b by label.
  std::vector<AppInfo> rows = {row("Aaa", "system"), row("Zzz"), row("clock"), row("Clock"), row("b", "System")};
  std::stable_sort(rows.begin(), rows.end(), compare_app_rows);
  // "System" is neither "user" nor equal to "system": equal to system rows,
  // after user rows.
  EXPECT_EQ(names(rows), (std::vector<std::string>{"clock", "Clock", "Zzz", "Aaa", "b"}));
}

TEST(AppRows, SplitByExactTypeAndMerge) {
  // Only the exact type "system" lands in the system list; "System" goes to the user list, unlike
  // in the row order above, and each list comes back sorted by label.
  SplitAppLists lists = split_apps_by_type({row("Beta", "system"), row("b", "System"), row("a"), row("Alpha", "system")});
  EXPECT_EQ(names(lists.user), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(names(lists.system), (std::vector<std::string>{"Alpha", "Beta"}));

  CachedAppLists cached{lists.user, lists.system};
  // The first flag takes the user list and the second the system list, user rows first; an empty
  // cache merges to nothing.
  EXPECT_EQ(names(merge_app_lists(cached, true, true)), (std::vector<std::string>{"a", "b", "Alpha", "Beta"}));
  EXPECT_EQ(names(merge_app_lists(cached, false, true)), (std::vector<std::string>{"Alpha", "Beta"}));
  EXPECT_TRUE(merge_app_lists(CachedAppLists{}, true, true).empty());
}

// The dumps are compared as exact strings, so key order is part of the format; the progress fields
// fill serial, loading, user total, user done, system total, system done in that order.
TEST(AppListJson, KeysInRecordOrder) {
  EXPECT_EQ(to_json(row("Notes")).dump(), R"({"packageName":"pkg.Notes","name":"Notes","version":"1.0","appType":"user"})");
  EXPECT_EQ(to_json(AppListProgress{"S", true, 3, 1, 4, 2}).dump(),
            R"({"serial":"S","loading":true,"userTotal":3,"userDone":1,"systemTotal":4,"systemDone":2})");
  EXPECT_EQ(to_json(AppListCacheStatus{true, false, 5, 0}).dump(),
            R"({"hasUserCache":true,"hasSystemCache":false,"userCount":5,"systemCount":0})");
}

TEST(AppListCache, PutKeepsTheOtherListAndStatusCounts) {
  AppListCacheState state = make_app_list_cache_state();
  put_cached_app_lists(state, "SER1", std::nullopt, std::nullopt);
  // The serial is trimmed before lookup, so " SER1 " finds "SER1"; storing two absent lists leaves
  // no cache.
  auto status = get_app_list_cache_status(" SER1 ", state);
  ASSERT_TRUE(status.ok());
  EXPECT_FALSE(status->has_user_cache);
  EXPECT_FALSE(status->has_system_cache);

  // An absent list leaves the stored one alone, so the empty user list survives the second put and
  // counts as a cache of zero rows.
  put_cached_app_lists(state, "SER1", std::vector<AppInfo>{}, std::nullopt);
  put_cached_app_lists(state, "SER1", std::nullopt, std::vector<AppInfo>{row("a", "system"), row("b", "system")});
  status = get_app_list_cache_status("SER1", state);
  EXPECT_TRUE(status->has_user_cache);
  EXPECT_EQ(status->user_count, 0u);
  EXPECT_TRUE(status->has_system_cache);
  EXPECT_EQ(status->system_count, 2u);

  // A serial of dashes or of blanks is refused with the same error text.
  EXPECT_EQ(get_app_list_cache_status("--", state).error(), "请先选择可用设备");
  EXPECT_EQ(get_app_list_progress("  ", state).error(), "请先选择可用设备");
}

// A label is known per device and per state; dropping the device's lists
// (a forced refresh) keeps it, so that the reload does not read the APK again.
TEST(AppListCache, LabelsPerDeviceAndStateOutliveTheLists) {
  // Labels are stored through a const state, so its label map is reached through a pointer that
  // the state holds.
  const AppListCacheState state = make_app_list_cache_state();
  store_app_label(state, "S1", "com.example.notes", "Notes");
  put_cached_app_lists(state, "S1", std::vector<AppInfo>{}, std::vector<AppInfo>{});
  remove_cached_app_lists(state, "S1");
  EXPECT_EQ(cached_app_label(state, "S1", "com.example.notes"), "Notes");
  // Another serial, another package or a new state each find no label.
  EXPECT_EQ(cached_app_label(state, "S2", "com.example.notes"), std::nullopt);
  EXPECT_EQ(cached_app_label(state, "S1", "com.example.chat"), std::nullopt);
  EXPECT_EQ(cached_app_label(make_app_list_cache_state(), "S1", "com.example.notes"), std::nullopt);
}

TEST(AppListCache, LoadingMarkIsATestAndSet) {
  AppListCacheState state = make_app_list_cache_state();
  // Marking returns true only when it sets the mark; the second call finds it set.
  EXPECT_TRUE(mark_app_list_loading(state, "S"));
  EXPECT_FALSE(mark_app_list_loading(state, "S"));
  EXPECT_TRUE(is_app_list_loading(state, "S"));
  // Serials compare case-sensitively, and clearing an unmarked serial is harmless.
  EXPECT_FALSE(is_app_list_loading(state, "s"));
  clear_app_list_loading(state, "S");
  clear_app_list_loading(state, "S");
  EXPECT_FALSE(is_app_list_loading(state, "S"));
}

// The command's own loads keep background loads of the serial from starting
// but are no mark the command waits for; two of them may run at once. A
// command load yields to a mark unless its wait is over.
TEST(AppListCache, CommandLoadsKeepBackgroundLoadsAway) {
  // The command loads are counted: two begins need two ends before S can be marked again, and a
  // third end at zero changes nothing.
  AppListCacheState state = make_app_list_cache_state();
  EXPECT_TRUE(begin_command_app_list_load(state, "S", true));
  EXPECT_TRUE(begin_command_app_list_load(state, "S", true));
  EXPECT_FALSE(is_app_list_loading(state, "S"));
  // A command load on S blocks marking S but not T.
  EXPECT_FALSE(mark_app_list_loading(state, "S"));
  EXPECT_TRUE(mark_app_list_loading(state, "T"));
  end_command_app_list_load(state, "S");
  EXPECT_FALSE(mark_app_list_loading(state, "S"));
  end_command_app_list_load(state, "S");
  end_command_app_list_load(state, "S");
  EXPECT_TRUE(mark_app_list_loading(state, "S"));
  // With S marked, a load that still waits fails, while one whose wait is over starts anyway.
  EXPECT_FALSE(begin_command_app_list_load(state, "S", true));
  EXPECT_TRUE(begin_command_app_list_load(state, "S", false));
  end_command_app_list_load(state, "S");
  clear_app_list_loading(state, "S");
  EXPECT_TRUE(mark_app_list_loading(state, "S"));
}

TEST(AppListCache, ProgressIsStoredWhileLoadingAndAlwaysEmitted) {
  AppListCacheState state = make_app_list_cache_state();
  auto app = std::make_shared<RecordingAppHandle>();
  // While loading, the update is stored and read back under the trimmed serial.
  set_app_list_progress(state, app.get(), {"SER1", true, 120, 60, 0, 0});
  EXPECT_EQ(get_app_list_progress(" SER1 ", state)->user_done, 60u);

  set_app_list_progress(state, app.get(), {"SER1", false, 120, 120, 0, 0});
  // A finished load drops the stored entry, so reading gives zeros, though the emitted event still
  // carries the 120 done.
  EXPECT_EQ(*get_app_list_progress("SER1", state), (AppListProgress{"SER1", false, 0, 0, 0, 0}));
  set_app_list_progress(state, app.get(), {"OTHER", false, 0, 0, 0, 0});  // nothing stored: still emitted
  set_app_list_progress(state, nullptr, {"SER1", true, 1, 0, 0, 0});      // stored, not emitted

  auto events = app->events_named(kAppListProgressEvent);
  // Three events: the two SER1 updates and OTHER; the null handle emits nothing.
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(nlohmann::json::parse(events[1].payload)["userDone"], 120);
  EXPECT_EQ(nlohmann::json::parse(events[2].payload)["serial"], "OTHER");
  // The stored entry comes from the call with the null handle, which still stored loading as true.
  EXPECT_TRUE(app_list_progress_of(state, "SER1").loading);
}

TEST(AppListCache, SnapshotIsSortedWholeList) {
  auto app = std::make_shared<RecordingAppHandle>();
  // The emitted list is sorted: user rows mid and Zzz first, since "mid" precedes "zzz", then the
  // system row Aaa.
  emit_app_list_snapshot(app.get(), "S", true, {row("Aaa", "system"), row("Zzz"), row("mid")});
  auto events = app->events_named(kAppListSnapshotEvent);
  ASSERT_EQ(events.size(), 1u);
  auto payload = nlohmann::json::parse(events[0].payload);
  EXPECT_EQ(payload["serial"], "S");
  EXPECT_EQ(payload["loading"], true);
  ASSERT_EQ(payload["apps"].size(), 3u);
  EXPECT_EQ(payload["apps"][0]["name"], "mid");
  EXPECT_EQ(payload["apps"][2]["name"], "Aaa");
}

TEST(AppListCache, PoisonedLocksReadEmptyAndSkipWrites) {
  AppListCacheState state = make_app_list_cache_state();
  put_cached_app_lists(state, "S", std::vector<AppInfo>{row("a")}, std::vector<AppInfo>{});
  store_app_label(state, "S", "pkg.a", "A");
  // The guard is dropped while the exception unwinds, which marks each lock as poisoned.
  auto poison = [](auto& lock) {
    try {
      auto guard = lock.lock();
      throw std::runtime_error("holder failed");
    } catch (const std::runtime_error&) {
    }
  };
  poison(*state.app_lists);
  poison(*state.loading_serials);
  poison(*state.progress_by_serial);
  poison(*state.app_labels);

  // After poisoning, every read gives an empty or false answer, and progress is still emitted but
  // not stored.
  EXPECT_FALSE(get_cached_app_lists(state, "S").user.has_value());
  EXPECT_FALSE(mark_app_list_loading(state, "S"));
  EXPECT_FALSE(is_app_list_loading(state, "S"));
  auto app = std::make_shared<RecordingAppHandle>();
  set_app_list_progress(state, app.get(), {"S", true, 9, 1, 0, 0});
  EXPECT_EQ(app->events_named(kAppListProgressEvent).size(), 1u);
  EXPECT_FALSE(get_app_list_progress("S", state)->loading);
  auto status = get_app_list_cache_status("S", state);
  EXPECT_FALSE(status->has_user_cache);
  EXPECT_EQ(status->user_count, 0u);
  EXPECT_EQ(cached_app_label(state, "S", "pkg.a"), std::nullopt);
  store_app_label(state, "S", "pkg.b", "B");
  // Labels are keyed by serial and package joined with "::", and the map can still be read here to
  // show the store did nothing.
  EXPECT_EQ((*state.app_labels->lock()).count("S::pkg.b"), 0u);  // the write was skipped
}

}  // namespace
}  // namespace quorvel
