#include "device_bridge/terminal.h"

#include "device_bridge/adb.h"
#include "platform/env.h"
#include "platform/text.h"

namespace quorvel {

std::optional<std::string> terminal_serial(const DashboardState& state) {
  if (auto selected = get_selected_serial(state)) {
    std::string serial = trim(*selected);
    if (!is_placeholder_serial(serial)) return serial;
  }
  std::string shown = trim(get_device_dashboard(state).selected_device.serial);
  if (!is_placeholder_serial(shown)) return shown;
  return std::nullopt;
}

Result<void> open_adb_terminal(const AppHandle& app, const DashboardState& state) {
  const std::optional<std::string> serial = terminal_serial(state);

  std::optional<std::filesystem::path> folder = find_resource_platform_tools(app);
  std::optional<std::filesystem::path> nearby = find_nearby_platform_tools();
  if (!folder) folder = nearby;
  if (!folder && !nearby) folder = find_sdk_platform_tools();
  const bool on_path = adb_on_path();
  if (!folder && !on_path) return make_error(kTerminalAdbMissing);

  std::optional<std::string> path_value;
  if (folder) {
    Result<std::string> joined = path_with_extra_folders({*folder});
    if (!joined.ok()) return make_error(joined.error());
    path_value = std::move(joined).value();
  }

  Result<void> launched = launch_terminal(serial, path_value);
  // The page puts "启动 ADB 终端失败：" before every failure of this command,
  // as it names the action of every failure it shows: the start failure is
  // the system's own description alone, like the other failures here.
  if (!launched.ok()) return make_error(launched.error());
  return {};
}

}  // namespace quorvel
