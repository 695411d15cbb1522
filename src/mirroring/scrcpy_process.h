// The one mirroring child: starting and stopping it, reading its status, and
// the monitor thread that tells the page when it ends by itself.
//
// Locks: no lock that a status read takes is held while a child process runs
// (the probe of the search, the wait of a stop): the `child` lock is held only
// to check, store or take out the child, so the status, the monitor and every
// request behind them answer at once from the last known state. Starts and
// stops take their turns on `turn`, which nothing else takes, so they still
// follow one another in order and two starts can never both pass the
// one-at-a-time check. A start searches for the client before it takes its
// turn, so a stop never waits for the probe (which is bounded as well). The `child` and `mirrored_serial` locks are never held
// together. The `sent_status` lock is taken before either of them, from the
// status read that ends a command or a monitor poll to its event.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/app_handle.h"
#include "mirroring/scrcpy_state.h"
#include "platform/result.h"

namespace quorvel {

inline constexpr const char* kScrcpyStatusEvent = "scrcpy-status-updated";
inline constexpr const char* kScrcpyLockFailed = "投屏状态锁异常";
inline constexpr const char* kScrcpyAlreadyRunning = "投屏已在运行，请先停止当前会话";
inline constexpr const char* kScrcpyStartFailedPrefix = "启动 scrcpy 失败: ";

// How long a stopped client may take to clean up on the device (it restores
// the screen and settings it changed) before it is killed.
inline constexpr std::chrono::milliseconds kScrcpyStopGrace{3000};

// Forgets a child whose process has ended (or whose state cannot be read),
// and then the mirrored serial.
void reap_scrcpy(const ScrcpyState& state);
// Replaces the mirrored serial; a poisoned lock drops the new value.
void set_scrcpy_serial(const ScrcpyState& state, std::optional<std::string> serial);
// Reaps first, then reads. Never fails: a poisoned lock reads as not running.
ScrcpyStatus get_scrcpy_status(const ScrcpyState& state);

// Starts the client for the serial (trimmed) with the options, without a
// console window and without waiting; emits the new status and answers it.
Result<ScrcpyStatus> start_scrcpy(const std::string& serial, const std::optional<ScrcpyLaunchOptions>& options,
                                  AppHandle& app, const ScrcpyState& state);
// Ends the running client, if any, with everything it started (failures
// ignored), clears the serial, emits the status and answers it; also when
// nothing ran. The client reads as stopped from the moment it is taken out,
// while it is still given its time to clean up.
Result<ScrcpyStatus> stop_scrcpy(AppHandle& app, const ScrcpyState& state);

struct ScrcpyMonitorOptions {
  std::chrono::milliseconds interval{700};
  // Set to end the monitor (tests); the program's monitor runs until exit.
  std::shared_ptr<std::atomic<bool>> stop;
};

// The monitor's body: emits the status at once, then every interval emits it
// again only when `running` or the serial differs from the status last sent,
// whether the monitor or a command sent it.
void scrcpy_monitor(const AppHandlePtr& app, const ScrcpyState& state, const ScrcpyMonitorOptions& options);
// Starts the monitor on a detached thread and returns at once.
void spawn_scrcpy_monitor(AppHandlePtr app, ScrcpyState state, ScrcpyMonitorOptions options = {});

}  // namespace quorvel
