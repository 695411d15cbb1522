/*
 * The POSIX half of env.h: environment reads and writes go through getenv and setenv, and paths
 * pass through as bytes with no conversion.
 */
#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "platform/env.h"

namespace quorvel {

namespace fs = std::filesystem;

std::optional<std::string> get_env(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  // Copied at once, because a later setenv may change the storage the returned pointer points to.
  return std::string(value);
}

bool set_env_value(const std::string& name, const std::string& value) {
  // The 1 lets it replace an existing value.
  return ::setenv(name.c_str(), value.c_str(), 1) == 0;
}

std::optional<fs::path> executable_folder() {
  std::error_code ec;
  // The /proc/self/exe link names the running executable; where procfs is absent the read fails
  // and the result is none.
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || !exe.has_parent_path()) return std::nullopt;
  return exe.parent_path();
}

std::optional<fs::path> working_folder() {
  std::error_code ec;
  fs::path folder = fs::current_path(ec);
  if (ec) return std::nullopt;
  return folder;
}

fs::path temp_folder() {
  // An empty TMPDIR counts as unset and falls back to /tmp.
  if (auto dir = get_env("TMPDIR"); dir && !dir->empty()) return fs::path(*dir);
  return fs::path("/tmp");
}

std::optional<fs::path> program_state_folder() {
  if (auto state = get_env("XDG_STATE_HOME"); state && fs::path(*state).is_absolute()) {
    return fs::path(*state) / "quorveladbtool";
  }
  if (auto home = get_env("HOME"); home && fs::path(*home).is_absolute()) {
    return fs::path(*home) / ".local" / "state" / "quorveladbtool";
  }
  return std::nullopt;
}

fs::path path_from_utf8(const std::string& text) { return fs::path(text); }

std::string path_to_utf8(const fs::path& path) { return path.string(); }

std::optional<FileKind> file_kind_following_links(const fs::path& path) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  // A dangling link fails here as missing, since status follows links.
  if (ec || !fs::exists(status)) return std::nullopt;
  if (fs::is_directory(status)) return FileKind::kFolder;
  if (fs::is_regular_file(status)) return FileKind::kFile;
  return FileKind::kOther;
}

}  // namespace quorvel
