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

#include "platform/result.h"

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

// The answer of a command run through shell_confirmed: the text before the
// marker when the device printed it. Without it the command failed or was
// cut short: on a device without adb's shell protocol (Android 6 and older)
// adb exits with 0 whatever the command did, so the device's own text is the
// failure; an answer with nothing at all is kDeviceAnswerIncomplete.
Result<std::string> confirmed_answer(std::string_view answer);

}  // namespace quorvel
