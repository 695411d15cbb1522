/*
 * Adds the success marker to a device shell command and reads it back from the answer;
 * confirmed_answer turns an answer into its text or an error.
 */
#include "device_bridge/device_answer.h"

#include "platform/text.h"

namespace quorvel {

std::vector<std::string> shell_confirmed(std::vector<std::string> command) {
  // `adb shell` joins the words with spaces for the device shell.
  command.insert(command.begin(), "shell");
  command.insert(command.end(), {"&&", "echo", kOkMarker});
  return command;
}

std::optional<std::string_view> before_ok_marker(std::string_view answer) {
  answer = trim_end_view(answer);
  if (!ends_with(answer, kOkMarker)) return std::nullopt;
  answer.remove_suffix(std::string_view(kOkMarker).size());
  return answer;
}

Result<std::string> confirmed_answer(std::string_view answer) {
  // Only trailing white space is cut before the marker: "done\n__QUORVEL_OK__\n" gives "done\n",
  // and the text before the marker is kept as it came.
  if (const std::optional<std::string_view> before = before_ok_marker(answer)) return std::string(*before);
  std::string text = trim(answer);
  if (text.empty()) return make_error(kDeviceAnswerIncomplete);
  return make_error(std::move(text));
}

}  // namespace quorvel
