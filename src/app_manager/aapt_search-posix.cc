// Linux: the SDK's build-tools folders; when they hold none, Debian's aapt
// package (/usr/lib/android-sdk/build-tools/debian), then aapt2 or aapt on PATH.
#include <unistd.h>

#include "app_manager/aapt_badging.h"
#include "platform/env.h"
#include "platform/text.h"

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
  auto path = get_env("PATH");
  if (!path) return std::nullopt;
  for (const char* name : {"aapt2", "aapt"}) {
    std::string_view rest = *path;
    while (true) {
      const size_t colon = rest.find(':');
      std::string_view folder = rest.substr(0, colon);
      if (!folder.empty()) {
        std::filesystem::path candidate = path_from_utf8(std::string(folder)) / name;
        if (file_kind_following_links(candidate) == FileKind::kFile && ::access(candidate.c_str(), X_OK) == 0) {
          return candidate;
        }
      }
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  return std::nullopt;
}

}  // namespace quorvel
