// The record of the variables the program set for itself only.
#include <mutex>

#include "platform/env.h"

namespace quorvel {

namespace {

struct ProgramOnlyEnv {
  std::mutex mutex;
  std::vector<std::pair<std::string, std::string>> variables;
};

// Never destroyed: children may still be started while the process ends.
ProgramOnlyEnv& program_only() {
  static auto* record = new ProgramOnlyEnv();
  return *record;
}

}  // namespace

bool set_env_for_program_only(const std::string& name, const std::string& value) {
  ProgramOnlyEnv& record = program_only();
  std::lock_guard lock(record.mutex);
  // Whatever set it, the value there now is not one of ours to hide.
  std::erase_if(record.variables, [&](const auto& variable) { return variable.first == name; });
  if (get_env(name)) return false;
  if (!set_env_value(name, value)) return false;
  record.variables.emplace_back(name, value);
  return true;
}

std::vector<std::pair<std::string, std::string>> program_only_env() {
  ProgramOnlyEnv& record = program_only();
  std::lock_guard lock(record.mutex);
  return record.variables;
}

}  // namespace quorvel
