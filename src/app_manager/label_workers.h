// The label workers of one app-list load: a few threads that take the
// packages still without a label from one queue, read each label from its
// APK, and after every job report progress; the rows settled so far go out
// as partial lists, the newest at most once per gap.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app_manager/app_list_cache.h"
#include "platform/poison_lock.h"

namespace quorvel {

struct LabelJob {
  std::string package_name;
  std::string fallback_label;
  std::string app_type;
  std::optional<std::string> apk_path;
  std::size_t row_index = 0;
  std::string version;
};

struct LabelResult {
  std::string package_name;
  std::string label;  // trimmed, not empty, not the fallback label
  std::size_t row_index = 0;
};

// Where labels come from; tests substitute their own.
struct LabelSource {
  std::function<std::optional<std::string>(const std::string& serial, const std::string& package,
                                           const std::string& apk_path)>
      from_apk;
  std::function<std::optional<std::string>(const std::string& serial, const std::string& package)> from_package;
};
// label_from_apk and label_from_device_package.
LabelSource device_label_source();

struct LabelWorkState {
  PoisonLock<std::deque<LabelJob>> job_queue;
  PoisonLock<std::vector<LabelResult>> results;
  PoisonLock<std::vector<AppInfo>> rows;
  PoisonLock<AppListProgress> progress;
  std::string serial;
  AppHandle* app = nullptr;
  AppListCacheState cache_state;
  LabelSource labels;
  // The least time between two partial lists. Every partial list holds all
  // rows settled so far, so one per label would send the list again for each
  // label, and the traffic of a load would grow with the square of its size.
  // The gap grows with the list beyond a thousand rows (kSnapshotRowsPerSecond)
  // so that the bytes sent per second stay bounded.
  std::chrono::milliseconds snapshot_gap{250};
};

// Rows per second the partial lists may carry, beyond which the gap grows.
inline constexpr std::size_t kSnapshotRowsPerSecond = 4000;

// min(jobs, min(processors, 6)); two when the system reports no processor count.
std::size_t label_worker_count(std::size_t jobs, std::size_t processors);
// The logical processor count the system reports (0 when unknown).
std::size_t logical_processor_count();

// Runs `count` workers on the state and returns when all have ended. When a
// worker ended by an unexpected failure, rethrows it after the others finished.
// Beside them one thread sends the partial lists: the first settled row at
// once, later ones at most once per gap and at the latest a gap after they
// settled. Rows still unsent when the workers end are left to the load's
// final list, which follows at once.
void spawn_label_workers(LabelWorkState& state, std::size_t count);

// The sender of one load's partial lists (see spawn_label_workers).
class SnapshotPacer {
 public:
  explicit SnapshotPacer(LabelWorkState& state);
  // A worker settled a row.
  void rows_changed();
  // Ends run() without sending what is still unsent.
  void stop();
  // Sends until stop().
  void run();

 private:
  LabelWorkState& state_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool changed_ = false;
  bool stopping_ = false;
  std::chrono::steady_clock::time_point last_sent_;
  std::chrono::milliseconds gap_{0};
};

// One worker: takes jobs until the queue is empty; tells the pacer (none:
// nobody listens) of every row it settled.
void label_worker(LabelWorkState& state, SnapshotPacer* pacer);

}  // namespace quorvel
