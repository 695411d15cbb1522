// App-list loads, the command's cache and waiting rules and the background
// loaders, with a scripted adb and label source; then the whole road on a
// fake device through the real adb client and aapt.
#include "app_manager/app_list_loader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "app_manager/aapt_badging.h"
#include "device_bridge/device_answer.h"
#include "support/env_scope.h"
#include "support/fake_devices.h"
#include "support/recording_app_handle.h"
#include "support/temp_dir.h"

namespace quorvel {
namespace {

using namespace std::chrono_literals;
using testing::RecordingAppHandle;

constexpr const char* kUserListing = "shell pm list packages -f -3";
constexpr const char* kSystemListing = "shell pm list packages -f -s";
constexpr const char* kDump = "shell dumpsys package packages";

// adb answers by command line; every call is counted.
struct ScriptedDevice {
  std::mutex mutex;
  std::map<std::string, Result<std::string>> answers;
  std::map<std::string, int> calls;
  std::map<std::string, std::optional<std::string>> labels;
  std::atomic<bool> labels_throw{false};

  int count(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex);
    return calls[line];
  }
  int total_calls() {
    std::lock_guard<std::mutex> lock(mutex);
    int n = 0;
    for (const auto& [line, c] : calls) n += c;
    return n;
  }
  AppListEnv env() {
    AppListEnv e;
    e.run_adb = [this](const std::string&, const std::vector<std::string>& args) -> Result<std::string> {
      std::string line;
      for (const std::string& a : args) line += (line.empty() ? "" : " ") + a;
      std::lock_guard<std::mutex> lock(mutex);
      ++calls[line];
      auto it = answers.find(line);
      if (it == answers.end()) return make_error("unexpected: " + line);
      return it->second;
    };
    auto label = [this](const std::string& package) -> std::optional<std::string> {
      if (labels_throw) throw std::runtime_error("worker failed");
      std::lock_guard<std::mutex> lock(mutex);
      ++calls["label " + package];
      auto it = labels.find(package);
      return it == labels.end() ? std::nullopt : it->second;
    };
    e.labels.from_apk = [label](const std::string&, const std::string& package, const std::string&) { return label(package); };
    e.labels.from_package = [label](const std::string&, const std::string& package) { return label(package); };
    e.poll_interval = 10ms;
    e.wait_limit = 5s;
    e.processors = 4;
    return e;
  }
};

// Two user apps (one labelled by the dump) and one system app.
void script_small_device(ScriptedDevice& device) {
  device.answers.emplace(kUserListing, std::string("package:/data/app/n/base.apk=com.example.notes\n"
                                                   "package:/data/app/c/base.apk=org.example.chat\n"));
  device.answers.emplace(kSystemListing, std::string("package:/system/app/Settings.apk=com.android.settings\n"));
  device.answers.emplace(kDump, std::string("Packages:\n  Package [com.example.notes] (1):\n    versionName=2.3.1\n"
                                            "    application-label:'Notes'\n  Package [org.example.chat] (2):\n"
                                            "    versionName=5.0\n"));
  device.labels["org.example.chat"] = "Let's Talk";
  device.labels["com.android.settings"] = "Settings";
}

nlohmann::json payload(const testing::RecordedEvent& event) { return nlohmann::json::parse(event.payload); }

std::string unique_serial(const char* base) {
  static std::atomic<int> n{0};
  return std::string(base) + "-" + std::to_string(++n);
}

void wait_until_not_loading(const AppListCacheState& state, const std::string& serial) {
  for (int i = 0; i < 500 && is_app_list_loading(state, serial); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_FALSE(is_app_list_loading(state, serial));
}

TEST(LoadDeviceApps, EventsComeInTheirOrder) {
  ScriptedDevice device;
  script_small_device(device);
  const std::string serial = unique_serial("ORDER");
  auto state = make_app_list_cache_state();
  auto app = std::make_shared<RecordingAppHandle>();
  // One worker, so that the labels' progress comes in the order of the jobs.
  AppListEnv env = device.env();
  env.processors = 1;
  auto rows = load_device_apps(state, app.get(), serial, true, true, env);
  ASSERT_TRUE(rows.ok()) << rows.error();
  ASSERT_EQ(rows->size(), 3u);
  EXPECT_EQ((*rows)[1], (AppInfo{"org.example.chat", "Let's Talk", "5.0", "user"}));
  EXPECT_EQ((*rows)[2], (AppInfo{"com.android.settings", "Settings", "--", "system"}));

  // The partial lists of the label workers go out from a thread of their
  // own, at most one per gap: their number, and where they fall between the
  // workers' progress events, depend on the timing. The rest is in order.
  std::vector<std::string> kinds;
  std::vector<nlohmann::json> bodies;
  std::vector<nlohmann::json> worker_partials;
  for (const auto& e : app->events()) {
    nlohmann::json body = payload(e);
    const bool snapshot = e.name == kAppListSnapshotEvent;
    if (snapshot && bodies.size() > 4 && body["loading"] == true) {
      worker_partials.push_back(std::move(body));
      continue;
    }
    kinds.push_back(snapshot ? "S" : "P");
    bodies.push_back(std::move(body));
  }
  EXPECT_EQ(kinds, (std::vector<std::string>{"P", "S", "P", "P", "S", "P", "P", "S", "P"}));
  EXPECT_EQ(bodies[0], nlohmann::json::parse(R"({"serial":")" + serial +
                                             R"(","loading":true,"userTotal":0,"userDone":0,"systemTotal":0,"systemDone":0})"));
  EXPECT_EQ(bodies[1]["apps"].size(), 0u);
  EXPECT_EQ(bodies[3]["userTotal"], 2);
  EXPECT_EQ(bodies[3]["userDone"], 1);  // the dump labelled Notes
  EXPECT_EQ(bodies[3]["systemTotal"], 1);
  EXPECT_EQ(bodies[4]["apps"].size(), 1u);
  EXPECT_LE(worker_partials.size(), 2u);
  size_t rows_before = 2;
  for (const nlohmann::json& partial : worker_partials) {
    // Each holds every row settled so far.
    EXPECT_GE(partial["apps"].size(), rows_before);
    rows_before = partial["apps"].size();
  }
  EXPECT_EQ(bodies[7]["loading"], false);
  EXPECT_EQ(bodies[7]["apps"][0]["name"], "Let's Talk");  // user rows first, by label
  EXPECT_EQ(bodies[7]["apps"][2]["appType"], "system");
  EXPECT_EQ(bodies[8]["loading"], false);
  EXPECT_EQ(bodies[8]["userDone"], 2);
  EXPECT_EQ(bodies[8]["systemDone"], 1);

  // The next load finds the worker labels in the label cache: no jobs.
  auto again = std::make_shared<RecordingAppHandle>();
  ASSERT_TRUE(load_device_apps(state, again.get(), serial, true, true, device.env()).ok());
  EXPECT_EQ(device.count("label org.example.chat"), 1);
  EXPECT_EQ(again->events().size(), 7u);
}

TEST(LoadDeviceApps, NothingListedAndListingFailures) {
  ScriptedDevice device;
  device.answers.emplace(kUserListing, std::string("\n"));
  device.answers.emplace(kSystemListing, std::string(""));
  auto state = make_app_list_cache_state();
  auto app = std::make_shared<RecordingAppHandle>();
  auto rows = load_device_apps(state, app.get(), "EMPTY", true, true, device.env());
  ASSERT_TRUE(rows.ok());
  EXPECT_TRUE(rows->empty());
  EXPECT_EQ(device.count(kDump), 0);
  auto events = app->events();
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[2].name, kAppListSnapshotEvent);  // the snapshot before the progress
  EXPECT_EQ(payload(events[3])["loading"], false);

