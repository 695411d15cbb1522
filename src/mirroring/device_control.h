// The device control commands: reboot into a mode, key presses, volume keys
// and screen rotation. Each maps one word to a fixed adb argument list.
#pragma once

#include <optional>
#include <string>

#include "platform/result.h"

namespace quorvel {

// mode: none stands for "system". Answers the confirmation text of the mode.
Result<std::string> reboot_device(const std::string& serial, const std::optional<std::string>& mode);
Result<void> send_device_key(const std::string& serial, const std::string& key);
Result<void> set_device_volume(const std::string& serial, const std::string& action);
Result<void> set_device_rotation(const std::string& serial, const std::string& mode);

// The word as the tables compare it: trimmed and lower-cased by the full
// Unicode mapping, as far as it can produce a table word (see the .cc).
std::string control_word(const std::string& word);

}  // namespace quorvel
