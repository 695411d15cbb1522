// Fake devices behind the real /usr/bin/adb, with the environment pointed at
// the fixture's own adb server, for the collection and refresh tests.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "support/env_scope.h"
#include "support/fake_devices.h"
#include "support/temp_dir.h"

namespace quorvel::testing {

class FakeAdb {
 public:
  explicit FakeAdb(const std::vector<std::string>& profiles)
      : devices_(FakeDevices::start(profiles)), isolated_("/usr/bin") {
    for (const auto& [name, value] : devices_->adb_environment()) isolated_.env().set(name, value);
  }
  FakeDevices& devices() { return *devices_; }
  const std::string& serial(size_t i) const { return devices_->devices().at(i).serial; }

  // The shell commands device i ran, oldest first.
  std::vector<std::string> shell_commands(size_t i) const {
    std::vector<std::string> commands;
    for (const auto& entry : devices_->record(i)) {
      if (entry.value("action", "") == "command") commands.push_back(entry.value("command", ""));
    }
    return commands;
  }

 private:
  std::unique_ptr<FakeDevices> devices_;
  IsolatedAdbEnvironment isolated_;
};

}  // namespace quorvel::testing