  ScriptedDevice failing;
  failing.answers.emplace(kUserListing, make_error("error: device offline"));
  auto answer = list_device_apps(" FAILS ", std::nullopt, std::nullopt, std::nullopt, state, app, failing.env());
  EXPECT_EQ(answer.error(), "error: device offline");
  EXPECT_EQ(failing.count(kSystemListing), 0);
  auto last = payload(app->events_named(kAppListProgressEvent).back());
  EXPECT_EQ(last["serial"], "FAILS");
  EXPECT_EQ(last["loading"], false);
  EXPECT_FALSE(app_list_progress_of(state, "FAILS").loading);
  EXPECT_FALSE(get_cached_app_lists(state, "FAILS").user.has_value());
}

TEST(ListDeviceApps, CacheAndForcedRefreshRules) {
  ScriptedDevice device;
  script_small_device(device);
  auto state = make_app_list_cache_state();
  auto app = std::make_shared<RecordingAppHandle>();
  const std::string serial = unique_serial("RULES");
  const AppListEnv env = device.env();

  EXPECT_TRUE(list_device_apps(serial, false, false, false, state, app, env)->empty());
  EXPECT_EQ(device.total_calls(), 0);

  // A first call loads and stores; the next answers from the cache.
  auto first = list_device_apps(serial, std::nullopt, std::nullopt, std::nullopt, state, app, env);
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first->size(), 3u);
  const int calls = device.total_calls();
  EXPECT_EQ(list_device_apps(serial, true, false, false, state, app, env)->size(), 2u);
  EXPECT_EQ(device.total_calls(), calls);

  // Forced with everything cached: the cached lists now, a reload behind.
  const size_t progress_before = app->events_named(kAppListProgressEvent).size();
  auto forced = list_device_apps(serial, true, true, true, state, app, env);
  EXPECT_EQ(forced->size(), 3u);
  wait_until_not_loading(state, serial);
  EXPECT_EQ(device.count(kUserListing), 2);
  auto loader_last = payload(app->events_named(kAppListProgressEvent).back());
  EXPECT_GT(app->events_named(kAppListProgressEvent).size(), progress_before);
  EXPECT_EQ(loader_last["loading"], false);
  EXPECT_EQ(loader_last["userTotal"], 2);
  EXPECT_EQ(loader_last["systemDone"], 1);

  // Forced while a loader runs: no second loader, the cached lists.
  ASSERT_TRUE(mark_app_list_loading(state, serial));
  EXPECT_EQ(list_device_apps(serial, true, true, true, state, app, env)->size(), 3u);
  // A loader's thread holds a copy of the handle until it has ended.
  for (int i = 0; i < 2000 && app.use_count() > 1; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(app.use_count(), 1) << "a loader still runs";
  EXPECT_EQ(device.count(kUserListing), 2);
  clear_app_list_loading(state, serial);

  // Forced with a list absent: the whole entry goes and both lists load.
  auto lists = get_cached_app_lists(state, serial);
  remove_cached_app_lists(state, serial);
  put_cached_app_lists(state, serial, lists.user, std::nullopt);
  EXPECT_EQ(list_device_apps(serial, true, true, true, state, app, env)->size(), 3u);
  EXPECT_EQ(device.count(kUserListing), 3);
  EXPECT_EQ(device.count(kSystemListing), 3);
}

