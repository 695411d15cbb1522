// Windows: %USERPROFILE%\Downloads\Quorvel-APK-Export, else under the working folder.
#include <system_error>

#include "app_manager/app_operations.h"
#include "platform/env.h"
#include "platform/process.h"

namespace quorvel {

// Any USERPROFILE value that get_env returns is used as it is. Only its absence falls through to
// the working folder.
Result<std::filesystem::path> default_export_folder() {
  constexpr const char* kFolder = "Quorvel-APK-Export";
  if (auto profile = get_env("USERPROFILE")) return path_from_utf8(*profile) / "Downloads" / kFolder;
  std::error_code error;
  std::filesystem::path working = std::filesystem::current_path(error);
  // The error text comes from os_error_message, applied to the numeric value of current_path's
  // error code.
  if (error) return make_error("解析默认导出目录失败: " + os_error_message(error.value()));
  return working / kFolder;
}

}  // namespace quorvel
