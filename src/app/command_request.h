// One call of the page as the dispatcher receives it, and the way back.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "common/app_handle.h"

namespace quorvel {

// Answers one call exactly once, from any thread. A responder dropped without
// an answer answers with an error itself, so the page never waits forever.
class CommandResponder {
 public:
  // ok: `value_json` is the answer's JSON text; otherwise the error's.
  using Sink = std::function<void(bool ok, const std::string& value_json)>;

  explicit CommandResponder(Sink sink) : sink_(std::move(sink)) {}
  ~CommandResponder();
  CommandResponder(const CommandResponder&) = delete;
  CommandResponder& operator=(const CommandResponder&) = delete;

  void resolve(const std::string& value_json);
  // The error value is the text as a JSON string.
  void reject_text(const std::string& message);
  bool spent() const { return spent_.load(); }

 private:
  void answer(bool ok, const std::string& value_json);
  Sink sink_;
  std::atomic<bool> spent_{false};
};

using CommandResponderPtr = std::shared_ptr<CommandResponder>;

struct CommandRequest {
  std::string name;
  // The page's argument object; any other JSON value reads as an empty object.
  nlohmann::json args;
  AppHandlePtr app;
  CommandResponderPtr responder;
};

}  // namespace quorvel
