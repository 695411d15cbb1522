// Linux: the SDK's build-tools folders; when they hold none, Debian's aapt
// package (/usr/lib/android-sdk/build-tools/debian), then aapt2 or aapt on PATH.
#include "app_manager/aapt_badging.h"
#include "platform/env.h"
#include "platform/path_search.h"

namespace quorvel {

std::vector<std::filesystem::path> build_tools_search_folders() {
  std::vector<std::filesystem::path> folders;
  if (auto root = get_env("ANDROID_SDK_ROOT")) folders.push_back(path_from_utf8(*root) / "build-tools");
  if (auto home = get_env("ANDROID_HOME")) folders.push_back(path_from_utf8(*home) / "build-tools");
  if (auto user = get_env("HOME")) folders.push_back(path_from_utf8(*user) / "Android" / "Sdk" / "build-tools");
  return folders;
}

const char* aapt_file_name() { return "aapt"; }
const char* aapt2_file_name() { return "aapt2"; }

// Only when no SDK has one: Debian's aapt package, then PATH.
std::optional<std::filesystem::path> aapt_system_fallback() {
  if (auto debian = best_aapt_candidate(aapt_candidates_in({"/usr/lib/android-sdk/build-tools"}))) return debian;
  for (const char* name : {"aapt2", "aapt"}) {
    if (auto found = find_executable_on_path(name)) return found;
  }
  return std::nullopt;
}

}  // namespace quorvel
