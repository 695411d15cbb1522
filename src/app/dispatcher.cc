/*
 * Finds a command by its exact name in a table and runs its body with an ArgReader over the
 * request's arguments, answering through the request's responder. The body's CommandOutcome
 * becomes resolve with the JSON text on success or reject_text with the error text. kSync commands
 * run inside the dispatch call, and so does every command when no pool is given. Other commands
 * are wrapped in a job for the task pool: kBlocking ones are queued in their lane, kAsync ones are
 * submitted plainly.
 */
#include "app/dispatcher.h"

#include <exception>
#include <optional>

#include "common/json_reading.h"
#include "platform/text.h"
#include "platform/user_requests.h"

namespace quorvel {

// The JSON text "null" is the answer of bodies that have no value to return.
CommandOutcome answer_null() { return std::string("null"); }
CommandOutcome answer_json(const nlohmann::ordered_json& value) { return json_text(value); }
CommandOutcome answer_json(const nlohmann::json& value) { return json_text(value); }
CommandOutcome answer_text(const std::string& text) { return json_text(nlohmann::json(text)); }
CommandOutcome answer_void(const Result<void>& result) {
  if (!result.ok()) return make_error(result.error());
  return answer_null();
}

std::string command_not_found_text(std::string_view name) { return "Command " + std::string(name) + " not found"; }

namespace {

const CommandSpec* find_command(std::span<const CommandSpec> table, std::string_view name) {
  for (const auto& spec : table) {
    // Linear scan; with two specs of one name, the first in the table wins.
    if (spec.name == name) return &spec;
  }
  return nullptr;
}

void answer(const CommandResponderPtr& responder, const CommandOutcome& outcome) {
  // Without a responder the body still runs, but its outcome is dropped.
  if (!responder) return;
  if (outcome.ok()) {
    responder->resolve(outcome.value());
  } else {
    responder->reject_text(outcome.error());
  }
}

// A body must not take the window or a worker down with it: whatever it
// throws becomes its error answer.
CommandOutcome run_command(const CommandSpec& spec, const CommandRequest& request, const StateRegistry& states) {
  try {
    ArgReader args(request.name, request.args);
    CommandHost host{request.app, states};
    return spec.run(args, host);
  } catch (const std::exception& e) {
    return make_error(std::string(spec.failure_prefix) + e.what());
  } catch (...) {
    return make_error(std::string(spec.failure_prefix) + "the task failed");
  }
}

}  // namespace

std::string blocking_lane(const CommandSpec& spec, const nlohmann::json& args) {
  // The prefixes keep the three kinds of lane apart: a spec lane "x" gives "lane:x", a serial " S1
  // " gives "device:S1", and a command "y" naming no device gives "command:y".
  if (!spec.lane.empty()) return "lane:" + std::string(spec.lane);
  if (args.is_object()) {
    // The body trims the serial too: " S" and "S" are the same device.
    auto serial = args.find("serial");
    if (serial != args.end() && serial->is_string()) return "device:" + trim(serial->get_ref<const std::string&>());
  }
  return "command:" + std::string(spec.name);
}

bool dispatch_with_table(std::span<const CommandSpec> table, CommandRequest request, const DispatchEnv& env) {
  const CommandSpec* spec = find_command(table, request.name);
  if (spec == nullptr) return false;

  // With no pool, blocking and async commands also run here, on the calling thread.
  if (spec->kind == CommandKind::kSync || env.pool == nullptr) {
    answer(request.responder, run_command(*spec, request, env.states));
    return true;
  }

  // Only the lane is worked out here; the arguments are read in the job.
  std::string lane = spec->kind == CommandKind::kBlocking ? blocking_lane(*spec, request.args) : std::string();
  // The spec is held by pointer, so the table must outlive every queued job; states is a copy
  // whose records are shared.
  auto job = [spec, request = std::move(request), states = env.states]() {
    std::optional<UserRequestUnderWay> under_way;
    // The guard lives until the job returns, covering both the body and the answer.
    if (spec->user_request) under_way.emplace();
    answer(request.responder, run_command(*spec, request, states));
  };
  if (spec->kind == CommandKind::kBlocking) {
    env.pool->submit_in_lane(lane, std::move(job));
  } else {
    env.pool->submit(std::move(job));
  }
  return true;
}

bool dispatch_command(CommandRequest request, const DispatchEnv& env) {
  return dispatch_with_table(app_commands(), std::move(request), env);
}

}  // namespace quorvel