TEST(ListDeviceApps, WaitsForARunningLoaderThenTakesItsLists) {
  ScriptedDevice device;
  script_small_device(device);
  auto state = make_app_list_cache_state();
  auto app = std::make_shared<RecordingAppHandle>();
  ASSERT_TRUE(mark_app_list_loading(state, "WAIT"));
  std::thread loader([&] {
    std::this_thread::sleep_for(150ms);
    put_cached_app_lists(state, "WAIT", std::vector<AppInfo>{{"a.b", "b", "--", "user"}}, std::vector<AppInfo>{});
    clear_app_list_loading(state, "WAIT");
  });
  auto answer = list_device_apps("WAIT", true, true, false, state, app, device.env());
  loader.join();
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(answer->size(), 1u);
  EXPECT_EQ(device.total_calls(), 0);

  // A loader that outlives the wait limit: the call loads the lists itself.
  AppListEnv impatient = device.env();
  impatient.wait_limit = 100ms;
  ASSERT_TRUE(mark_app_list_loading(state, "STUCK"));
  const auto start = std::chrono::steady_clock::now();
  auto loaded = list_device_apps("STUCK", true, true, false, state, app, impatient);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(loaded->size(), 3u);
  EXPECT_TRUE(is_app_list_loading(state, "STUCK"));
}

