// Helpers for the Windows tests: where the child tool is, copies of it posing
// as other programs, its NUL-separated output, and a working-folder scope.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/env.h"

namespace quorvel::testing {

// child_tool.exe is built into the same folder as the test programs.
inline std::filesystem::path child_tool() { return *executable_folder() / "child_tool.exe"; }

// Puts a copy of the child tool at `file` (adb.exe, powershell.exe, ...).
inline void copy_child_tool(const std::filesystem::path& file) {
  std::filesystem::create_directories(file.parent_path());
  std::filesystem::copy_file(child_tool(), file, std::filesystem::copy_options::overwrite_existing);
}

// The child tool's default output: each argument followed by NUL.
inline std::vector<std::string> split_nul(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\0') {
      parts.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

// Changes the working folder for a scope.
class WorkingFolderScope {
 public:
  explicit WorkingFolderScope(const std::filesystem::path& folder) : saved_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~WorkingFolderScope() {
    std::error_code ignored;
    std::filesystem::current_path(saved_, ignored);
  }
  WorkingFolderScope(const WorkingFolderScope&) = delete;
  WorkingFolderScope& operator=(const WorkingFolderScope&) = delete;

 private:
  std::filesystem::path saved_;
};

}  // namespace quorvel::testing
