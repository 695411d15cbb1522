// Collecting one DashboardSnapshot from adb: the version, the device list,
// the choice of the device to show and, for a ready device, its facts.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "device_bridge/dashboard_snapshot.h"
#include "device_bridge/device_facts.h"
#include "device_bridge/device_list.h"
#include "platform/result.h"

namespace quorvel {

inline constexpr const char* kNoDeviceStatus = "未检测到已连接设备，请检查 USB 连接和调试授权。";
inline constexpr const char* kUnknownAdbVersion = "ADB 版本未知";

// Runs `adb version`, `adb devices -l` and, for a ready device, its nine
// reads. Fails only when the device listing fails, with adb's error text.
Result<DashboardSnapshot> collect_dashboard(const std::optional<std::string>& selected);

// The first non-blank line of `adb version`, trimmed, or "ADB 版本未知".
std::string adb_version_text(const Result<std::string>& version_output);

// The entry to show: the selected serial when attached (ready or not), else
// the first ready device, else the first one. None for an empty list.
std::optional<size_t> choose_device(const std::vector<DeviceListEntry>& entries,
                                    const std::optional<std::string>& selected);

DashboardSnapshot not_ready_snapshot(const DeviceListEntry& chosen, std::vector<ConnectedDevice> rows,
                                     std::string version, std::string updated_at);
DashboardSnapshot ready_snapshot(const DeviceListEntry& chosen, size_t entry_count, std::vector<ConnectedDevice> rows,
                                 const DeviceFacts& facts, std::string version, std::string updated_at);

}  // namespace quorvel
