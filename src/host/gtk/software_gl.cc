#include "host/gtk/software_gl.h"

#include <unistd.h>

#include <string>
#include <system_error>

#include "platform/env.h"

namespace quorvel {

namespace {
constexpr const char* kCpuPaintingVariable = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";
constexpr const char* kWindowSurfacesVariable = "GDK_RENDERING";
}  // namespace

bool has_usable_render_node(const std::filesystem::path& dri_folder) {
  std::error_code error;
  std::filesystem::directory_iterator entries(dri_folder, error);
  if (error) return false;
  for (const auto& entry : entries) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("renderD", 0) != 0) continue;
    if (::access(entry.path().c_str(), R_OK | W_OK) == 0) return true;
  }
  return false;
}

void paint_on_cpu_without_gpu(const std::filesystem::path& dri_folder) {
  if (has_usable_render_node(dri_folder)) return;
  // Settings for our own window: a value the user set stays, and the
  // terminal, the mirroring client, adb and aapt never see ours.
  set_env_for_program_only(kCpuPaintingVariable, "1");
  set_env_for_program_only(kWindowSurfacesVariable, "image");
}

}  // namespace quorvel
