// The mirroring client's command line, built from the page's launch options.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "mirroring/scrcpy_state.h"

namespace quorvel {

// "-s", serial, then one argument group per chosen option in a fixed order;
// numbers are clamped to what the client accepts (size 64..4320, frame rate
// 5..240, bit rate at most 200 Mbit/s). No options: "-s" and the serial alone.
// Each element is one argument of the child, spaces and all.
std::vector<std::string> build_scrcpy_args(const std::string& serial, const std::optional<ScrcpyLaunchOptions>& options);

}  // namespace quorvel
