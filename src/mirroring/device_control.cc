#include "mirroring/device_control.h"

#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "device_bridge/adb.h"
#include "device_bridge/device_answer.h"
#include "platform/text.h"

namespace quorvel {

namespace {

struct RebootRow {
  std::vector<std::string_view> words;
  std::vector<std::string> args;
  const char* confirmation;
};

const std::vector<RebootRow>& reboot_table() {
  static const std::vector<RebootRow> rows = {
      {{"system", "android"}, {"reboot"}, "已发送重启到 系统 指令"},
      {{"fastboot", "bootloader"}, {"reboot", "bootloader"}, "已发送重启到 Fastboot 指令"},
      {{"fastbootd"}, {"reboot", "fastboot"}, "已发送重启到 FastbootD 指令"},
      {{"recovery"}, {"reboot", "recovery"}, "已发送重启到 Recovery 指令"},
      {{"edl", "9008", "edl_9008"}, {"reboot", "edl"}, "已发送重启到 EDL (9008) 指令"},
  };
  return rows;
}

struct KeyRow {
  std::string_view word;
  const char* code;
};

constexpr std::array kKeys = {
    KeyRow{"back", "4"},         KeyRow{"home", "3"},   KeyRow{"recent", "187"}, KeyRow{"app_switch", "187"},
    KeyRow{"recent_apps", "187"}, KeyRow{"power", "26"}, KeyRow{"screenshot", "120"},
};

constexpr std::array kVolumeKeys = {KeyRow{"up", "24"}, KeyRow{"down", "25"}, KeyRow{"mute", "164"}};

template <size_t N>
std::optional<const char*> key_code(const std::array<KeyRow, N>& table, const std::string& word) {
  for (const KeyRow& row : table) {
    if (row.word == word) return row.code;
  }
  return std::nullopt;
}

// `input keyevent` and `settings put` print nothing: the marker after the
// command (after the last one of a chain) tells that it ran to its end, and
// not that the device went away first. On an old phone without the tool, or
// without adb's shell protocol (adb exits with 0 whatever ran), the phone's
// own complaint is the answer.
Result<void> run_confirmed(const std::string& serial, std::vector<std::string> command) {
  Result<std::string> ran = run_adb_changing_device(serial, shell_confirmed(std::move(command)));
  if (!ran) return make_error(ran.error());
  Result<std::string> answer = confirmed_answer(*ran);
  if (!answer) return make_error(answer.error());
  return {};
}

Result<void> press_key(const std::string& serial, const char* code) {
  return run_confirmed(serial, {"input", "keyevent", code});
}

}  // namespace

// The tables hold ASCII words only. Under the full Unicode lower-case mapping
// the only code points that become ASCII letters are A-Z and the Kelvin sign
// U+212A (to "k"); every other code point lower-cases to something non-ASCII
// (or stays as it is) and so can never match a table word. Mapping just those
// decides every lookup exactly as the full mapping would.
std::string control_word(const std::string& word) {
  const std::string_view trimmed = trim_view(word);
  std::string lowered;
  lowered.reserve(trimmed.size());
  size_t pos = 0;
  while (pos < trimmed.size()) {
    const size_t start = pos;
    const char32_t c = next_code_point(trimmed, pos);
    if (c >= 'A' && c <= 'Z') {
      lowered.push_back(static_cast<char>(c - 'A' + 'a'));
    } else if (c == 0x212A) {
      lowered.push_back('k');
    } else {
      lowered.append(trimmed.substr(start, pos - start));
    }
  }
  return lowered;
}

Result<std::string> reboot_device(const std::string& serial, const std::optional<std::string>& mode) {
  Result<std::string> device = normalize_serial(serial);
  if (!device) return device;
  const std::string word = mode ? control_word(*mode) : std::string("system");
  for (const RebootRow& row : reboot_table()) {
    for (std::string_view accepted : row.words) {
      if (accepted != word) continue;
      Result<std::string> ran = run_adb_changing_device(*device, row.args);
      if (!ran) return ran;
      return std::string(row.confirmation);
    }
  }
  return make_error("不支持的重启模式");
}

Result<void> send_device_key(const std::string& serial, const std::string& key) {
  Result<std::string> device = normalize_serial(serial);
  if (!device) return make_error(device.error());
  const std::optional<const char*> code = key_code(kKeys, control_word(key));
  if (!code) return make_error("不支持的按键操作");
  return press_key(*device, *code);
}

Result<void> set_device_volume(const std::string& serial, const std::string& action) {
  Result<std::string> device = normalize_serial(serial);
  if (!device) return make_error(device.error());
  const std::optional<const char*> code = key_code(kVolumeKeys, control_word(action));
  if (!code) return make_error("不支持的音量操作");
  return press_key(*device, *code);
}

Result<void> set_device_rotation(const std::string& serial, const std::string& mode) {
  Result<std::string> device = normalize_serial(serial);
  if (!device) return make_error(device.error());
  const std::string word = control_word(mode);
  if (word == "auto") return run_confirmed(*device, {"settings", "put", "system", "accelerometer_rotation", "1"});
  const char* user_rotation = word == "portrait" ? "0" : word == "landscape" ? "1" : nullptr;
  if (user_rotation == nullptr) return make_error("不支持的旋转模式");
  // Automatic rotation off first, then the orientation, in one adb run: a
  // run that changes the device goes on to its end when the program ends,
  // and a second run would not start then, leaving rotation fixed in the
  // old orientation. A failure of the first step still skips the second.
  return run_confirmed(*device, {"settings", "put", "system", "accelerometer_rotation", "0", "&&", "settings", "put",
                                 "system", "user_rotation", user_rotation});
}

}  // namespace quorvel
