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

class AaptTool;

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
// label_from_apk and label_from_device_package with this aapt, which must
// outlive every load that uses the source.
LabelSource device_label_source(AaptTool& aapt);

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
  std::chrono::milliseconds snapshot_gap{250};
};

// A partial list goes out once the rows have grown by this share of the last
// one sent (and by one row at least): the lists sent in a load then add up
// to a few times its rows, however long its labels take.
inline constexpr std::size_t kSnapshotGrowthDivisor = 8;
// The settled rows that call for the next partial list once one of `sent`
// rows went out.
constexpr std::size_t next_snapshot_due(std::size_t sent) {
  const std::size_t growth = sent / kSnapshotGrowthDivisor;
  return sent + (growth > 0 ? growth : 1);
}

// min(jobs, min(processors, 6)); two when the system reports no processor count.
std::size_t label_worker_count(std::size_t jobs, std::size_t processors);
// The logical processor count the system reports (0 when unknown).
std::size_t logical_processor_count();

// Runs `count` workers on the state and returns when all have ended. When a
// worker ended by an unexpected failure, rethrows it after the others finished.
// Beside them one thread sends the partial lists: the first settled row at
// once, later ones at most once per gap, each as soon as the rows have grown
// by an eighth of the last list sent. Rows still unsent when the workers end
// are left to the load's final list, which follows at once.
void spawn_label_workers(LabelWorkState& state, std::size_t count);

// The sender of one load's partial lists (see spawn_label_workers).
class SnapshotPacer {
 public:
  explicit SnapshotPacer(LabelWorkState& state);
  // A worker settled a row; `rows` are settled now.
  void rows_changed(std::size_t rows);
  // Ends run() without sending what is still unsent.
  void stop();
  // Sends until stop().
  void run();

 private:
  LabelWorkState& state_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::size_t settled_ = 0;
  std::size_t next_due_ = 1;  // the settled rows that call for the next list
  bool stopping_ = false;
  std::optional<std::chrono::steady_clock::time_point> last_sent_;  // none before the first
};

// One worker: takes jobs until the queue is empty; tells the pacer (none:
// nobody listens) of every row it settled.
void label_worker(LabelWorkState& state, SnapshotPacer* pacer);

}  // namespace quorvel
