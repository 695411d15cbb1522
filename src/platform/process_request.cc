// The checks both halves of process.h make before a child is started.
#include "platform/process.h"

namespace quorvel {

namespace {

bool holds_nul(const std::string& text) { return text.find('\0') != std::string::npos; }

thread_local int below_normal_scopes = 0;

}  // namespace

BelowNormalChildren::BelowNormalChildren() { ++below_normal_scopes; }
BelowNormalChildren::~BelowNormalChildren() { --below_normal_scopes; }

ChildPriority effective_priority(const ProcessRequest& request) {
  return below_normal_scopes > 0 ? ChildPriority::kBelowNormal : request.priority;
}

std::uint32_t windows_creation_flags(const ProcessRequest& request) {
  std::uint32_t flags = request.creation_flags | creation_flags::kUnicodeEnvironment;
  if (effective_priority(request) == ChildPriority::kBelowNormal) flags |= creation_flags::kBelowNormalPriority;
  return flags;
}

Result<void> check_process_request(const ProcessRequest& request) {
  // The system takes every one of these as a C string: a NUL would cut it
  // short, and the child would get a different argument than the one we
  // were given (an empty serial after "-s" picks whatever device is there).
  if (holds_nul(request.program)) return make_error("cannot start a program whose name holds a NUL character");
  for (std::size_t i = 0; i < request.args.size(); ++i) {
    if (holds_nul(request.args[i])) {
      return make_error("cannot start a program: argument " + std::to_string(i + 1) + " holds a NUL character");
    }
  }
  for (const auto& [name, value] : request.env_overrides) {
    if (holds_nul(name) || holds_nul(value)) {
      return make_error("cannot start a program: environment variable " + std::string(name.c_str()) +
                        " holds a NUL character");
    }
  }
  if (holds_nul(request.working_dir)) {
    return make_error("cannot start a program: the working folder holds a NUL character");
  }
  return {};
}

}  // namespace quorvel
