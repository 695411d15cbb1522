// Sets or unsets environment variables for a scope and restores them after.
// Tests that touch PATH, HOME or the SDK variables use it so that no test
// reaches the machine's real adb by accident.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorvel::testing {

class EnvScope {
 public:
  EnvScope() = default;
  ~EnvScope();
  EnvScope(const EnvScope&) = delete;
  EnvScope& operator=(const EnvScope&) = delete;
  void set(const std::string& name, const std::string& value);
  void unset(const std::string& name);

 private:
  void remember(const std::string& name);
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// PATH, HOME and the SDK variables pointed at a folder with nothing in it, so
// that adb is found only where a test puts it.
class IsolatedAdbEnvironment {
 public:
  explicit IsolatedAdbEnvironment(const std::string& path_value);
  EnvScope& env() { return env_; }

 private:
  EnvScope env_;
};

}  // namespace quorvel::testing
