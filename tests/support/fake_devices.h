// Fake Android devices attached to the real adb client, for tests.
//
// A test starts the devices it needs from profiles, hands adb_environment() to
// the program under test and then asserts what the devices saw (record()).
// Everything runs in tests/fake_device/fixture.py, which this class starts as a
// child and talks to over its standard input and output; the destructor stops
// the child, which stops the devices and the adb server it started.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/temp_dir.h"

namespace quorvel::testing {

// How adb reaches a device: through `host:emulator:PORT`, listed as
// "emulator-NNNN", or through `adb connect`, listed as "127.0.0.1:PORT" (the
// serial a phone on the network has).
enum class FakeDeviceAttach { emulator, connect };

struct FakeDeviceInfo {
  std::string serial;                  // as adb lists it, e.g. "emulator-40123" or "127.0.0.1:40124"
  std::filesystem::path record_file;   // one JSON object per line: what the device saw
  std::filesystem::path root;          // host folder that the device sees as "/"
  FakeDeviceAttach attach = FakeDeviceAttach::emulator;
};

struct FakeDevicesOptions {
  // For every device whose profile has no "attach" key ("emulator" or "connect") of its own.
  FakeDeviceAttach attach = FakeDeviceAttach::emulator;
};

// Writes a profile of a test's own as <dir>/<name>.json and answers the path
// to hand to FakeDevices::start; `json` is the whole profile, usually one
// that "extends" a named profile.
inline std::string write_profile(const TempDir& dir, const std::string& name, const std::string& json) {
  const auto file = dir / (name + ".json");
  write_file(file, json);
  return file.string();
}

class FakeDevices {
 public:
  // Starts its own adb server (own port, own HOME) and one device per profile.
  // A profile is a file path, or a name of tests/fake_device/profiles/<name>.json.
  // Throws std::runtime_error on failure.
  static std::unique_ptr<FakeDevices> start(const std::vector<std::string>& profiles);
  static std::unique_ptr<FakeDevices> start(const std::vector<std::string>& profiles, const FakeDevicesOptions& options);
  ~FakeDevices();
  FakeDevices(const FakeDevices&) = delete;
  FakeDevices& operator=(const FakeDevices&) = delete;

  const std::vector<FakeDeviceInfo>& devices() const { return devices_; }
  // ANDROID_ADB_SERVER_PORT and HOME for the program under test. PATH stays the
  // caller's: /usr/bin/adb is the adb.
  std::vector<std::pair<std::string, std::string>> adb_environment() const { return environment_; }
  // The actions device i recorded (key events, settings, reboots, uninstalls,
  // installs, pushes...), one JSON object each, oldest first.
  std::vector<nlohmann::json> record(size_t device) const;
  // "device", "offline", "unauthorized" or "gone". Returns once adb sees the
  // new state ("gone": once adb no longer lists the device; a connected device
  // is disconnected, and connected again when it comes back).
  void set_state(size_t device, const std::string& state);

  // The fixture's process id (for tests that check nothing is left behind).
  int fixture_pid() const { return pid_; }
  // The adb server's process id.
  int adb_server_pid() const { return adb_server_pid_; }

 private:
  FakeDevices() = default;
  nlohmann::json command(const nlohmann::json& request);
  void stop();

  int pid_ = -1;
  int to_child_ = -1;
  int from_child_ = -1;
  int adb_server_pid_ = -1;
  std::string pending_;  // bytes read from the child after the last full line
  std::vector<FakeDeviceInfo> devices_;
  std::vector<std::pair<std::string, std::string>> environment_;
};

}  // namespace quorvel::testing
