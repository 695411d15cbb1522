/*
 * Tests how the dashboard is put together: choosing a device from the adb list, reading the adb
 * version line, building the snapshot for a device that is not ready, and running
 * collect_dashboard end to end against scripted adb device profiles. The end-to-end tests check
 * every label and value, and which shell reads went to which device and in what order. They also
 * check that a failed read becomes "--" rather than failing the call. Two helpers flatten
 * snapshots so they are easy to compare: one turns detail groups into a label-to-value map, the
 * other turns metrics into their labels.
 */
#include "device_bridge/dashboard_collection.h"

#include <gtest/gtest.h>

#include <map>

#include "dashboard_fakes.h"
#include "device_bridge/adb.h"
#include "platform/text.h"

namespace quorvel {
namespace {

using testing::FakeAdb;

// A repeated label keeps its last value, and the map loses order. For that reason the ready test
// checks label order separately.
std::map<std::string, std::string> details_of(const DashboardSnapshot& snapshot) {
  std::map<std::string, std::string> values;
  for (const DetailGroup& group : snapshot.detail_groups) {
    for (const DetailEntry& entry : group.entries) values[entry.label] = entry.value;
  }
  return values;
}

std::vector<std::string> labels_of(const std::vector<HighlightMetric>& metrics) {
  std::vector<std::string> labels;
  for (const HighlightMetric& metric : metrics) labels.push_back(metric.label);
  return labels;
}

// The order of the 19 detail labels in a ready snapshot. Both the order and the count are compared
// exactly.
const std::vector<std::string> kReadyDetailLabels = {
    "品牌",     "安卓版本", "操作系统", "CPU 代号", "CPU 架构", "硬件平台", "主板 ID",
    "分辨率",   "显示密度", "解锁状态", "AB 分区",  "VNDK 版本", "开机时长", "构建日期",
    "编译版本", "版本信息", "内核版本", "产品标识", "安全补丁"};

// The shell reads collect_dashboard sends to the selected device, in the order it sends them.
// Adding, dropping or reordering a read breaks the two tests that compare against this list.
const std::vector<std::string> kNineReads = {"getprop",       "dumpsys battery",        "cat /proc/meminfo",
                                             "df -k /data",   "wm size",                "wm density",
                                             "ip -4 addr show wlan0", "uname -r",        "cat /proc/uptime"};

// Builds a list entry with the model in the fourth field and the other two text fields left empty.
DeviceListEntry entry(std::string serial, std::string state, std::string model = "") {
  return DeviceListEntry{std::move(serial), std::move(state), "", std::move(model), ""};
}

// The rule: an attached selection wins whatever its state. Otherwise the first entry in state
// "device" is chosen, and otherwise index 0. The selection must match exactly, with no trimming
// and no case folding, so "c" and " C" both fall back to B at index 1. An empty list gives
// nullopt.
TEST(ChooseDevice, SelectedWhenAttachedElseFirstReadyElseFirst) {
  const std::vector<DeviceListEntry> entries = {entry("A", "unauthorized"), entry("B", "device"),
                                                entry("C", "device")};
  EXPECT_EQ(choose_device(entries, std::nullopt), 1u);
  EXPECT_EQ(choose_device(entries, std::string("C")), 2u);
  EXPECT_EQ(choose_device(entries, std::string("A")), 0u);  // attached but not ready: still chosen
  EXPECT_EQ(choose_device(entries, std::string("c")), 1u);  // exact, case-sensitive
  EXPECT_EQ(choose_device(entries, std::string(" C")), 1u);
  EXPECT_EQ(choose_device({entry("X", "offline"), entry("Y", "unauthorized")}, std::string("Z")), 0u);
  EXPECT_EQ(choose_device({}, std::string("A")), std::nullopt);
}

// The first non-blank line is returned trimmed. Output that is entirely blank, and an error
// Result, both give the fixed unknown text.
TEST(AdbVersionText, FirstNonBlankLineOrUnknown) {
  EXPECT_EQ(adb_version_text(Result<std::string>("\n  \r\nAndroid Debug Bridge version 1.0.41 \nVersion 34\n")),
            "Android Debug Bridge version 1.0.41");
  EXPECT_EQ(adb_version_text(Result<std::string>(" \n")), "ADB 版本未知");
  EXPECT_EQ(adb_version_text(Result<std::string>(make_error("boom"))), "ADB 版本未知");
}

// Only the chosen entry's serial, state and model appear; the rows are passed through. An empty
// model gives the placeholder name, and a non-empty one is shown as it is (see 368).
TEST(NotReadySnapshot, NamesTheStateAndWaits) {
  const DeviceListEntry chosen = entry("R5CT1234ABC", "unauthorized");
  const DashboardSnapshot s = not_ready_snapshot(chosen, connected_device_rows({chosen}), "v", "T+1 (实时刷新)");
  EXPECT_EQ(s.bridge_status, "设备 R5CT1234ABC 当前状态：unauthorized");
  EXPECT_EQ(s.selected_device.name, "设备未就绪");
  EXPECT_EQ(s.selected_device.subtitle, "设备已连接但未处于可调试状态。");
  EXPECT_EQ(s.selected_device.connection, "USB / unauthorized");
  EXPECT_EQ(s.selected_device.state, "offline");
  EXPECT_EQ(s.selected_device.tags, (std::vector<std::string>{"检查授权弹窗", "确认 USB 调试开启"}));
  EXPECT_EQ(labels_of(s.highlight_metrics), (std::vector<std::string>{"内部存储", "运行内存", "电池电量"}));
  for (const auto& metric : s.highlight_metrics) {
    EXPECT_EQ(metric.value, "--");
    EXPECT_EQ(metric.hint, "等待设备就绪");
  }
  EXPECT_TRUE(s.detail_groups.empty());
  ASSERT_EQ(s.recent_events.size(), 1u);
  EXPECT_EQ(s.recent_events[0].title, "设备状态异常");
  EXPECT_EQ(s.recent_events[0].detail, "检测到设备 R5CT1234ABC，当前状态为 unauthorized。");
  EXPECT_EQ(not_ready_snapshot(entry("X", "offline", "Pixel_7"), {}, "v", "u").selected_device.name, "Pixel_7");
}

// --- against fake devices through /usr/bin/adb ---

TEST(CollectDashboard, ReadyPixelLabelForLabelAndValueForValue) {
  // One ready device and no selection, so that device is read with all nine reads.
  FakeAdb adb({"pixel"});
  const Result<DashboardSnapshot> collected = collect_dashboard(std::nullopt);
  ASSERT_TRUE(collected.ok()) << collected.error();
  const DashboardSnapshot& s = collected.value();
  const std::string serial = adb.serial(0);

  EXPECT_EQ(s.workspace_name, "Quorvel ADB Toolbox");
  EXPECT_EQ(s.bridge_status, "已连接 1 台设备");
  EXPECT_TRUE(starts_with(s.daemon_version, "Android Debug Bridge version")) << s.daemon_version;
  EXPECT_TRUE(starts_with(s.updated_at, "T+") && ends_with(s.updated_at, " (实时刷新)")) << s.updated_at;
  EXPECT_EQ(s.active_profile, "USB 调试工作台");

  // The header keeps the model text with its underscore, while the connected-device row at 395
  // shows it with a space.
  EXPECT_EQ(s.selected_device.name, "Pixel_8");
  EXPECT_EQ(s.selected_device.subtitle, "设备在线，已读取实时参数");
  EXPECT_EQ(s.selected_device.serial, serial);
  EXPECT_EQ(s.selected_device.connection, "USB / device");
  EXPECT_EQ(s.selected_device.state, "online");
  EXPECT_EQ(s.selected_device.tags, (std::vector<std::string>{"Android 14", "API 34", "电池 85% / Charging"}));

  ASSERT_EQ(s.connected_devices.size(), 1u);
  EXPECT_EQ(s.connected_devices[0].serial, serial);
  EXPECT_EQ(s.connected_devices[0].name, "Pixel 8");
  EXPECT_EQ(s.connected_devices[0].state, "device");
  EXPECT_EQ(s.connected_devices[0].connection, "USB / device");

  // Order matters: index 2 is the battery metric, which the other tests index directly. The memory
  // figure follows from its sizes: 4.57 of 7.49 GB is the 61% shown.
  const std::vector<HighlightMetric> expected_metrics = {
      {"内部存储", "34% | 74.50 GB / 112.85 GB", "来源: df -k /data"},
      {"运行内存", "61% | 4.57 GB / 7.49 GB", "来源: /proc/meminfo"},
      {"电池电量", "85% / Charging", "电池温度 30.5°C"},
      {"Android 版本", "14", "API 34"},
      {"网络地址", "192.168.1.23", "来源: ip -4 addr show wlan0"},
  };
  ASSERT_EQ(s.highlight_metrics.size(), expected_metrics.size());
  for (size_t i = 0; i < expected_metrics.size(); ++i) {
    EXPECT_EQ(s.highlight_metrics[i].label, expected_metrics[i].label);
    EXPECT_EQ(s.highlight_metrics[i].value, expected_metrics[i].value) << expected_metrics[i].label;
    EXPECT_EQ(s.highlight_metrics[i].hint, expected_metrics[i].hint) << expected_metrics[i].label;
  }

  ASSERT_EQ(s.detail_groups.size(), 1u);
  EXPECT_EQ(s.detail_groups[0].title, "系统详情");
  EXPECT_EQ(s.detail_groups[0].description, "由 adb 实时采集");
  std::vector<std::string> labels;
  for (const auto& e : s.detail_groups[0].entries) labels.push_back(e.label);
  EXPECT_EQ(labels, kReadyDetailLabels);
  const std::map<std::string, std::string> expected_details = {
      {"品牌", "google"},
      {"安卓版本", "14"},
      {"操作系统", "Android 14(34)"},
      {"CPU 代号", "zuma"},
      {"CPU 架构", "arm64-v8a"},
      {"硬件平台", "shiba"},
      {"主板 ID", "38121FDJH00A1B"},
      {"分辨率", "1080x2400"},
      {"显示密度", "420"},
      {"解锁状态", "locked"},
      {"AB 分区", "支持 A/B"},
      {"VNDK 版本", "34"},
      {"开机时长", "3h 25m 45s"},
      {"构建日期", "Tue Apr 16 18:21:40 UTC 2024"},
      {"编译版本", "11583682"},
      {"版本信息", "AP1A.240505.004"},
      {"内核版本", "5.15.123-android14-11-gb2f7a5c1e3d4-ab11583682"},
      {"产品标识", "shiba"},
      {"安全补丁", "2024-05-05"},
  };
  EXPECT_EQ(details_of(s), expected_details);

  EXPECT_EQ(s.tool_modules.size(), 3u);
  ASSERT_EQ(s.recent_events.size(), 3u);
  EXPECT_EQ(s.recent_events[0].title, "设备读取成功");
  EXPECT_EQ(s.recent_events[0].detail, "当前设备: " + serial + " (shiba)");
  EXPECT_EQ(s.recent_events[1].title, "系统参数已更新");
  EXPECT_EQ(s.recent_events[1].detail, "补丁级别: 2024-05-05");
  EXPECT_EQ(s.recent_events[2].title, "网络状态");
  EXPECT_EQ(s.recent_events[2].detail, "wlan0: 192.168.1.23");
  for (const auto& event : s.recent_events) EXPECT_TRUE(starts_with(event.time, "T+")) << event.time;

  EXPECT_EQ(adb.shell_commands(0), kNineReads);
}

TEST(CollectDashboard, TwoDevicesWithASelectionShowTheSelectedOne) {
  FakeAdb adb({"pixel", "xiaomi"});
  const Result<DashboardSnapshot> collected = collect_dashboard(adb.serial(1));
  ASSERT_TRUE(collected.ok()) << collected.error();
  const DashboardSnapshot& s = collected.value();
  EXPECT_EQ(s.bridge_status, "已连接 2 台设备");
  EXPECT_EQ(s.selected_device.serial, adb.serial(1));
  EXPECT_EQ(s.selected_device.name, "2211133C");
  EXPECT_EQ(s.connected_devices.size(), 2u);
  EXPECT_EQ(details_of(s).at("品牌"), "Xiaomi");
  // A property that is absent still gets its row, with an empty value rather than "--".
  EXPECT_EQ(details_of(s).at("主板 ID"), "");  // listed with an empty value
  // wm size reports the physical size and an override; the detail shows the physical one.
  EXPECT_EQ(details_of(s).at("分辨率"), "1080x2400");  // the physical size, not the override
  EXPECT_EQ(s.highlight_metrics[2].value, "47% / Discharging");
  // A negative temperature keeps its sign and one decimal.
  EXPECT_EQ(s.highlight_metrics[2].hint, "电池温度 -5.2°C");
  // Only the selected device is read; the other device gets no shell commands.
  EXPECT_TRUE(adb.shell_commands(0).empty());  // nothing read from the other device

  // A selection that is no longer attached: the first ready device adb lists.
  const Result<DashboardSnapshot> fallback = collect_dashboard(std::string("gone-serial"));
  ASSERT_TRUE(fallback.ok());
  // The fallback is the first ready device in adb's order, which is also the first row.
  EXPECT_EQ(fallback->selected_device.serial, fallback->connected_devices.at(0).serial);
}

// A selected device that is attached but unauthorized is shown as not ready, even though another
// device is ready, and neither device is read.
TEST(CollectDashboard, SelectedButUnauthorizedDeviceGivesTheNotReadySnapshot) {
  FakeAdb adb({"pixel", "xiaomi"});
  adb.devices().set_state(0, "unauthorized");
  const Result<DashboardSnapshot> collected = collect_dashboard(adb.serial(0));
  ASSERT_TRUE(collected.ok()) << collected.error();
  const DashboardSnapshot& s = collected.value();
  EXPECT_EQ(s.bridge_status, "设备 " + adb.serial(0) + " 当前状态：unauthorized");
  EXPECT_EQ(s.selected_device.name, "设备未就绪");  // unauthorized devices list no model
  EXPECT_EQ(s.connected_devices.size(), 2u);
  EXPECT_TRUE(s.detail_groups.empty());
  EXPECT_TRUE(adb.shell_commands(0).empty());
  EXPECT_TRUE(adb.shell_commands(1).empty());

  // Without a selection the ready one is shown.
  const Result<DashboardSnapshot> other = collect_dashboard(std::nullopt);
  ASSERT_TRUE(other.ok());
  EXPECT_EQ(other->selected_device.serial, adb.serial(1));
  EXPECT_EQ(other->bridge_status, "已连接 2 台设备");
}

TEST(CollectDashboard, OfflineDeviceAndNoDevice) {
  FakeAdb adb({"pixel"});
  adb.devices().set_state(0, "offline");
  Result<DashboardSnapshot> offline = collect_dashboard(std::nullopt);
  ASSERT_TRUE(offline.ok()) << offline.error();
  EXPECT_EQ(offline->bridge_status, "设备 " + adb.serial(0) + " 当前状态：offline");
  EXPECT_EQ(offline->selected_device.connection, "USB / offline");

  // Setting the state to "gone" leaves no usable device, yet the call still succeeds. It shows the
  // no-device status and "--" serial, and still reads the adb version.
  adb.devices().set_state(0, "gone");
  Result<DashboardSnapshot> none = collect_dashboard(std::nullopt);
  ASSERT_TRUE(none.ok()) << none.error();
  EXPECT_EQ(none->bridge_status, "未检测到已连接设备，请检查 USB 连接和调试授权。");
  EXPECT_EQ(none->selected_device.serial, "--");
  EXPECT_TRUE(starts_with(none->daemon_version, "Android Debug Bridge version"));
  EXPECT_TRUE(adb.shell_commands(0).empty());
}

// Every read fails, because its tool is missing or its file is empty, yet the result is still a
// ready snapshot. Failed values become "--", and the composite texts are assembled from those "--"
// parts.
TEST(CollectDashboard, DeviceWhoseEveryReadFailsStillGivesAReadySnapshot) {
  testing::TempDir dir;
  const std::string profile = testing::write_profile(
      dir, "broken",
      // cat stays (the fixture needs it); its two files answer nothing usable.
      R"({"extends": "pixel", "meminfo": "", "uptime": "",)"
      R"("faults": {"missing_tools": ["getprop", "dumpsys", "df", "wm", "ip", "uname"]}})");
  FakeAdb adb({profile});
  const Result<DashboardSnapshot> collected = collect_dashboard(std::nullopt);
  ASSERT_TRUE(collected.ok()) << collected.error();
  const DashboardSnapshot& s = collected.value();
  EXPECT_EQ(s.selected_device.state, "online");
  EXPECT_EQ(s.selected_device.name, "Pixel_8");  // from the device list
  EXPECT_EQ(s.selected_device.tags, (std::vector<std::string>{"Android --", "API --", "电池 --"}));
  ASSERT_EQ(s.highlight_metrics.size(), 5u);
  EXPECT_EQ(s.highlight_metrics[2].hint, "电池温度 --");
  const auto details = details_of(s);
  EXPECT_EQ(details.size(), 19u);
  for (const auto& [label, value] : details) {
    if (label == "解锁状态") {
      EXPECT_EQ(value, "unknown");
    } else if (label == "AB 分区") {
      // When no A/B information was read, the fixed negative text is shown rather than "--".
      EXPECT_EQ(value, "不支持 A/B");
    } else if (label == "产品标识") {
      // The product identifier keeps its value even though getprop is missing.
      EXPECT_EQ(value, "shiba");
    } else if (label == "操作系统") {
      EXPECT_EQ(value, "Android --(--)");
    } else {
      EXPECT_EQ(value, "--") << label;
    }
  }
  // A failed read does not stop the reads after it; all nine are still sent in order.
  EXPECT_EQ(adb.shell_commands(0), kNineReads);  // every read was tried
}

// Among these cases, only a missing adb makes collect_dashboard return an error. A missing device
// and failed reads still give a snapshot.
TEST(CollectDashboard, MissingAdbIsTheOnlyFailure) {
  testing::TempDir empty;
  testing::IsolatedAdbEnvironment isolated(empty.path().string());
  const Result<DashboardSnapshot> collected = collect_dashboard(std::nullopt);
  ASSERT_FALSE(collected.ok());
  EXPECT_EQ(collected.error(), kAdbNotFound);
}

}  // namespace
}  // namespace quorvel
