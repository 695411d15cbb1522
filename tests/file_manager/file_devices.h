// Fake devices for the file manager's tests: the Pixel profile with a tree
// of hostile names under /sdcard/Tree, and the environment that sends our adb
// runs to them.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/env_scope.h"
#include "support/fake_devices.h"
#include "support/temp_dir.h"

namespace quorvel::testing {

// Names a shell, a parser or a trimming step could get wrong.
inline const std::vector<std::string>& hostile_names() {
  static const std::vector<std::string> names = {
      "中文 文件.txt", "It's \"quoted\".txt", "$HOME `id` $(id).txt", "-rf", "line\nfeed.txt",
      "report ",       "report",              "wide\xE3\x80\x80",     "semi;colon&amp|pipe", "*.txt",
  };
  return names;
}

// The device root's host folder for a device path under /sdcard.
inline std::filesystem::path on_host(const FakeDeviceInfo& device, const std::string& sdcard_path) {
  return device.root / "storage/emulated/0" / sdcard_path.substr(std::string("/sdcard/").size());
}

// A profile extending pixel: /sdcard/Tree with every hostile name (the text of
// each file is its own name), a folder Sub with a binary file, an empty
// folder, plus whatever `extra` adds to the profile.
inline std::string tree_profile(const TempDir& dir, const std::string& name, nlohmann::json extra = nlohmann::json::object()) {
  nlohmann::json files = nlohmann::json::array();
  std::int64_t mtime = 1714000000;
  for (const std::string& file : hostile_names()) {
    files.push_back({{"path", "/sdcard/Tree/" + file}, {"text", "content of " + file}, {"mtime", mtime++}});
  }
  files.push_back({{"path", "/sdcard/Tree/Sub/inner.bin"}, {"size", 3000}, {"mtime", 1714100000}});
  files.push_back({{"path", "/sdcard/Tree/Sub/深 层/x y.txt"}, {"text", "deep"}, {"mtime", 1714100001}});
  files.push_back({{"path", "/sdcard/Tree/Empty"}, {"type", "dir"}, {"mtime", 1714100002}});
  nlohmann::json profile = {{"extends", "pixel"}, {"files", files}};
  for (auto& [key, value] : extra.items()) profile[key] = value;
  return write_profile(dir, name, profile.dump());
}

// Sends adb to the fake devices for the lifetime of the object.
class FakeDeviceEnv {
 public:
  explicit FakeDeviceEnv(const FakeDevices& devices) {
    env_.set("PATH", "/usr/bin:/bin");
    for (const auto& [name, value] : devices.adb_environment()) env_.set(name, value);
  }

 private:
  EnvScope env_;
};

// How many shell or exec lines device i has received so far.
inline size_t command_count(const FakeDevices& devices, size_t device) {
  size_t count = 0;
  for (const nlohmann::json& entry : devices.record(device)) count += entry.value("action", "") == "command";
  return count;
}

// How many actions of a kind device i has recorded so far.
inline size_t action_count(const FakeDevices& devices, size_t device, const std::string& action) {
  size_t count = 0;
  for (const nlohmann::json& entry : devices.record(device)) count += entry.value("action", "") == action;
  return count;
}

}  // namespace quorvel::testing
