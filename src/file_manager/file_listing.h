// The two read commands of the file manager: the entries of one device folder
// and the properties of one entry (with the disk usage of a folder).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "device_bridge/device_answer.h"
#include "file_manager/file_records.h"
#include "platform/result.h"

namespace quorvel {

inline constexpr const char* kNotAFolder = "目标路径不是文件夹或无法访问";
inline constexpr const char* kListingUnsupported = "当前设备不支持该目录读取方式，请尝试切换目录后重试";
inline constexpr const char* kPathMissing = "目标路径不存在或无法访问";
inline constexpr const char* kPropertiesUnsupported = "当前设备不支持该属性读取方式，请稍后重试";
inline constexpr const char* kNoProperties = "未读取到目标属性";

// One adb run, whatever the number of entries.
Result<DirectoryListing> list_device_files(const std::string& serial, const std::string& path);
// One adb run for a file, two for a folder.
Result<PathProperties> get_device_path_properties(const std::string& serial, const std::string& path);
// The disk usage of a device folder in bytes; none when adb fails or du gives
// nothing usable (the folder keeps the size stat printed); the incomplete-
// answer text when the device's answer was cut short, since a number cut
// short still reads as one.
Result<std::optional<std::uint64_t>> read_directory_size(const std::string& serial, const std::string& folder);

}  // namespace quorvel
