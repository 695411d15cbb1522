// The PATH variable's list syntax, as pure functions. Windows separates with
// ";" and allows double-quoted stretches; POSIX separates with ":" and has no
// quoting. The platform picks one with native_path_rules().
#pragma once

#include <string>
#include <vector>

#include "platform/result.h"

namespace quorvel {

struct PathRules {
  // Splits a PATH value into entries (empty entries kept).
  std::vector<std::string> (*split)(const std::string& value);
  // Joins entries into a PATH value; fails with the reason when an entry
  // cannot be written.
  Result<std::string> (*join)(const std::vector<std::string>& entries);
  // True when two entries name the same folder.
  bool (*same_folder)(const std::string& a, const std::string& b);
};

std::vector<std::string> split_windows_path_list(const std::string& value);
Result<std::string> join_windows_path_list(const std::vector<std::string>& entries);
bool same_windows_folder(const std::string& a, const std::string& b);

std::vector<std::string> split_posix_path_list(const std::string& value);
Result<std::string> join_posix_path_list(const std::vector<std::string>& entries);
bool same_posix_folder(const std::string& a, const std::string& b);

const PathRules& windows_path_rules();
const PathRules& posix_path_rules();
const PathRules& native_path_rules();

// Appends each folder not yet in the list (compared as folders), in order.
// Existing entries are never moved, removed or rewritten.
std::vector<std::string> append_missing_folders(std::vector<std::string> entries,
                                                const std::vector<std::string>& folders,
                                                const PathRules& rules);

}  // namespace quorvel