TEST(BackgroundLoads, AnAbnormalEndClearsTheMarkAndEndsTheProgress) {
  ScriptedDevice device;
  script_small_device(device);
  device.labels_throw = true;
  auto state = make_app_list_cache_state();
  auto app = std::make_shared<RecordingAppHandle>();
  const std::string serial = unique_serial("ABNORMAL");
  put_cached_app_lists(state, serial, std::vector<AppInfo>{}, std::vector<AppInfo>{});
  spawn_app_list_loader(app, state, serial, device.env());
  wait_until_not_loading(state, serial);
  auto last = payload(app->events_named(kAppListProgressEvent).back());
  EXPECT_EQ(last["loading"], false);
  EXPECT_FALSE(app_list_progress_of(state, serial).loading);
  EXPECT_TRUE(get_cached_app_lists(state, serial).user->empty());  // the old lists stay

  // The blocking stage fails as a task, also ending the progress.
  EXPECT_THROW((void)list_device_apps(unique_serial("TASK"), true, true, false, state, app, device.env()),
               std::runtime_error);
  EXPECT_EQ(payload(app->events_named(kAppListProgressEvent).back())["loading"], false);
}

TEST(Prefetch, ReadyDevicesWithoutBothListsOnly) {
  std::vector<ConnectedDevice> devices = {{"A", "", "device", ""},  {"B", "", "unauthorized", ""},
                                          {"C", "", "offline", ""}, {"D", "", "Device", ""},
                                          {"--", "", "device", ""}, {" E ", "", "device", ""}};
  EXPECT_EQ(ready_device_serials(devices), (std::vector<std::string>{"A", " E "}));

  ScriptedDevice device;
  script_small_device(device);
  auto state = make_app_list_cache_state();
  auto app = std::make_shared<RecordingAppHandle>();
  const std::string cached = unique_serial("CACHED");
  const std::string half = unique_serial("HALF");
  put_cached_app_lists(state, cached, std::vector<AppInfo>{}, std::vector<AppInfo>{});
  put_cached_app_lists(state, half, std::vector<AppInfo>{{"x.y", "y", "--", "user"}}, std::nullopt);
  DashboardSnapshot snapshot;
  snapshot.connected_devices = {{cached, "", "device", ""}, {half, "", "device", ""}};
  prefetch_app_lists_with(app, state, snapshot, device.env());
  wait_until_not_loading(state, half);
  EXPECT_EQ(device.count(kUserListing), 0);  // only the absent system list loads
  EXPECT_EQ(device.count(kSystemListing), 1);
  auto lists = get_cached_app_lists(state, half);
  EXPECT_EQ(lists.user->size(), 1u);
  EXPECT_EQ(lists.system->size(), 1u);
}

// The whole road on a fake device: listing, dump, labels through aapt.
class DeviceAppListTest : public ::testing::Test {
 protected:
  DeviceAppListTest() {
    env_.set("PATH", "/usr/bin:/bin");
    env_.set("TMPDIR", temp_.path().string());
  }
  void attach(std::unique_ptr<testing::FakeDevices> devices) {
    devices_ = std::move(devices);
    for (const auto& [name, value] : devices_->adb_environment()) env_.set(name, value);
  }
  testing::EnvScope env_;
  testing::TempDir temp_;
  std::unique_ptr<testing::FakeDevices> devices_;
  AaptTool aapt_;  // searched for on its first use, under the variables set above
};

