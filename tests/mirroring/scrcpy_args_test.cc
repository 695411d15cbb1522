// The mirroring client's command line for every option and clamp.
#include "mirroring/scrcpy_args.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using Args = std::vector<std::string>;

// Starts from default options and applies one setter, so each case changes only the fields it
// names. The lambdas used capture nothing, which lets them convert to this function pointer.
ScrcpyLaunchOptions with(void (*set)(ScrcpyLaunchOptions&)) {
  ScrcpyLaunchOptions options;
  set(options);
  return options;
}

TEST(BuildScrcpyArgsTest, EachOptionAndClamp) {
  // Clamps shown by the cases: size 0 adds nothing, 1 to 63 become 64, and anything above 4320
  // becomes 4320, the largest unsigned value included. fps 0 adds nothing, 2 becomes 5, and 1000
  // becomes 240. Bitrate 0 adds nothing, has no lower bound, is written with an M suffix, and 500
  // becomes 200.
  struct Case {
    const char* name;
    std::optional<ScrcpyLaunchOptions> options;
    // The tail is only what follows "-s" and the serial, which the loop below prepends to every
    // case.
    Args tail;  // after "-s", serial
  } cases[] = {
      {"no options", std::nullopt, {}},
      {"all absent", ScrcpyLaunchOptions{}, {}},
      {"size 0 means no limit", with([](auto& o) { o.max_resolution = 0; }), {}},
      {"size 1 is raised", with([](auto& o) { o.max_resolution = 1; }), {"--max-size", "64"}},
      {"size 63 is raised", with([](auto& o) { o.max_resolution = 63; }), {"--max-size", "64"}},
      {"size in range", with([](auto& o) { o.max_resolution = 1080; }), {"--max-size", "1080"}},
      {"size 5000 is lowered", with([](auto& o) { o.max_resolution = 5000; }), {"--max-size", "4320"}},
      {"largest size", with([](auto& o) { o.max_resolution = 4294967295u; }), {"--max-size", "4320"}},
      {"fps 0 means no limit", with([](auto& o) { o.fps = 0; }), {}},
      {"fps 2 is raised", with([](auto& o) { o.fps = 2; }), {"--max-fps", "5"}},
      {"fps in range", with([](auto& o) { o.fps = 60; }), {"--max-fps", "60"}},
      {"fps 1000 is lowered", with([](auto& o) { o.fps = 1000; }), {"--max-fps", "240"}},
      {"bitrate 0 is the client's default", with([](auto& o) { o.bitrate = 0; }), {}},
      {"bitrate 1 has no lower bound", with([](auto& o) { o.bitrate = 1; }), {"--video-bit-rate", "1M"}},
      {"bitrate 500 is lowered", with([](auto& o) { o.bitrate = 500; }), {"--video-bit-rate", "200M"}},
      {"always on top", with([](auto& o) { o.always_on_top = true; }), {"--always-on-top"}},
      {"keep awake", with([](auto& o) { o.keep_screen_awake = true; }), {"--stay-awake"}},
      {"clipboard sync on", with([](auto& o) { o.sync_clipboard = true; }), {}},
      {"clipboard sync off", with([](auto& o) { o.sync_clipboard = false; }), {"--no-clipboard-autosync"}},
      {"fullscreen", with([](auto& o) { o.start_fullscreen = true; }), {"--fullscreen"}},
      {"no control", with([](auto& o) { o.no_control = true; }), {"--no-control"}},
      {"screen off", with([](auto& o) { o.turn_screen_off = true; }), {"--turn-screen-off"}},
      {"touches", with([](auto& o) { o.show_touches = true; }), {"--show-touches"}},
      {"borderless", with([](auto& o) { o.window_borderless = true; }), {"--window-borderless"}},
      {"false switches add nothing",
       with([](auto& o) {
         // Clipboard sync is the one option whose flag appears when it is false. True, like unset,
         // adds nothing, so it is left out here.
         o.always_on_top = o.keep_screen_awake = o.start_fullscreen = o.no_control = o.turn_screen_off =
             o.show_touches = o.window_borderless = o.lock_device_orientation = false;
       }),
       {}},
      {"title trimmed, one argument with its spaces", with([](auto& o) { o.window_title = "\u3000 My phone \t"; }),
       {"--window-title", "My phone"}},
      {"blank title", with([](auto& o) { o.window_title = "  \t"; }), {}},
      {"rotation 90 with blanks, lock off",
       with([](auto& o) {
         // The rotation is trimmed before matching. 90, 180 and 270 give 1, 2 and 3, written as a
         // single argument with an equals sign.
         o.rotation = " 90 ";
         o.lock_device_orientation = false;
       }),
       {"--lock-video-orientation=1"}},
      {"rotation 180", with([](auto& o) { o.rotation = "180"; }), {"--lock-video-orientation=2"}},
      {"rotation 270", with([](auto& o) { o.rotation = "270"; }), {"--lock-video-orientation=3"}},
      {"rotation 0 with lock",
       with([](auto& o) {
         o.rotation = "0";
         o.lock_device_orientation = true;
       }),
       {"--lock-video-orientation=0"}},
      {"rotation 0 without lock", with([](auto& o) { o.rotation = "0"; }), {}},
      {"lock without rotation", with([](auto& o) { o.lock_device_orientation = true; }),
       {"--lock-video-orientation=0"}},
      {"other rotation, lock off",
       with([](auto& o) {
         // A rotation other than 0, 90, 180 or 270 counts as none. Like 0, it yields the 0 lock
         // only when the lock is on.
         o.rotation = "45";
         o.lock_device_orientation = false;
       }),
       {}},
      {"other rotation, lock on",
       with([](auto& o) {
         o.rotation = "45";
         o.lock_device_orientation = true;
       }),
       {"--lock-video-orientation=0"}},
      {"every option, in the fixed order",
       ScrcpyLaunchOptions{1920, 30, 16, true, true, false, true, "270", false, true, true, true, true, "T"},
       {"--max-size", "1920", "--max-fps", "30", "--video-bit-rate", "16M", "--always-on-top", "--stay-awake",
        "--no-clipboard-autosync", "--fullscreen", "--no-control", "--turn-screen-off", "--show-touches",
        "--window-borderless", "--window-title", "T", "--lock-video-orientation=3"}},
  };
  for (const Case& c : cases) {
    Args expected = {"-s", "emulator-5554"};
    expected.insert(expected.end(), c.tail.begin(), c.tail.end());
    // The case name is printed with any mismatch, so a failure points at its option.
    EXPECT_EQ(build_scrcpy_args("emulator-5554", c.options), expected) << c.name;
  }
}

}  // namespace
}  // namespace quorvel
