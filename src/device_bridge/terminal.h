// Opening a terminal window prepared for adb on the active device. The
// terminal is started and forgotten; each call opens one more.
#pragma once

#include <optional>
#include <string>

#include "common/app_handle.h"
#include "device_bridge/dashboard_state.h"
#include "platform/result.h"

namespace quorvel {

inline constexpr const char* kTerminalAdbMissing = "未找到 adb。请先安装 Android platform-tools，或把 adb 加入 PATH。";

Result<void> open_adb_terminal(const AppHandle& app, const DashboardState& state);

// The device the terminal works with: the selection when usable, else the
// serial the stored snapshot shows when usable, else none.
std::optional<std::string> terminal_serial(const DashboardState& state);

// The platform half: starts the terminal with the script for that serial
// and PATH (none: inherited). Its error is the system's reason alone.
Result<void> launch_terminal(const std::optional<std::string>& serial, const std::optional<std::string>& path_value);

}  // namespace quorvel
