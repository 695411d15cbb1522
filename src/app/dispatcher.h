// The application's command handler: matches the page's command name against
// the command table, reads the arguments and answers with the body's outcome.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/command_args.h"
#include "app/command_request.h"
#include "app/state_registry.h"
#include "app/task_pool.h"
#include "platform/result.h"

namespace quorvel {

// A body's outcome: the answer's JSON text, or the error text.
using CommandOutcome = Result<std::string>;

// What the host supplies to a body besides the page's arguments.
struct CommandHost {
  AppHandlePtr app;
  const StateRegistry& states;
};

enum class CommandKind {
  // Cheap: runs inside the dispatch call, on the window's thread. Nothing
  // here may start a process or wait on a device (starting a thread that
  // does is fine), or a hung device would freeze the window.
  kSync,
  // Its body starts processes or waits on a device: it runs on the task
  // pool, in its lane (see CommandSpec::lane), and answers as kSync would,
  // with the same texts. The dispatch call returns at once.
  kBlocking,
  // Runs on the task pool beside everything else; the dispatch call returns
  // at once. Its body may throw (see failure_prefix).
  kAsync,
};

struct CommandSpec {
  std::string_view name;
  CommandKind kind;
  // Reads the arguments with the reader and runs the body. A body of an
  // asynchronous command may throw: the answer is then the prefix below
  // followed by the failure's text.
  CommandOutcome (*run)(ArgReader& args, const CommandHost& host);
  std::string_view failure_prefix = {};
  // kBlocking only: calls in one lane run one at a time, in the order they
  // were dispatched. Empty: the lane of the call's device (its "serial"
  // argument), or of the command itself when it names no device. Commands
  // that must stay in order without sharing a serial (starting and
  // stopping mirroring) name one lane here.
  std::string_view lane = {};
  // kBlocking and kAsync: while the body runs, a request of the user's is
  // under way and the background work gives way to it (see
  // platform/user_requests.h). False for a command whose body starts and
  // waits for that background work itself (the app-list load).
  bool user_request = true;
};

// The lane a blocking call runs in, from its spec and its arguments.
std::string blocking_lane(const CommandSpec& spec, const nlohmann::json& args);

struct DispatchEnv {
  StateRegistry states;
  TaskPool* pool = nullptr;
};

// The commands of the application whose bodies are built.
std::span<const CommandSpec> app_commands();

// True when the name is a command of the table (the call is answered now or
// by its task); false when it is not, and nothing was answered.
bool dispatch_command(CommandRequest request, const DispatchEnv& env);
bool dispatch_with_table(std::span<const CommandSpec> table, CommandRequest request, const DispatchEnv& env);

// "Command {name} not found", the host's answer to an unknown name.
std::string command_not_found_text(std::string_view name);

// Encodings of a body's outcome.
CommandOutcome answer_null();
CommandOutcome answer_json(const nlohmann::ordered_json& value);
CommandOutcome answer_json(const nlohmann::json& value);
CommandOutcome answer_text(const std::string& text);
CommandOutcome answer_void(const Result<void>& result);

}  // namespace quorvel
