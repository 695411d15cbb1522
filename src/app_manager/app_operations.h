// The app operations: install an APK, uninstall (optionally keeping data),
// enable or disable, launch, force-stop, clear data and export the APKs of
// apps. One adb run per step; names outside the package-name syntax never
// reach a command line or a folder name.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/result.h"

namespace quorvel {

struct BatchOperationDetail {
  std::string package_name;
  bool success = false;
  std::string message;
};

struct BatchOperationResult {
  std::uint64_t total = 0;
  std::uint64_t success_count = 0;
  std::uint64_t failed_count = 0;
  std::vector<BatchOperationDetail> details;
};

nlohmann::ordered_json to_json(const BatchOperationDetail& detail);
nlohmann::ordered_json to_json(const BatchOperationResult& result);

inline constexpr const char* kNoAppSelected = "请至少选择一个应用";
// An export's failure for a package whose `pm path` names an APK by a path
// that does not begin with "/"; the path follows.
inline constexpr const char* kApkPathNotAbsolute = "设备返回的 APK 路径不是绝对路径: ";

// Trimmed, blank and repeated names dropped, first occurrence keeps its place.
std::vector<std::string> normalize_package_names(const std::vector<std::string>& names);
// The local file name of an exported APK: the remote path's final component,
// else "split_{i}.apk".
std::string export_file_name(const std::string& remote_path, std::size_t index);
// The local file names of one package's exported APKs, one per remote path in
// order: each path's export_file_name, but a name that an earlier path got
// (letter case, trailing dots and spaces aside) becomes "{stem}_{n}{ext}" with
// the least n that no other path of the list has or takes.
std::vector<std::string> export_file_names(const std::vector<std::string>& remote_paths);

// The package manager's answer to an install, an uninstall or a data clear
// reports success: a line that says "Success" and nothing else (any letter
// case), and no line that reports a failure or an error ("Failure [...]",
// "Failed", "Error: ..."). An empty answer is no success: the device went
// away before it answered.
bool package_manager_succeeded(std::string_view answer);
// The answer of `pm enable` and `pm disable-user` names the new state
// ("Package {name} new state: {state}").
bool package_state_changed(std::string_view answer);

// The default export folder (export_folder-posix.cc / -win32.cc); fails with
// "解析默认导出目录失败: {e}".
Result<std::filesystem::path> default_export_folder();

Result<std::string> install_device_apk(const std::string& serial, const std::string& apk_path);
Result<BatchOperationResult> uninstall_device_apps(const std::string& serial, const std::vector<std::string>& package_names,
                                                   std::optional<bool> keep_data);
Result<BatchOperationResult> set_device_apps_enabled(const std::string& serial,
                                                     const std::vector<std::string>& package_names, bool enabled);
Result<std::string> launch_device_app(const std::string& serial, const std::string& package_name);
Result<BatchOperationResult> force_stop_device_apps(const std::string& serial,
                                                    const std::vector<std::string>& package_names);
Result<BatchOperationResult> clear_device_app_data(const std::string& serial,
                                                   const std::vector<std::string>& package_names);
Result<BatchOperationResult> extract_device_apks(const std::string& serial, const std::vector<std::string>& package_names,
                                                 const std::optional<std::string>& output_dir);

}  // namespace quorvel
