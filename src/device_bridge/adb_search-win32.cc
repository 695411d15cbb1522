// Windows: adb's file name, the OS folder of a bundle, and the per-user SDK.
#include "device_bridge/adb.h"
#include "platform/env.h"

namespace quorvel {

const char* adb_executable_name() { return "adb.exe"; }

const char* platform_tools_os_folder() { return "windows"; }

std::vector<std::filesystem::path> user_sdk_platform_tools_folders() {
  std::vector<std::filesystem::path> folders;
  if (auto local = get_env("LOCALAPPDATA")) {
    folders.push_back(path_from_utf8(*local) / "Android" / "Sdk" / "platform-tools");
  }
  if (auto profile = get_env("USERPROFILE")) {
    folders.push_back(path_from_utf8(*profile) / "AppData" / "Local" / "Android" / "Sdk" / "platform-tools");
  }
  return folders;
}

}  // namespace quorvel
