// Reads a command's arguments from the page's JSON object, one by one in the
// order of the body's parameters. The first argument that cannot be read
// stops the reading: later reads answer empty values without looking, and the
// caller answers error() instead of running the body.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "mirroring/scrcpy_state.h"

namespace quorvel {

class ArgReader {
 public:
  // The reader looks into `args` while it reads: keep it alive.
  ArgReader(std::string command, const nlohmann::json& args);
  ArgReader(std::string command, nlohmann::json&& args) = delete;

  std::string text(const char* key);
  std::optional<std::string> optional_text(const char* key);
  std::vector<std::string> texts(const char* key);
  bool flag(const char* key);
  std::optional<bool> optional_flag(const char* key);
  std::optional<ScrcpyLaunchOptions> optional_scrcpy_options(const char* key);

  bool failed() const { return failed_; }
  // "invalid args `{key}` for command `{command}`: {detail}".
  const std::string& error() const { return error_; }

 private:
  // The value under the key; null when absent or when reading has stopped.
  const nlohmann::json* find(const char* key) const;
  void fail(const char* key, const std::string& detail);
  void fail_missing(const char* key);

  std::string command_;
  const nlohmann::json* args_;  // null when the page sent no object
  bool failed_ = false;
  std::string error_;
};

}  // namespace quorvel
