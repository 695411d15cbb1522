// The dashboard's data as the UI receives it: one snapshot record with its
// item records, their JSON form, and the fixed snapshots that stand in when
// there is no device data (start-up, no device, a failed refresh).
//
// The UI finds metrics and details by their exact label texts, never by
// position, so labels are part of the contract with the page.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace quorvel {

inline constexpr const char* kWorkspaceName = "Quorvel ADB Toolbox";
inline constexpr const char* kActiveProfile = "USB 调试工作台";
inline constexpr const char* kMissingValue = "--";

struct SelectedDevice {
  std::string name;
  std::string subtitle;
  std::string serial;      // "--" when there is no device
  std::string connection;  // "USB / {state}", "--" when there is no device
  std::string state;       // "online" or "offline"
  std::vector<std::string> tags;
};

struct ConnectedDevice {
  std::string serial;
  std::string name;
  std::string state;  // adb's word: "device", "offline", "unauthorized", ...
  std::string connection;
};

struct HighlightMetric {
  std::string label;
  std::string value;
  std::string hint;
};

struct DetailEntry {
  std::string label;
  std::string value;
};

struct DetailGroup {
  std::string title;
  std::string description;
  std::vector<DetailEntry> entries;
};

struct ToolModule {
  std::string name;
  std::string summary;
  std::string status;
};

struct RecentEvent {
  std::string time;  // "T+{seconds}"
  std::string title;
  std::string detail;
};

struct DashboardSnapshot {
  std::string workspace_name;
  std::string updated_at;
  std::string bridge_status;
  std::string daemon_version;
  std::string active_profile;
  SelectedDevice selected_device;
  std::vector<ConnectedDevice> connected_devices;
  std::vector<HighlightMetric> highlight_metrics;
  std::vector<DetailGroup> detail_groups;
  std::vector<ToolModule> tool_modules;
  std::vector<RecentEvent> recent_events;
};

// JSON with camelCase keys in field order, every key written.
nlohmann::ordered_json to_json(const SelectedDevice& device);
nlohmann::ordered_json to_json(const ConnectedDevice& device);
nlohmann::ordered_json to_json(const HighlightMetric& metric);
nlohmann::ordered_json to_json(const DetailEntry& entry);
nlohmann::ordered_json to_json(const DetailGroup& group);
nlohmann::ordered_json to_json(const ToolModule& module);
nlohmann::ordered_json to_json(const RecentEvent& event);
nlohmann::ordered_json to_json(const DashboardSnapshot& snapshot);

// Compact JSON text, non-ASCII written as UTF-8 (not as \u escapes). Never
// fails: a byte sequence that is not UTF-8 is written as U+FFFD.
std::string to_json_text(const DashboardSnapshot& snapshot);

// Whole seconds since 1970-01-01 UTC, fraction dropped; 0 before 1970.
unsigned long long seconds_since_epoch(std::chrono::system_clock::time_point now);

// The updatedAt stamp: "T+{seconds} (实时刷新)".
std::string refresh_label();
std::string refresh_label_at(std::chrono::system_clock::time_point now);
// The time of a recent event: "T+{seconds}".
std::string event_time();
std::string event_time_at(std::chrono::system_clock::time_point now);

std::vector<ToolModule> default_tool_modules();

// What every snapshot shares: the fixed workspace, profile and tool modules
// around the given status, adb version and stamp; devices, metrics, details
// and events are left empty for the caller.
DashboardSnapshot snapshot_frame(std::string bridge_status, std::string daemon_version, std::string updated_at);

// The device-less snapshot: at start-up, with no device attached, and under
// the error snapshot.
DashboardSnapshot placeholder_snapshot(const std::string& bridge_status, std::string daemon_version,
                                       std::string updated_at);

// A failed refresh or an unreadable stored snapshot: "ADB 读取失败：{message}".
DashboardSnapshot error_snapshot(const std::string& message);

// The snapshot stored before the first refresh has run.
DashboardSnapshot initial_snapshot();

}  // namespace quorvel
