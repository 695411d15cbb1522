// Linux: adb's file name, the OS folder of a bundle, and the per-user SDK.
#include "device_bridge/adb.h"
#include "platform/env.h"

namespace quorvel {

const char* adb_executable_name() { return "adb"; }

const char* platform_tools_os_folder() { return "linux"; }

std::vector<std::filesystem::path> user_sdk_platform_tools_folders() {
  std::vector<std::filesystem::path> folders;
  if (auto home = get_env("HOME")) {
    folders.push_back(path_from_utf8(*home) / "Android" / "Sdk" / "platform-tools");
  }
  return folders;
}

}  // namespace quorvel
