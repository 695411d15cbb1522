/*
 * Builds the dashboard snapshot from two adb runs, "adb version" and "adb devices -l".
 * collect_dashboard picks one listed entry with choose_device. It gives a placeholder snapshot
 * when nothing is listed, a not-ready snapshot when the chosen entry's state is not "device", and
 * otherwise a ready snapshot filled from read_device_facts. A failed version run is turned into
 * kUnknownAdbVersion, while a failed listing fails the whole collection.
 */
#include "device_bridge/dashboard_collection.h"

#include <utility>

#include "device_bridge/adb.h"
#include "platform/text.h"

namespace quorvel {

// Takes the first line that is not blank, trimmed. A failed run, or output made only of blank
// lines, gives kUnknownAdbVersion.
std::string adb_version_text(const Result<std::string>& version_output) {
  if (version_output.ok()) {
    for (std::string_view line : split_lines(version_output.value())) {
      std::string text = trim(line);
      if (!text.empty()) return text;
    }
  }
  return kUnknownAdbVersion;
}

// Priority: the selected serial while it is still listed, else the first entry in state "device",
// else the first entry whatever its state. Only an empty list gives none. With entries A (offline)
// and B (device) and C selected, the result is 1.
std::optional<size_t> choose_device(const std::vector<DeviceListEntry>& entries,
                                    const std::optional<std::string>& selected) {
  if (entries.empty()) return std::nullopt;
  if (selected) {
    for (size_t i = 0; i < entries.size(); ++i) {
      if (entries[i].serial == *selected) return i;
    }
  }
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].state == "device") return i;
  }
  return 0;
}

DashboardSnapshot not_ready_snapshot(const DeviceListEntry& chosen, std::vector<ConnectedDevice> rows,
                                     std::string version, std::string updated_at) {
  // The status line names the serial and adb's raw state word, for example "unauthorized".
  DashboardSnapshot snapshot = snapshot_frame("设备 " + chosen.serial + " 当前状态：" + chosen.state,
                                              std::move(version), std::move(updated_at));
  // An entry without a model shows "设备未就绪" in place of a name.
  snapshot.selected_device = SelectedDevice{chosen.model.empty() ? "设备未就绪" : chosen.model,
                                            "设备已连接但未处于可调试状态。",
                                            chosen.serial,
                                            "USB / " + chosen.state,
                                            "offline",
                                            {"检查授权弹窗", "确认 USB 调试开启"}};
  snapshot.connected_devices = std::move(rows);
  // Every metric shows kMissingValue, since no facts are read from a device that is not ready.
  snapshot.highlight_metrics = {
      {"内部存储", kMissingValue, "等待设备就绪"},
      {"运行内存", kMissingValue, "等待设备就绪"},
      {"电池电量", kMissingValue, "等待设备就绪"},
  };
  snapshot.recent_events = {
      {event_time(), "设备状态异常", "检测到设备 " + chosen.serial + "，当前状态为 " + chosen.state + "。"}};
  return snapshot;
}

DashboardSnapshot ready_snapshot(const DeviceListEntry& chosen, size_t entry_count, std::vector<ConnectedDevice> rows,
                                 const DeviceFacts& facts, std::string version, std::string updated_at) {
  const DeviceFacts& f = facts;
  // The count covers every listed entry, including entries that are not ready.
  DashboardSnapshot snapshot = snapshot_frame("已连接 " + std::to_string(entry_count) + " 台设备", std::move(version),
                                              std::move(updated_at));
  snapshot.selected_device = SelectedDevice{f.model,
                                            "设备在线，已读取实时参数",
                                            chosen.serial,
                                            "USB / " + chosen.state,
                                            "online",
                                            {"Android " + f.release, "API " + f.sdk, "电池 " + f.battery}};
  snapshot.connected_devices = std::move(rows);
  snapshot.highlight_metrics = {
      {"内部存储", f.storage, "来源: df -k /data"},
      {"运行内存", f.memory, "来源: /proc/meminfo"},
      {"电池电量", f.battery, "电池温度 " + f.temperature},
      {"Android 版本", f.release, "API " + f.sdk},
      {"网络地址", f.ip_address, "来源: ip -4 addr show wlan0"},
  };
  snapshot.detail_groups = {DetailGroup{"系统详情",
                                        "由 adb 实时采集",
                                        {
                                            {"品牌", f.brand},
                                            {"安卓版本", f.release},
                                            {"操作系统", "Android " + f.release + "(" + f.sdk + ")"},
                                            {"CPU 代号", f.cpu_code},
                                            {"CPU 架构", f.abi},
                                            {"硬件平台", f.hardware},
                                            {"主板 ID", f.chip_id},
                                            {"分辨率", f.resolution},
                                            {"显示密度", f.density},
                                            {"解锁状态", f.unlock_state},
                                            {"AB 分区", f.ab_support},
                                            {"VNDK 版本", f.vndk},
                                            {"开机时长", f.uptime},
                                            {"构建日期", f.build_date},
                                            {"编译版本", f.incremental},
                                            {"版本信息", f.display_id},
                                            {"内核版本", f.kernel},
                                            {"产品标识", f.device},
                                            {"安全补丁", f.security_patch},
                                        }}};
  // event_time is called once per event, so the three events carry their own times.
  snapshot.recent_events = {
      {event_time(), "设备读取成功", "当前设备: " + chosen.serial + " (" + f.device + ")"},
      {event_time(), "系统参数已更新", "补丁级别: " + f.security_patch},
      {event_time(), "网络状态", "wlan0: " + f.ip_address},
  };
  return snapshot;
}

Result<DashboardSnapshot> collect_dashboard(const std::optional<std::string>& selected) {
  // Taken before either adb run, so the label marks when the refresh began.
  std::string updated_at = refresh_label();
  // A failed version run does not stop the collection; only its text changes.
  std::string version = adb_version_text(run_adb({"version"}));
  Result<std::string> listing = run_adb({"devices", "-l"});
  // A failed listing is returned with adb's own text, and no snapshot is built.
  if (!listing.ok()) return make_error(listing.error());

  const std::vector<DeviceListEntry> entries = parse_device_list(listing.value());
  // Rows are built from every entry before one is chosen, so both kinds of snapshot list every
  // device.
  std::vector<ConnectedDevice> rows = connected_device_rows(entries);
  const std::optional<size_t> chosen_index = choose_device(entries, selected);
  if (!chosen_index) return placeholder_snapshot(kNoDeviceStatus, std::move(version), std::move(updated_at));

  const DeviceListEntry& chosen = entries[*chosen_index];
  if (chosen.state != "device") {
    return not_ready_snapshot(chosen, std::move(rows), std::move(version), std::move(updated_at));
  }
  // Reached only for an entry in state "device", so facts are read only from a device in that
  // state.
  const DeviceFacts facts = read_device_facts(chosen.serial, chosen.model, chosen.device);
  return ready_snapshot(chosen, entries.size(), std::move(rows), facts, std::move(version), std::move(updated_at));
}

}  // namespace quorvel
