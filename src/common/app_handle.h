// What background work and command bodies may ask of the running application:
// send an event to every window, and name the application's resource folder.
// The window host implements it; tests plug in a recording fake.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace quorvel {

class AppHandle {
 public:
  virtual ~AppHandle() = default;
  // Sends the event with its JSON payload text to every window. A failed emit
  // is the caller's to ignore; it never throws.
  virtual void emit(const std::string& event, const std::string& payload_json) = 0;
  // The application's resource folder; none when the host cannot tell.
  virtual std::optional<std::filesystem::path> resource_folder() const = 0;
};

using AppHandlePtr = std::shared_ptr<AppHandle>;

}  // namespace quorvel
