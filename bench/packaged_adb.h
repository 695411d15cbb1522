// The benchmarks reach their fake devices through /usr/bin/adb found as a
// nearby platform-tools folder under the working folder, as in a packaged
// install: no PATH probe before each adb run. Their "on PATH" cases work in a
// folder without one (WorkIn), as a Debian install does: adb is then found on
// PATH, and the "adb version" probe runs before each adb run.
#pragma once

#include <filesystem>

#include "support/env_scope.h"
#include "support/fake_devices.h"

namespace quorvel::bench {

// Sets the devices' adb environment in `env`, links /usr/bin/adb into
// <folder>/resources/platform-tools and works in `folder` until it ends.
// Works in `folder` until it ends.
class WorkIn {
 public:
  explicit WorkIn(const std::filesystem::path& folder) { std::filesystem::current_path(folder); }
  ~WorkIn() { std::filesystem::current_path(old_cwd_); }
  WorkIn(const WorkIn&) = delete;
  WorkIn& operator=(const WorkIn&) = delete;

 private:
  std::filesystem::path old_cwd_ = std::filesystem::current_path();
};

class PackagedAdb {
 public:
  PackagedAdb(const testing::FakeDevices& devices, testing::EnvScope& env, const std::filesystem::path& folder) {
    for (const auto& [name, value] : devices.adb_environment()) env.set(name, value);
    std::filesystem::create_directories(folder / "resources" / "platform-tools");
    std::filesystem::create_symlink("/usr/bin/adb", folder / "resources" / "platform-tools" / "adb");
    std::filesystem::current_path(folder);
  }
  ~PackagedAdb() { std::filesystem::current_path(old_cwd_); }
  PackagedAdb(const PackagedAdb&) = delete;
  PackagedAdb& operator=(const PackagedAdb&) = delete;

 private:
  std::filesystem::path old_cwd_ = std::filesystem::current_path();
};

}  // namespace quorvel::bench
