// The commands that change data: a device entry copied to the PC, local
// entries copied to the device, a device entry deleted.
#pragma once

#include <string>
#include <vector>

#include "platform/result.h"

namespace quorvel {

inline constexpr const char* kChooseOutputFolder = "请选择导出目录";
inline constexpr const char* kNothingToPush = "未选择可传入的本地文件或文件夹";
inline constexpr const char* kDeviceFolderInTheWay = "设备上已有同名文件夹，无法传入文件: ";
inline constexpr const char* kDeviceFileInTheWay = "设备上已有同名文件，无法传入文件夹: ";
inline constexpr const char* kPushNamesClash = "所选项目中有同名的文件或文件夹，无法传入同一文件夹: ";
inline constexpr const char* kProtectedPath = "当前路径受保护，禁止直接删除";
inline constexpr const char* kDeleteTargetGone = "目标文件已不存在";
inline constexpr const char* kDeleteFailed = "删除失败，请检查文件权限";

// "已导出 {name}". adb copies into a fresh staging folder inside the output
// folder; only a complete copy is moved into place, so a failed pull leaves
// an existing local entry of the same name as it was. A device path holding
// "." or ".." is refused.
Result<std::string> pull_device_path(const std::string& serial, const std::string& remote_path,
                                     const std::string& output_dir);
// "已传入 {n} 个项目". Every local path is checked before anything is copied
// (one holding "." or ".." is resolved on the PC first, so its copy lands
// inside the device folder under its real name), and the device folder must
// exist and hold no "." or ".." component. A file whose name the folder
// holds as a folder, or a folder whose name it holds as anything else, is
// refused with kDeviceFolderInTheWay or kDeviceFileInTheWay and the device
// path before anything is copied; so are two items of one name (the device
// path they share after kPushNamesClash), unless both are the same local
// entry, which is then copied twice. The device check runs in as many adb
// runs as an old phone's request size needs, all before the first copy; an
// answer of it cut short is kDeviceAnswerIncomplete.
Result<std::string> push_device_paths(const std::string& serial, const std::vector<std::string>& local_paths,
                                      const std::string& remote_dir);
// "已删除 {name}". A path that names a protected path once "." and ".." and
// repeated slashes are resolved is refused as protected; any other path
// holding "." or ".." is refused; repeated slashes are collapsed.
Result<std::string> delete_device_path(const std::string& serial, const std::string& remote_path);

}  // namespace quorvel
