// The label workers of one app-list load: a few threads that take the
// packages still without a label from one queue, read each label from its
// APK, and after every job report progress and the rows settled so far.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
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
};

// min(jobs, min(processors, 6)); two when the system reports no processor count.
std::size_t label_worker_count(std::size_t jobs, std::size_t processors);
// The logical processor count the system reports (0 when unknown).
std::size_t logical_processor_count();

// Runs `count` workers on the state and returns when all have ended. When a
// worker ended by an unexpected failure, rethrows it after the others finished.
void spawn_label_workers(LabelWorkState& state, std::size_t count);
void label_worker(LabelWorkState& state);

}  // namespace quorvel
