// The minimal APK handed to aapt: a ZIP archive with the manifest and the
// resource table stored uncompressed, nothing else (no data descriptors,
// extra fields or comments).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/exclusive_file.h"
#include "platform/result.h"

namespace quorvel {

struct MinimalApkEntry {
  std::string name;  // "AndroidManifest.xml" or "resources.arsc"
  std::string data;  // bytes exactly as the device printed them
};

// The ZIP checksum (reflected 0xEDB88320); empty data gives 0.
std::uint32_t zip_crc32(std::string_view data);

// Writes the archive into the open file and closes it, on success and on
// failure alike. Fails with "写入临时 APK 元数据失败: {e}" on a write error, and
// with the format's limits: "APK 元数据过大", "APK 元数据文件名过长",
// "APK 元数据 ZIP 偏移过大", "APK 元数据文件过多".
Result<void> write_minimal_apk(ExclusiveFile& file, const std::vector<MinimalApkEntry>& entries);

}  // namespace quorvel
