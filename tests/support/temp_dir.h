// A temporary folder that is removed with everything in it at scope end.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace quorvel::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Writes the text to the file, creating its parent folders.
void write_file(const std::filesystem::path& file, const std::string& content);
std::string read_file(const std::filesystem::path& file);
// The names of the entries directly in the folder, sorted; none when it
// cannot be read.
std::vector<std::string> names_in(const std::filesystem::path& folder);

// Writes an executable script (POSIX: "#!/bin/sh" first line is the caller's).
void write_executable(const std::filesystem::path& file, const std::string& content);

}  // namespace quorvel::testing
