// The mirroring subsystem's shared state and the launch options the page
// sends with a start request.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/poison_lock.h"
#include "platform/process.h"
#include "platform/result.h"

namespace quorvel {

// The answer of the mirroring commands and the payload of
// "scrcpy-status-updated". The serial is reported only while running.
struct ScrcpyStatus {
  bool running = false;
  std::optional<std::string> serial;

  bool operator==(const ScrcpyStatus&) const = default;
};

// Each field is shared by reference counting and has its own lock; copies of
// the record reach the same field objects.
struct ScrcpyState {
  // The running mirroring client; empty when none runs.
  std::shared_ptr<PoisonLock<std::unique_ptr<ChildProcess>>> child;
  std::shared_ptr<PoisonLock<std::optional<std::string>>> mirrored_serial;
  // Taken by starts and stops only, so that only one of them changes the
  // client at a time and two starts never both pass the one-at-a-time check:
  // a stop for its whole run, a start from its last check to its answer (its
  // search, and the probe in it, come before, so a stop never waits for a
  // probe). A std::mutex promises that exclusion, not an order: of the calls
  // waiting for it, any may go next, whichever came first. Nothing else
  // takes it: status reads never wait for a start or stop.
  std::shared_ptr<std::mutex> turn;
  // The status last sent in "scrcpy-status-updated", by a command or the
  // monitor; empty before the first. Its lock is held from reading a status
  // to sending it, so the events leave in the order the reads were made.
  std::shared_ptr<PoisonLock<std::optional<ScrcpyStatus>>> sent_status;
};

// No child, no mirrored serial, nothing sent.
ScrcpyState make_scrcpy_state();

// {"running": …, "serial": … or null}, in that order.
nlohmann::ordered_json to_json(const ScrcpyStatus& status);

// The launch settings of one start, exactly as they arrived: every field is
// optional (absent: the user chose nothing), texts are not trimmed and
// numbers are not clamped here; build_scrcpy_args does that.
struct ScrcpyLaunchOptions {
  std::optional<std::uint32_t> max_resolution;  // 0 means not set
  std::optional<std::uint32_t> fps;
  std::optional<std::uint32_t> bitrate;
  std::optional<bool> always_on_top;
  std::optional<bool> keep_screen_awake;
  std::optional<bool> sync_clipboard;
  std::optional<bool> start_fullscreen;
  std::optional<std::string> rotation;  // "0", "90", "180" or "270"
  std::optional<bool> lock_device_orientation;
  std::optional<bool> no_control;
  std::optional<bool> turn_screen_off;
  std::optional<bool> show_touches;
  std::optional<bool> window_borderless;
  std::optional<std::string> window_title;  // blank means none

  bool operator==(const ScrcpyLaunchOptions&) const = default;
};

inline constexpr std::size_t kScrcpyLaunchOptionCount = 14;

// Reads the options from an object by key (unknown keys ignored, null counts
// as absent; keys are read in sorted order, so the first bad one in that
// order is reported) or from an array of exactly 14 values in field order
// (elements are checked before the length). The error text describes what
// was wrong, for the caller's "invalid args" message.
Result<ScrcpyLaunchOptions> scrcpy_launch_options_from_json(const nlohmann::json& value);

// Keys in field order, every key written (null for no value).
nlohmann::ordered_json to_json(const ScrcpyLaunchOptions& options);

}  // namespace quorvel
