/*
 * Lists the platform-tools folder under $HOME/Android/Sdk, or nothing when HOME is unset.
 */
#include "platform/env.h"

namespace quorvel {

std::vector<std::filesystem::path> user_sdk_platform_tools_folders() {
  std::vector<std::filesystem::path> folders;
  if (auto home = get_env("HOME")) {
    folders.push_back(path_from_utf8(*home) / "Android" / "Sdk" / "platform-tools");
  }
  return folders;
}

}  // namespace quorvel
