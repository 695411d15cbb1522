#include "mirroring/scrcpy_process.h"

#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "common/json_reading.h"
#include "device_bridge/adb.h"
#include "mirroring/scrcpy_args.h"
#include "mirroring/scrcpy_locate.h"
#include "platform/detached_thread.h"
#include "platform/env.h"
#include "platform/text.h"

namespace quorvel {

namespace fs = std::filesystem;

namespace {

// Reads the status and sends it. The sent-status lock is held from the read
// to the send, so a slower sender can never put an older reading after a
// newer one. With `monitor_last` (the monitor's own memory, used when the
// shared one cannot be read) nothing is sent when the reading equals the
// status last sent by anyone: a command's event counts as well, so a client
// that ends before the monitor ever saw it running is still reported.
ScrcpyStatus publish_status(AppHandle& app, const ScrcpyState& state,
                            std::optional<ScrcpyStatus>* monitor_last = nullptr) {
  auto sent = state.sent_status->lock();
  ScrcpyStatus status = get_scrcpy_status(state);
  if (monitor_last != nullptr) {
    const std::optional<ScrcpyStatus>& last = sent.poisoned() ? *monitor_last : *sent;
    if (last == status) return status;
    *monitor_last = status;
  }
  if (!sent.poisoned()) *sent = status;
  app.emit(kScrcpyStatusEvent, json_text(to_json(status)));
  return status;
}

// The client's own folder first, so that it finds what it ships with, then
// the bundled adb, so that it talks to the same adb as the rest of the
// program. An adb found elsewhere (PATH, the SDK) is already reachable.
Result<ProcessRequest> launch_request(const ScrcpyProgram& found, std::vector<std::string> args, const AppHandle& app) {
  ProcessRequest request;
  request.program = found.program;
  request.args = std::move(args);
  request.creation_flags = creation_flags::kNoWindow;
  std::vector<fs::path> extra_folders;
  if (found.folder) {
    request.working_dir = path_to_utf8(*found.folder);
    extra_folders.push_back(*found.folder);
  }
  std::optional<fs::path> adb_folder = find_resource_platform_tools(app);
  if (!adb_folder) adb_folder = find_nearby_platform_tools();
  if (adb_folder) extra_folders.push_back(*adb_folder);
  if (!extra_folders.empty()) {
    Result<std::string> path = path_with_extra_folders(extra_folders);
    if (!path) return make_error(path.error());
    request.env_overrides.emplace_back("PATH", std::move(*path));
  }
  return request;
}

// Reaps, then refuses when the child lock is poisoned or a client runs.
Result<void> check_slot_free(const ScrcpyState& state) {
  reap_scrcpy(state);
  auto child = state.child->lock();
  if (child.poisoned()) return make_error(kScrcpyLockFailed);
  if (*child) return make_error(kScrcpyAlreadyRunning);
  return {};
}

}  // namespace

void reap_scrcpy(const ScrcpyState& state) {
  bool dropped = false;
  {
    auto child = state.child->lock();
    if (child.poisoned() || !*child) return;
    // try_wait reports a failed query as an end (exit code -1): a child that
    // cannot be asked about is forgotten, not kept forever.
    if ((*child)->try_wait()) {
      child->reset();
      dropped = true;
    }
  }
  if (dropped) set_scrcpy_serial(state, std::nullopt);
}

void set_scrcpy_serial(const ScrcpyState& state, std::optional<std::string> serial) {
  auto stored = state.mirrored_serial->lock();
  if (stored.poisoned()) return;
  *stored = std::move(serial);
}

ScrcpyStatus get_scrcpy_status(const ScrcpyState& state) {
  reap_scrcpy(state);
  ScrcpyStatus status;
  {
    auto child = state.child->lock();
    status.running = !child.poisoned() && *child != nullptr;
  }
  if (status.running) {
    auto serial = state.mirrored_serial->lock();
    if (!serial.poisoned()) status.serial = *serial;
  }
  return status;
}

Result<ScrcpyStatus> start_scrcpy(const std::string& serial, const std::optional<ScrcpyLaunchOptions>& options,
                                  AppHandle& app, const ScrcpyState& state) {
  Result<std::string> normalized = normalize_serial(serial);
  if (!normalized) return make_error(normalized.error());
  std::string trimmed = std::move(*normalized);

  // Checked in a turn of its own first, so that a start behind a stop comes
  // after it and a start that cannot run answers before any search; checked
  // again in the turn that starts the client.
  {
    std::lock_guard turn(*state.turn);
    if (Result<void> free = check_slot_free(state); !free) return make_error(free.error());
  }
  // Searched without the turn: the probe may take up to its limit, and a
  // stop (or the status) sent meanwhile never waits for it.
  Result<ScrcpyProgram> found = locate_scrcpy(app);
  if (!found) return make_error(found.error());
  Result<ProcessRequest> request = launch_request(*found, build_scrcpy_args(trimmed, options), app);
  if (!request) return make_error(request.error());

  std::lock_guard turn(*state.turn);
  if (Result<void> free = check_slot_free(state); !free) return make_error(free.error());
  Result<std::unique_ptr<ChildProcess>> started = spawn_child(*request);
  if (!started) return make_error(kScrcpyStartFailedPrefix + started.error());
  {
    auto child = state.child->lock();
    if (child.poisoned()) {
      // Poisoned meanwhile: the client cannot be kept, so it does not run on.
      end_child(**started, kScrcpyStopGrace);
      return make_error(kScrcpyLockFailed);
    }
    *child = std::move(*started);
  }
  set_scrcpy_serial(state, std::move(trimmed));

  // Reads afresh: a client that has already given up reads as not running.
  return publish_status(app, state);
}

Result<ScrcpyStatus> stop_scrcpy(AppHandle& app, const ScrcpyState& state) {
  std::lock_guard turn(*state.turn);
  std::unique_ptr<ChildProcess> running;
  {
    auto child = state.child->lock();
    if (child.poisoned()) return make_error(kScrcpyLockFailed);
    running = std::move(*child);
  }
  set_scrcpy_serial(state, std::nullopt);
  // Ended outside the child lock: a client that ignores the request to end
  // gets its grace while the status already reads as stopped.
  if (running) end_child(*running, kScrcpyStopGrace);
  return publish_status(app, state);
}

void scrcpy_monitor(const AppHandlePtr& app, const ScrcpyState& state, const ScrcpyMonitorOptions& options) {
  const auto stopped = [&] { return options.stop && options.stop->load(); };
  std::optional<ScrcpyStatus> last = publish_status(*app, state);
  while (!stopped()) {
    std::this_thread::sleep_for(options.interval);
    if (stopped()) break;
    publish_status(*app, state, &last);
  }
}

void spawn_scrcpy_monitor(AppHandlePtr app, ScrcpyState state, ScrcpyMonitorOptions options) {
  start_detached_thread([app = std::move(app), state = std::move(state), options = std::move(options)] {
    scrcpy_monitor(app, state, options);
  });
}

}  // namespace quorvel
