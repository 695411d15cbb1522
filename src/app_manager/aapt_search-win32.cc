// Windows: the SDK's build-tools folders only; an empty variable gives a
// folder relative to the working folder, as its text says.
#include "app_manager/aapt_badging.h"
#include "platform/env.h"

namespace quorvel {

std::vector<std::filesystem::path> build_tools_search_folders() {
  std::vector<std::filesystem::path> folders;
  if (auto root = get_env("ANDROID_SDK_ROOT")) folders.push_back(path_from_utf8(*root) / "build-tools");
  if (auto home = get_env("ANDROID_HOME")) folders.push_back(path_from_utf8(*home) / "build-tools");
  if (auto local = get_env("LOCALAPPDATA")) {
    folders.push_back(path_from_utf8(*local) / "Android" / "Sdk" / "build-tools");
  }
  return folders;
}

const char* aapt_file_name() { return "aapt.exe"; }
const char* aapt2_file_name() { return "aapt2.exe"; }

std::optional<std::filesystem::path> aapt_system_fallback() { return std::nullopt; }

}  // namespace quorvel
