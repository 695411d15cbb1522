/*
 * Delivers each call's single answer to the sink; whichever of resolve, reject_text or destruction
 * reaches answer first wins.
 */
#include "app/command_request.h"

#include "common/json_reading.h"

namespace quorvel {

CommandResponder::~CommandResponder() {
  if (!spent_.load()) answer(false, json_text(nlohmann::json("command ended without an answer")));
}

void CommandResponder::resolve(const std::string& value_json) { answer(true, value_json); }

void CommandResponder::reject_text(const std::string& message) { answer(false, json_text(nlohmann::json(message))); }

void CommandResponder::answer(bool ok, const std::string& value_json) {
  // Tests and sets in one step, so racing threads never answer twice.
  if (spent_.exchange(true)) return;
  if (sink_) sink_(ok, value_json);
}

}  // namespace quorvel
