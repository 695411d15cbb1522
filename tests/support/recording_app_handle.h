// An application handle that records every event it is asked to send.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/app_handle.h"

namespace quorvel::testing {

struct RecordedEvent {
  std::string name;
  std::string payload;
};

class RecordingAppHandle : public AppHandle {
 public:
  explicit RecordingAppHandle(std::optional<std::filesystem::path> resource_folder = std::nullopt)
      : resource_folder_(std::move(resource_folder)) {}
  void emit(const std::string& event, const std::string& payload_json) override;
  std::optional<std::filesystem::path> resource_folder() const override { return resource_folder_; }

  std::vector<RecordedEvent> events() const;
  std::vector<RecordedEvent> events_named(const std::string& name) const;
  // Waits until at least `count` events of that name were sent.
  bool wait_for(const std::string& name, size_t count, std::chrono::milliseconds timeout);

 private:
  std::optional<std::filesystem::path> resource_folder_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<RecordedEvent> events_;
};

}  // namespace quorvel::testing
