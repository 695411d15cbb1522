/*
 * Tests turn DashboardSnapshot values into the exact JSON text the dashboard receives, and check
 * the fixed snapshots and the time labels that go with them. Snapshots come from
 * placeholder_snapshot, error_snapshot or initial_snapshot and are written with to_json_text or
 * to_json. ordered_json keeps keys in insertion order, so keys_of reads back the order the writer
 * used. The label tests build explicit system_clock time points, so no result depends on when the
 * tests run.
 */
#include "device_bridge/dashboard_snapshot.h"

#include <gtest/gtest.h>

#include <chrono>

namespace quorvel {
namespace {

using nlohmann::ordered_json;

// Collects an object's keys in iteration order. With ordered_json that is insertion order, so
// comparing the result to a list checks the writer's field order.
std::vector<std::string> keys_of(const ordered_json& object) {
  std::vector<std::string> keys;
  for (const auto& item : object.items()) keys.push_back(item.key());
  return keys;
}

TEST(DashboardSnapshotJson, PlaceholderIsCompactUtf8WithEveryKeyInOrder) {
  DashboardSnapshot snapshot = placeholder_snapshot("未检测到已连接设备，请检查 USB 连接和调试授权。",
                                                    "Android Debug Bridge version 1.0.41", "T+5 (实时刷新)");
  // Pinned to "T+5" so every byte of the expected text is known. The placeholder takes only the
  // updatedAt label as an argument.
  snapshot.recent_events[0].time = "T+5";
  const std::string text = to_json_text(snapshot);
  EXPECT_EQ(text,
            R"json({"workspaceName":"Quorvel ADB Toolbox","updatedAt":"T+5 (实时刷新)",)json"
            R"json("bridgeStatus":"未检测到已连接设备，请检查 USB 连接和调试授权。",)json"
            R"json("daemonVersion":"Android Debug Bridge version 1.0.41","activeProfile":"USB 调试工作台",)json"
            R"json("selectedDevice":{"name":"未检测到设备","subtitle":"请连接设备并确认已开启 USB 调试",)json"
            R"json("serial":"--","connection":"--","state":"offline","tags":["等待连接"]},)json"
            R"json("connectedDevices":[],)json"
            R"json("highlightMetrics":[{"label":"内部存储","value":"--","hint":"等待设备连接"},)json"
            R"json({"label":"运行内存","value":"--","hint":"等待设备连接"},)json"
            R"json({"label":"电池电量","value":"--","hint":"等待设备连接"}],)json"
            R"json("detailGroups":[],)json"
            R"json("toolModules":[{"name":"ADB 执行层","summary":"统一封装 adb 调用和错误处理","status":"已接入"},)json"
            R"json({"name":"设备快照层","summary":"将 getprop / dumpsys / meminfo 结果结构化","status":"已接入"},)json"
            R"json({"name":"终端交互层","summary":"一键拉起 ADB 命令窗口与快捷菜单","status":"已接入"}],)json"
            R"json("recentEvents":[{"time":"T+5","title":"等待设备连接","detail":"连接设备后会自动刷新首页信息。"}]})json");
}

TEST(DashboardSnapshotJson, ItemRecordsKeepTheirFieldOrder) {
  DashboardSnapshot snapshot = placeholder_snapshot("s", "v", "u");
  snapshot.connected_devices.push_back({"SER1", "Pixel 7", "device", "USB / device"});
  snapshot.detail_groups.push_back({"系统详情", "由 adb 实时采集", {{"品牌", "google"}}});
  // Uses the JSON value rather than the text so nested records can be indexed. One connected
  // device and one single-entry detail group give every nested array an element to inspect.
  const ordered_json json = to_json(snapshot);
  EXPECT_EQ(keys_of(json), (std::vector<std::string>{"workspaceName", "updatedAt", "bridgeStatus", "daemonVersion",
                                                     "activeProfile", "selectedDevice", "connectedDevices",
                                                     "highlightMetrics", "detailGroups", "toolModules",
                                                     "recentEvents"}));
  EXPECT_EQ(keys_of(json["selectedDevice"]),
            (std::vector<std::string>{"name", "subtitle", "serial", "connection", "state", "tags"}));
  EXPECT_EQ(keys_of(json["connectedDevices"][0]), (std::vector<std::string>{"serial", "name", "state", "connection"}));
  EXPECT_EQ(keys_of(json["detailGroups"][0]), (std::vector<std::string>{"title", "description", "entries"}));
  EXPECT_EQ(keys_of(json["detailGroups"][0]["entries"][0]), (std::vector<std::string>{"label", "value"}));
  EXPECT_EQ(keys_of(json["recentEvents"][0]), (std::vector<std::string>{"time", "title", "detail"}));
  EXPECT_EQ(keys_of(json["toolModules"][0]), (std::vector<std::string>{"name", "summary", "status"}));
}

TEST(DashboardSnapshotJson, SpecialCharactersAreEscapedAndReadBack) {
  const std::string message = "say \"hi\"\\ then\nnew line\t\x01 中文";
  const DashboardSnapshot snapshot = error_snapshot(message);
  const std::string text = to_json_text(snapshot);
  EXPECT_NE(text.find(R"(say \"hi\"\\ then\nnew line\t\u0001 中文)"), std::string::npos) << text;
  EXPECT_EQ(nlohmann::json::parse(text)["bridgeStatus"], "ADB 读取失败：" + message);
}

TEST(DashboardSnapshotJson, BytesThatAreNotUtf8DoNotBreakTheWriter) {
  DashboardSnapshot snapshot = placeholder_snapshot("s", "v", "u");
  snapshot.selected_device.serial = "bad\xff";
  const std::string text = to_json_text(snapshot);
  // The lone 0xFF byte is not valid UTF-8. The writer puts U+FFFD (bytes EF BF BD) in its place
  // instead of failing.
  EXPECT_NE(text.find("bad\xEF\xBF\xBD"), std::string::npos);
}

TEST(FixedSnapshots, ErrorAndInitialSnapshots) {
  // An empty message leaves only the fixed prefix in bridge_status.
  const DashboardSnapshot error = error_snapshot("");
  EXPECT_EQ(error.bridge_status, "ADB 读取失败：");
  EXPECT_EQ(error.daemon_version, "ADB 不可用");
  EXPECT_EQ(error.selected_device.serial, "--");
  EXPECT_EQ(error.highlight_metrics.size(), 3u);
  EXPECT_EQ(error.recent_events.size(), 1u);
  EXPECT_EQ(error.tool_modules.size(), 3u);

  const DashboardSnapshot initial = initial_snapshot();
  EXPECT_EQ(initial.bridge_status, "设备状态初始化中...");
  EXPECT_EQ(initial.daemon_version, "ADB 初始化中");
  EXPECT_EQ(initial.workspace_name, "Quorvel ADB Toolbox");
  EXPECT_EQ(initial.active_profile, "USB 调试工作台");
}

TEST(RefreshLabel, SecondsSinceEpochWithFloorAtZero) {
  using std::chrono::system_clock;
  const auto at = [](long long seconds, long long extra_ms = 0) {
    return system_clock::time_point(std::chrono::seconds(seconds) + std::chrono::milliseconds(extra_ms));
  };
  // Milliseconds are dropped, not rounded: 1700000000 s plus 999 ms still reads T+1700000000.
  // event_time_at gives the same count without the suffix.
  EXPECT_EQ(refresh_label_at(at(1700000000, 999)), "T+1700000000 (实时刷新)");
  EXPECT_EQ(event_time_at(at(1700000000, 999)), "T+1700000000");
  // A day before the epoch, and one millisecond before it, both floor to T+0 instead of showing a
  // negative count.
  EXPECT_EQ(refresh_label_at(at(-86400)), "T+0 (实时刷新)");
  EXPECT_EQ(event_time_at(at(0, -1)), "T+0");
  EXPECT_EQ(refresh_label_at(at(0)), "T+0 (实时刷新)");
}

}  // namespace
}  // namespace quorvel
