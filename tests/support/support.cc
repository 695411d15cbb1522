/*
 * Implements the test helpers: temporary folders, file and folder-listing helpers, scoped
 * environment changes and the recording application handle. EnvScope saves each variable's value
 * from before its first change and writes it back at scope end through set_variable, which writes
 * the process environment on both Windows and POSIX. RecordingAppHandle keeps its events under one
 * mutex and wakes waiters on each emit.
 */
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "platform/env.h"
#ifdef _WIN32
#include <windows.h>

#include "platform/win32_text.h"
#endif
#include "support/env_scope.h"
#include "support/recording_app_handle.h"
#include "support/temp_dir.h"

namespace quorvel::testing {

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::random_device random;
  // create_directory fails on a name that already exists, so a clash just draws another random
  // name; 100 clashes in a row throw.
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate = temp_folder() / ("quorvel-test-" + std::to_string(random()));
    std::error_code ec;
    if (fs::create_directory(candidate, ec)) {
      // Canonical form lets tests compare this path with paths the code under test resolves.
      path_ = fs::canonical(candidate);
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error code keeps a failed removal from throwing out of the destructor.
  fs::remove_all(path_, ec);
}

void write_file(const fs::path& file, const std::string& content) {
  if (file.has_parent_path()) fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << content;
  // Checked after writing, so a failed open and a failed write both throw.
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  // A folder that cannot be opened, or an error partway, ends the listing with the names gathered
  // so far.
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

void write_executable(const fs::path& file, const std::string& content) {
  write_file(file, content);
  // rwxr-xr-x, so the script can be started.
  fs::permissions(file, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
}

static void set_variable(const std::string& name, const std::optional<std::string>& value) {
#ifdef _WIN32
  // The process environment itself, which get_env reads and children inherit.
  // (_putenv_s would drop a variable set to the empty text.)
  const std::wstring wide_name = win32::to_wide(name);
  const std::wstring wide_value = value ? win32::to_wide(*value) : std::wstring();
  // A null value removes the variable.
  SetEnvironmentVariableW(wide_name.c_str(), value ? wide_value.c_str() : nullptr);
#else
  if (value) {
    setenv(name.c_str(), value->c_str(), 1);
  } else {
    unsetenv(name.c_str());
  }
#endif
}

void EnvScope::remember(const std::string& name) {
  // Only the first change of a name is saved, so restoring gives back the value from before the
  // scope, however many times it was set.
  for (const auto& [saved_name, _] : saved_) {
    if (saved_name == name) return;
  }
  saved_.emplace_back(name, get_env(name));
}

void EnvScope::set(const std::string& name, const std::string& value) {
  remember(name);
  set_variable(name, value);
}

void EnvScope::unset(const std::string& name) {
  remember(name);
  set_variable(name, std::nullopt);
}

EnvScope::~EnvScope() {
  // Every name occurs once in saved_; a variable that was unset before the scope is unset again.
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) set_variable(it->first, it->second);
}

IsolatedAdbEnvironment::IsolatedAdbEnvironment(const std::string& path_value) {
  env_.set("PATH", path_value);
  // Each is removed, so SDK and profile folders cannot lead the search to an adb outside the
  // test's folders.
  for (const char* name : {"ANDROID_SDK_ROOT", "ANDROID_HOME", "LOCALAPPDATA", "USERPROFILE", "HOME"}) {
    env_.unset(name);
  }
}

void RecordingAppHandle::emit(const std::string& event, const std::string& payload_json) {
  {
    std::lock_guard lock(mutex_);
    events_.push_back({event, payload_json});
  }
  // Notified after the lock is released, so woken waiters can take it at once.
  changed_.notify_all();
}

std::vector<RecordedEvent> RecordingAppHandle::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<RecordedEvent> RecordingAppHandle::events_named(const std::string& name) const {
  std::lock_guard lock(mutex_);
  std::vector<RecordedEvent> matching;
  for (const auto& event : events_) {
    if (event.name == name) matching.push_back(event);
  }
  return matching;
}

bool RecordingAppHandle::wait_for(const std::string& name, size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // The predicate is checked before waiting, so events already present return true at once; false
  // means `count` was not reached within `timeout`.
  return changed_.wait_for(lock, timeout, [&] {
    size_t seen = 0;
    for (const auto& event : events_) seen += event.name == name ? 1 : 0;
    return seen >= count;
  });
}

}  // namespace quorvel::testing
