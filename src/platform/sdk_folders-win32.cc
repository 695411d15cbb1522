/*
 * Lists the platform-tools folder under LOCALAPPDATA, then the one under USERPROFILE's
 * AppData/Local, skipping either variable when it is unset.
 */
#include "platform/env.h"

namespace quorvel {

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
