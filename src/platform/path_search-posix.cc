/*
 * Searches each PATH entry in order for a regular file named `name` that we may execute, skipping
 * empty entries.
 */
#include "platform/path_search.h"

#include <unistd.h>

#include "platform/env.h"
#include "platform/path_list.h"

namespace quorvel {

std::optional<std::filesystem::path> find_executable_on_path(const std::string& name) {
  const std::optional<std::string> path = get_env("PATH");
  if (!path) return std::nullopt;
  for (const std::string& entry : split_posix_path_list(*path)) {
    if (entry.empty()) continue;
    const std::filesystem::path candidate = path_from_utf8(entry) / name;
    // The kind check is needed because access with X_OK also succeeds on searchable directories.
    if (file_kind_following_links(candidate) == FileKind::kFile && ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return std::nullopt;
}

}  // namespace quorvel