// Two user apps whose labels come from their APKs; the label read of
// com.example.slow takes the phone two seconds, so that a load is still
// running while the test acts.
std::string slow_label_profile(const testing::TempDir& dir) {
  return testing::write_profile(dir, "slow-label", R"({"extends": "pixel", "packages": [
    {"name": "com.example.alpha", "type": "user", "label": "Alpha"},
    {"name": "com.example.slow", "type": "user", "label": "Slow Label"}
  ], "faults": {"slow_commands": [{"match": "com.example.slow", "seconds": 2}]}})");
}

// The device's commands that hold `text`.
size_t commands_holding(const testing::FakeDevices& devices, const std::string& text) {
  size_t found = 0;
  for (const auto& entry : devices.record(0)) {
    found += entry.value("action", "") == "command" && entry.value("command", "").find(text) != std::string::npos;
  }
  return found;
}

// Until the device has got one more command holding `text` than `before`.
void wait_for_command(const testing::FakeDevices& devices, const std::string& text, size_t before = 0) {
  for (int i = 0; i < 3000 && commands_holding(devices, text) <= before; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_GT(commands_holding(devices, text), before) << "the device never got " << text;
}

TEST_F(DeviceAppListTest, PixelListsWithLabelsAndVersions) {
  attach(testing::FakeDevices::start({"pixel"}));
  auto state = make_app_list_cache_state();
  auto app = std::make_shared<RecordingAppHandle>();
  const std::string serial = devices_->devices()[0].serial;
  auto apps = list_device_apps(serial, true, true, false, state, app, device_app_list_env(aapt_));
  ASSERT_TRUE(apps.ok()) << apps.error();
  std::map<std::string, AppInfo> by_name;
  for (const AppInfo& a : *apps) by_name[a.package_name] = a;
  EXPECT_EQ(by_name["com.example.notes"], (AppInfo{"com.example.notes", "笔记", "2.3.1", "user"}));
  EXPECT_EQ(by_name["org.example.chat"].name, "Let's Talk");
  EXPECT_EQ(by_name["com.example.splitgame"].name, "拆分游戏");
  EXPECT_EQ(by_name["com.example.nolabel"].name, "nolabel");
  EXPECT_EQ(by_name["android"].name, "Android System");
  EXPECT_EQ(by_name["com.android.camera2"], (AppInfo{"com.android.camera2", "Camera", "2.0.002", "system"}));
  EXPECT_EQ(apps->front().app_type, "user");
  EXPECT_EQ(apps->back().app_type, "system");
  auto status = get_app_list_cache_status(serial, state);
  EXPECT_EQ(status->user_count, 5u);
  EXPECT_EQ(status->system_count, 4u);
  for (const auto& entry : std::filesystem::directory_iterator(temp_.path())) {
    EXPECT_NE(entry.path().filename().string().rfind("quorvel_pkg_label_", 0), 0u) << entry.path();
  }
}

// Labels that the APKs' manifest and resource table give come from those two
// entries alone: two exec-out runs per APK, and no APK crosses the link whole,
// also where its path holds a space and a single quote.
TEST_F(DeviceAppListTest, LabelsComeFromTwoEntriesAndNoApkIsPulled) {
  testing::TempDir profiles;
  attach(testing::FakeDevices::start({testing::write_profile(profiles, "apk-paths", R"({"extends": "pixel", "packages": [
    {"name": "com.example.alpha", "type": "user", "label": "Alpha"},
    {"name": "com.example.beta", "type": "user", "label": "Beta", "label_zh": "贝塔", "splits": ["config.xxhdpi"]},
    {"name": "com.example.odd", "type": "user", "label": "Odd Path",
     "apk": "/data/app/~~odd==/com.example.odd-1==/it's a base.apk"},
    {"name": "com.android.tools", "type": "system", "label": "Tools", "apk": "/system/app/My Tools/it's.apk"}
  ]})")}));
  auto state = make_app_list_cache_state();
  auto app = std::make_shared<RecordingAppHandle>();
  const std::string serial = devices_->devices()[0].serial;
  auto apps = list_device_apps(serial, true, true, false, state, app, device_app_list_env(aapt_));
  ASSERT_TRUE(apps.ok()) << apps.error();
  std::map<std::string, std::string> labels;
  for (const AppInfo& a : *apps) labels[a.package_name] = a.name;
  EXPECT_EQ(labels, (std::map<std::string, std::string>{{"com.example.alpha", "Alpha"},
                                                         {"com.example.beta", "贝塔"},
                                                         {"com.example.odd", "Odd Path"},
                                                         {"com.android.tools", "Tools"}}));

  std::multiset<std::string> exec_lines;
  for (const auto& entry : devices_->record(0)) {
    EXPECT_NE(entry.value("action", ""), "pull") << entry.dump();
    if (entry.value("action", "") == "command" && entry.value("service", "") == "exec") {
      exec_lines.insert(entry.value("command", ""));
    }
  }
  // adb quotes each word after the first; the device's shell hands unzip
  // the path as one word, quotes and all.
  const std::string odd = R"('/data/app/~~odd==/com.example.odd-1==/it'\''s a base.apk')";
  const std::string tools = R"('/system/app/My Tools/it'\''s.apk')";
  std::multiset<std::string> expected = {
      "unzip '-p' " + odd + " 'AndroidManifest.xml'",   "unzip '-p' " + odd + " 'resources.arsc'",
      "unzip '-p' " + tools + " 'AndroidManifest.xml'", "unzip '-p' " + tools + " 'resources.arsc'",
  };
  size_t alpha = 0, beta = 0;
  for (const std::string& line : exec_lines) {
    alpha += line.find("/com.example.alpha-") != std::string::npos && line.find("/base.apk' '") != std::string::npos;
    beta += line.find("/com.example.beta-") != std::string::npos && line.find("/base.apk' '") != std::string::npos;
  }
  EXPECT_EQ(alpha, 2u);
  EXPECT_EQ(beta, 2u);  // the base APK only, never the split
  EXPECT_EQ(exec_lines.size(), 8u);
  for (const std::string& line : expected) EXPECT_EQ(exec_lines.count(line), 1u) << line;
}

TEST_F(DeviceAppListTest, ADeviceThatGoesAwayDuringALoadEndsIt) {
  testing::TempDir profiles;
  attach(testing::FakeDevices::start({testing::write_profile(
      profiles, "slow-dump",
      R"({"extends": "pixel", "faults": {"slow_commands": [{"match": "dumpsys package", "seconds": 3}]}})")}));
  auto state = make_app_list_cache_state();
  auto app = std::make_shared<RecordingAppHandle>();
  const std::string serial = devices_->devices()[0].serial;
  spawn_app_list_loader(app, state, serial, default_app_list_env());
  // Gone while the phone answers the slow dump, which the load is waiting for.
  const auto dump_asked = [&] {
    for (const auto& entry : devices_->record(0)) {
      if (entry.value("action", "") == "command" &&
          entry.value("command", "").find("dumpsys package") != std::string::npos) {
        return true;
      }
    }
    return false;
  };
  for (int i = 0; i < 2000 && !dump_asked(); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(dump_asked()) << "the load never asked for the dump";
  devices_->set_state(0, "gone");
  for (int i = 0; i < 600 && is_app_list_loading(state, serial); ++i) std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(is_app_list_loading(state, serial));
  EXPECT_EQ(payload(app->events_named(kAppListProgressEvent).back())["loading"], false);
  EXPECT_FALSE(app_list_progress_of(state, serial).loading);
}

// A dashboard refresh while the page's own load of the device runs (the
// header's refresh button, a device plugged in): its prefetch finds the
// device loading and starts nothing, so the device is listed and its labels
// read once.
TEST_F(DeviceAppListTest, ARefreshDuringTheCommandsLoadStartsNoSecondLoad) {
  testing::TempDir profiles;
  attach(testing::FakeDevices::start({slow_label_profile(profiles)}));
  auto state = make_app_list_cache_state();
  auto app = std::make_shared<RecordingAppHandle>();
  const std::string serial = devices_->devices()[0].serial;
  const AppListEnv env = device_app_list_env(aapt_);
  Result<std::vector<AppInfo>> apps = make_error("not answered");
  std::thread command([&] { apps = list_device_apps(serial, true, true, false, state, app, env); });
  wait_for_command(*devices_, "com.example.slow");
  DashboardSnapshot snapshot;
  snapshot.connected_devices = {{serial, "", "device", ""}};
  prefetch_app_lists_with(app, state, snapshot, env);
  EXPECT_FALSE(is_app_list_loading(state, serial)) << "a prefetch started beside the load";
  command.join();
  wait_until_not_loading(state, serial);
  ASSERT_TRUE(apps.ok()) << apps.error();
  EXPECT_EQ(apps->size(), 2u);
  EXPECT_EQ(commands_holding(*devices_, "pm list packages -f -3"), 1u);
  EXPECT_EQ(commands_holding(*devices_, "pm list packages -f -s"), 1u);
  EXPECT_EQ(commands_holding(*devices_, "/com.example.alpha-"), 2u);  // manifest and resource table, once

  // Once the lists are stored, a refresh finds them and loads nothing.
  prefetch_app_lists_with(app, state, snapshot, env);
  EXPECT_FALSE(is_app_list_loading(state, serial));
}

// A device lost while the labels are read: the load fails as incomplete and
// stores no list, so once the device is back the next plain list reads the
// labels it missed instead of answering their fallbacks from the cache.
TEST_F(DeviceAppListTest, ALoadCutByALostDeviceStoresNoList) {
  testing::TempDir profiles;
  attach(testing::FakeDevices::start({slow_label_profile(profiles)}));
  auto app = std::make_shared<RecordingAppHandle>();
  const std::string serial = devices_->devices()[0].serial;
  const AppListEnv env = device_app_list_env(aapt_);
  const auto labels_of = [](const std::vector<AppInfo>& rows) {
    std::map<std::string, std::string> labels;
    for (const AppInfo& row : rows) labels[row.package_name] = row.name;
    return labels;
  };

  // The command's own load, and a forced refresh's background loader over
  // lists already cached (which keep their earlier rows).
  for (const bool background : {false, true}) {
    SCOPED_TRACE(background ? "background loader" : "command");
    auto state = make_app_list_cache_state();  // no label read before
    const std::vector<AppInfo> earlier = {{"com.example.earlier", "Earlier", "1", "user"}};
    if (background) put_cached_app_lists(state, serial, earlier, std::vector<AppInfo>{});
    Result<std::vector<AppInfo>> cut = make_error("not answered");
    const size_t slow_reads = commands_holding(*devices_, "com.example.slow");
    std::thread load([&] {
      if (background) {
        spawn_app_list_loader(app, state, serial, env);
      } else {
        cut = list_device_apps(serial, true, true, false, state, app, env);
      }
    });
    wait_for_command(*devices_, "com.example.slow", slow_reads);
    devices_->set_state(0, "gone");
    load.join();
    wait_until_not_loading(state, serial);
    if (background) {
      EXPECT_EQ(get_cached_app_lists(state, serial).user, earlier);
    } else {
      EXPECT_EQ(cut.ok() ? std::string("<ok>") : cut.error(), kDeviceAnswerIncomplete);
      EXPECT_FALSE(get_cached_app_lists(state, serial).user.has_value());
      EXPECT_FALSE(get_cached_app_lists(state, serial).system.has_value());
    }
    EXPECT_EQ(payload(app->events_named(kAppListProgressEvent).back())["loading"], false);
    EXPECT_FALSE(app_list_progress_of(state, serial).loading);

    devices_->set_state(0, "device");
    if (background) remove_cached_app_lists(state, serial);  // the earlier rows would answer
    auto back = list_device_apps(serial, true, true, false, state, app, env);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(labels_of(*back)["com.example.slow"], "Slow Label");
    EXPECT_EQ(labels_of(*back)["com.example.alpha"], "Alpha");
  }
}

}  // namespace
}  // namespace quorvel
