/*
 * Turns the dashboard records into JSON text and builds the fixed snapshots shown when there is no
 * device data. Each to_json overload writes every field of its record into an ordered_json, which
 * keeps insertion order, so keys appear in the text in the order written here. Nested records and
 * lists go through array_of, which picks the to_json overload for each element type.
 * snapshot_frame fills the parts every snapshot shares, placeholder_snapshot adds the device-less
 * device, metrics and event on top of it, and error_snapshot and initial_snapshot are
 * placeholder_snapshot with fixed status and version texts.
 */
#include "device_bridge/dashboard_snapshot.h"

#include <utility>

namespace quorvel {

using nlohmann::ordered_json;

namespace {

// Each element is converted by the to_json overload declared for its type, so a list of a type
// without such an overload does not compile.
template <class T>
ordered_json array_of(const std::vector<T>& items) {
  ordered_json array = ordered_json::array();
  for (const T& item : items) array.push_back(to_json(item));
  return array;
}

// Strings have no to_json overload here and are pushed as JSON strings directly.
ordered_json array_of_texts(const std::vector<std::string>& texts) {
  ordered_json array = ordered_json::array();
  for (const std::string& text : texts) array.push_back(text);
  return array;
}

}  // namespace

ordered_json to_json(const SelectedDevice& device) {
  ordered_json object = ordered_json::object();
  object["name"] = device.name;
  object["subtitle"] = device.subtitle;
  object["serial"] = device.serial;
  object["connection"] = device.connection;
  object["state"] = device.state;
  object["tags"] = array_of_texts(device.tags);
  return object;
}

ordered_json to_json(const ConnectedDevice& device) {
  ordered_json object = ordered_json::object();
  object["serial"] = device.serial;
  object["name"] = device.name;
  object["state"] = device.state;
  object["connection"] = device.connection;
  return object;
}

ordered_json to_json(const HighlightMetric& metric) {
  ordered_json object = ordered_json::object();
  object["label"] = metric.label;
  object["value"] = metric.value;
  object["hint"] = metric.hint;
  return object;
}

ordered_json to_json(const DetailEntry& entry) {
  ordered_json object = ordered_json::object();
  object["label"] = entry.label;
  object["value"] = entry.value;
  return object;
}

ordered_json to_json(const DetailGroup& group) {
  ordered_json object = ordered_json::object();
  object["title"] = group.title;
  object["description"] = group.description;
  object["entries"] = array_of(group.entries);
  return object;
}

ordered_json to_json(const ToolModule& module) {
  ordered_json object = ordered_json::object();
  object["name"] = module.name;
  object["summary"] = module.summary;
  object["status"] = module.status;
  return object;
}

ordered_json to_json(const RecentEvent& event) {
  ordered_json object = ordered_json::object();
  object["time"] = event.time;
  object["title"] = event.title;
  object["detail"] = event.detail;
  return object;
}

// Each nested record and list is converted by its own overload or by array_of, so the whole
// snapshot becomes one JSON object.
ordered_json to_json(const DashboardSnapshot& snapshot) {
  ordered_json object = ordered_json::object();
  object["workspaceName"] = snapshot.workspace_name;
  object["updatedAt"] = snapshot.updated_at;
  object["bridgeStatus"] = snapshot.bridge_status;
  object["daemonVersion"] = snapshot.daemon_version;
  object["activeProfile"] = snapshot.active_profile;
  object["selectedDevice"] = to_json(snapshot.selected_device);
  object["connectedDevices"] = array_of(snapshot.connected_devices);
  object["highlightMetrics"] = array_of(snapshot.highlight_metrics);
  object["detailGroups"] = array_of(snapshot.detail_groups);
  object["toolModules"] = array_of(snapshot.tool_modules);
  object["recentEvents"] = array_of(snapshot.recent_events);
  return object;
}

// The arguments mean no indentation, UTF-8 written as is rather than escaped, and the replace
// handler; without that handler nlohmann's dump throws a type_error on invalid UTF-8.
std::string to_json_text(const DashboardSnapshot& snapshot) {
  // Texts come from adb output decoded with replacement, but a serial typed
  // in the UI passes through untouched; replacing keeps the writer total.
  return to_json(snapshot).dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

unsigned long long seconds_since_epoch(std::chrono::system_clock::time_point now) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  // duration_cast truncates toward zero, so 90.9 s gives 90 and -0.5 s already gives 0; only whole
  // negative seconds reach the clamp.
  return seconds < 0 ? 0ULL : static_cast<unsigned long long>(seconds);
}

// The _at form takes the clock reading as a parameter; with 90.9 s past the epoch it gives "T+90
// (实时刷新)".
std::string refresh_label_at(std::chrono::system_clock::time_point now) {
  return "T+" + std::to_string(seconds_since_epoch(now)) + " (实时刷新)";
}

std::string refresh_label() { return refresh_label_at(std::chrono::system_clock::now()); }

// Same seconds as the refresh label without the suffix: 90.9 s gives "T+90".
std::string event_time_at(std::chrono::system_clock::time_point now) {
  return "T+" + std::to_string(seconds_since_epoch(now));
}

std::string event_time() { return event_time_at(std::chrono::system_clock::now()); }

std::vector<ToolModule> default_tool_modules() {
  return {
      {"ADB 执行层", "统一封装 adb 调用和错误处理", "已接入"},
      {"设备快照层", "将 getprop / dumpsys / meminfo 结果结构化", "已接入"},
      {"终端交互层", "一键拉起 ADB 命令窗口与快捷菜单", "已接入"},
  };
}

// selected_device stays default-constructed (all empty strings), so every caller must fill it.
DashboardSnapshot snapshot_frame(std::string bridge_status, std::string daemon_version, std::string updated_at) {
  DashboardSnapshot snapshot;
  snapshot.workspace_name = kWorkspaceName;
  snapshot.updated_at = std::move(updated_at);
  snapshot.bridge_status = std::move(bridge_status);
  snapshot.daemon_version = std::move(daemon_version);
  snapshot.active_profile = kActiveProfile;
  snapshot.tool_modules = default_tool_modules();
  return snapshot;
}

// The device serial is "--", which the refresh's selection-following treats as no selection. The
// event time is read from the clock separately from updated_at, so the two stamps can differ by a
// second.
DashboardSnapshot placeholder_snapshot(const std::string& bridge_status, std::string daemon_version,
                                       std::string updated_at) {
  DashboardSnapshot snapshot = snapshot_frame(bridge_status, std::move(daemon_version), std::move(updated_at));
  snapshot.selected_device = SelectedDevice{
      "未检测到设备", "请连接设备并确认已开启 USB 调试", kMissingValue, kMissingValue, "offline", {"等待连接"}};
  snapshot.highlight_metrics = {
      {"内部存储", kMissingValue, "等待设备连接"},
      {"运行内存", kMissingValue, "等待设备连接"},
      {"电池电量", kMissingValue, "等待设备连接"},
  };
  snapshot.recent_events = {{event_time(), "等待设备连接", "连接设备后会自动刷新首页信息。"}};
  return snapshot;
}

// The version text is "ADB 不可用" whatever the message says, and the message is appended after the
// fixed prefix unchanged.
DashboardSnapshot error_snapshot(const std::string& message) {
  return placeholder_snapshot("ADB 读取失败：" + message, "ADB 不可用", refresh_label());
}

// make_dashboard_state stores this as the state's first snapshot.
DashboardSnapshot initial_snapshot() {
  return placeholder_snapshot("设备状态初始化中...", "ADB 初始化中", refresh_label());
}

}  // namespace quorvel
