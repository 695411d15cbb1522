// Collects the answer of one dispatched call.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/command_request.h"

namespace quorvel::testing {

struct CollectedAnswer {
  bool ok = false;
  std::string value_json;
};

class AnswerCollector {
 public:
  // The collector holds its responder as the host does, so that the call is
  // answered only by what the dispatcher does with it.
  CommandResponderPtr responder() {
    if (!responder_) responder_ = make();
    return responder_;
  }
  // A responder that nobody but the caller holds.
  CommandResponderPtr unheld_responder() { return make(); }

 private:
  CommandResponderPtr make() {
    return std::make_shared<CommandResponder>([this](bool ok, const std::string& value) {
      std::lock_guard lock(mutex_);
      ++count_;
      answer_ = CollectedAnswer{ok, value};
      changed_.notify_all();
    });
  }
 public:
  std::optional<CollectedAnswer> wait(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, timeout, [this] { return answer_.has_value(); });
    return answer_;
  }
  std::optional<CollectedAnswer> now() {
    std::lock_guard lock(mutex_);
    return answer_;
  }
  int count() {
    std::lock_guard lock(mutex_);
    return count_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<CollectedAnswer> answer_;
  int count_ = 0;
  CommandResponderPtr responder_;  // last: goes first, while the rest still stands
};

}  // namespace quorvel::testing
