// Which of the window host's own built-in commands ("plugin:{service}|{command}")
// the page may call: each entry grants one command to the windows whose
// label matches its pattern, for the page of the host's own origin only.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

struct AllowedHostCommand {
  std::string command;         // e.g. "plugin:window|start_dragging"
  std::string window_pattern;  // a glob over window labels
  bool local_origin_only = true;
};

class HostCommandAllowList {
 public:
  HostCommandAllowList() = default;
  explicit HostCommandAllowList(std::vector<AllowedHostCommand> entries) : entries_(std::move(entries)) {}

  bool allows(std::string_view command, std::string_view window_label, bool from_local_origin) const;
  const std::vector<AllowedHostCommand>& entries() const { return entries_; }

 private:
  std::vector<AllowedHostCommand> entries_;
};

// The application's list: 97 commands, all for window "main".
HostCommandAllowList app_host_command_allow_list();

// Glob match with "*" (any run) and "?" (one byte).
bool glob_matches(std::string_view pattern, std::string_view text);

}  // namespace quorvel
