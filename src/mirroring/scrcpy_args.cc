#include "mirroring/scrcpy_args.h"

#include <algorithm>
#include <cstdint>

#include "platform/text.h"

namespace quorvel {

namespace {

// A number the page left at 0 means "no limit" or "the client's default":
// nothing goes on the command line for it.
bool chosen(const std::optional<std::uint32_t>& value) { return value && *value != 0; }

bool is_true(const std::optional<bool>& value) { return value && *value; }

// The video orientation code: 1, 2, 3 for a quarter, half and three-quarter
// turn; 0 (locked as it is) for anything else.
int rotation_code(const std::optional<std::string>& rotation) {
  if (!rotation) return 0;
  const std::string_view degrees = trim_view(*rotation);
  if (degrees == "90") return 1;
  if (degrees == "180") return 2;
  if (degrees == "270") return 3;
  return 0;
}

}  // namespace

std::vector<std::string> build_scrcpy_args(const std::string& serial, const std::optional<ScrcpyLaunchOptions>& options) {
  std::vector<std::string> args = {"-s", serial};
  if (!options) return args;
  const ScrcpyLaunchOptions& o = *options;

  if (chosen(o.max_resolution)) {
    args.insert(args.end(), {"--max-size", std::to_string(std::clamp<std::uint32_t>(*o.max_resolution, 64, 4320))});
  }
  if (chosen(o.fps)) {
    args.insert(args.end(), {"--max-fps", std::to_string(std::clamp<std::uint32_t>(*o.fps, 5, 240))});
  }
  if (chosen(o.bitrate)) {
    args.insert(args.end(), {"--video-bit-rate", std::to_string(std::min<std::uint32_t>(*o.bitrate, 200)) + "M"});
  }
  if (is_true(o.always_on_top)) args.emplace_back("--always-on-top");
  if (is_true(o.keep_screen_awake)) args.emplace_back("--stay-awake");
  // Clipboard sync is the client's default: only an explicit false turns it off.
  if (o.sync_clipboard == false) args.emplace_back("--no-clipboard-autosync");
  if (is_true(o.start_fullscreen)) args.emplace_back("--fullscreen");
  if (is_true(o.no_control)) args.emplace_back("--no-control");
  if (is_true(o.turn_screen_off)) args.emplace_back("--turn-screen-off");
  if (is_true(o.show_touches)) args.emplace_back("--show-touches");
  if (is_true(o.window_borderless)) args.emplace_back("--window-borderless");
  if (o.window_title) {
    std::string title = trim(*o.window_title);
    if (!title.empty()) args.insert(args.end(), {"--window-title", std::move(title)});
  }
  // A chosen turn always locks the orientation; "0" or none locks it only
  // when the user asked for the lock.
  const int code = rotation_code(o.rotation);
  if (code != 0 || is_true(o.lock_device_orientation)) {
    args.push_back("--lock-video-orientation=" + std::to_string(code));
  }
  return args;
}

}  // namespace quorvel
