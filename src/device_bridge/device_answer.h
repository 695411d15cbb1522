// How the answer of a device command shows that the command ran to its end.
//
// adb exits with 0 and passes on whatever had arrived when the device goes
// away in the middle of a shell command, so an empty or shorter answer looks
// like one that is whole. A command that prints nothing of its own is
// therefore followed by a marker that the device prints once it succeeded;
// a command with a known answer is checked for that answer instead.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

inline constexpr const char* kDeviceAnswerIncomplete = "设备未返回完整结果，请检查设备连接后重试";
// Printed by the device when a command (or a file script) succeeded.
inline constexpr const char* kOkMarker = "__QUORVEL_OK__";

// The adb words `shell {command…} && echo __QUORVEL_OK__`: the device prints
// the marker only when the command exits with 0, and a failing command still
// ends adb with its own exit code and error output.
std::vector<std::string> shell_confirmed(std::vector<std::string> command);

// The answer before the marker when the marker ends it (white space after it
// aside); none when the device's answer stops short of it.
std::optional<std::string_view> before_ok_marker(std::string_view answer);

}  // namespace quorvel
