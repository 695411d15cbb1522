// Linux: "Quorvel-APK-Export" in the user's Downloads folder
// ($XDG_DOWNLOAD_DIR, else $HOME/Downloads), else under the working folder.
#include <system_error>

#include "app_manager/app_operations.h"
#include "platform/env.h"
#include "platform/process.h"

namespace quorvel {

Result<std::filesystem::path> default_export_folder() {
  constexpr const char* kFolder = "Quorvel-APK-Export";
  if (auto downloads = get_env("XDG_DOWNLOAD_DIR"); downloads && !downloads->empty()) {
    return path_from_utf8(*downloads) / kFolder;
  }
  if (auto home = get_env("HOME"); home && !home->empty()) return path_from_utf8(*home) / "Downloads" / kFolder;
  std::error_code error;
  std::filesystem::path working = std::filesystem::current_path(error);
  if (error) return make_error("解析默认导出目录失败: " + os_error_message(error.value()));
  return working / kFolder;
}

}  // namespace quorvel
