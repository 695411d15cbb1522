// Windows: a PowerShell console of its own, not waited for.
#include "device_bridge/terminal.h"
#include "device_bridge/terminal_script.h"
#include "platform/process.h"

namespace quorvel {

Result<void> launch_terminal(const std::optional<std::string>& serial, const std::optional<std::string>& path_value) {
  return start_detached(powershell_terminal_request(powershell_terminal_script(serial), path_value));
}

}  // namespace quorvel
