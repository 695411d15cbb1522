/*
 * Runs the label stage of one app-list load. Worker threads drain a shared job queue: for each
 * package they try the APK label, then the device package label, record a differing label as a
 * result, count progress and append the settled row. A SnapshotPacer thread, woken by the workers'
 * row counts, sends partial lists no closer than snapshot_gap apart. Every shared collection sits
 * behind a PoisonLock; a poisoned one makes a worker skip that step, or stop in the case of the
 * queue. spawn_label_workers starts the pacer first, joins the workers before stopping it, and
 * then rethrows the first failure.
 */
#include "app_manager/label_workers.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

#include "app_manager/apk_labels.h"
#include "platform/process.h"
#include "platform/text.h"

namespace quorvel {

LabelSource device_label_source(AaptTool& aapt) {
  return LabelSource{
      [&aapt](const std::string& serial, const std::string& package, const std::string& apk_path) {
        return label_from_apk(serial, package, apk_path, aapt);
      },
      [&aapt](const std::string& serial, const std::string& package) {
        return label_from_device_package(serial, package, aapt);
      }};
}

std::size_t label_worker_count(std::size_t jobs, std::size_t processors) {
  // Worked values: 0 processors give 2; 12 give 6; 4 give 4. The job count then caps it, so 3 jobs
  // on 12 processors give 3 workers, and 0 jobs give 0.
  const std::size_t limit = processors == 0 ? 2 : std::min<std::size_t>(processors, 6);
  return std::min(jobs, limit);
}

std::size_t logical_processor_count() { return std::thread::hardware_concurrency(); }

void label_worker(LabelWorkState& state, SnapshotPacer* pacer) {
  // The labels are read in the background, beside whatever the user asks for
  // meanwhile (a folder listing, an app operation): their adb and aapt runs
  // yield to it.
  const BelowNormalChildren yield_to_the_user;
  while (true) {
    LabelJob job;
    {
      auto queue = state.job_queue.lock();
      // A poisoned queue ends this worker just as an empty one does. The lock is released before
      // the slow label reads, so other workers can take jobs meanwhile.
      if (queue.poisoned() || queue->empty()) return;
      job = std::move(queue->front());
      queue->pop_front();
    }

    std::optional<std::string> label;
    if (job.apk_path) label = state.labels.from_apk(state.serial, job.package_name, *job.apk_path);
    // The package source is asked when the job has no APK path or when the APK gave no label.
    if (!label) label = state.labels.from_package(state.serial, job.package_name);

    std::string name = job.fallback_label;
    if (label) {
      std::string trimmed = trim(*label);
      // A label equal to the fallback adds no result, but the row's name is still set from it; a
      // blank label leaves the fallback in place.
      if (!trimmed.empty() && trimmed != job.fallback_label) {
        name = trimmed;
        auto results = state.results.lock();
        if (!results.poisoned()) results->push_back({job.package_name, std::move(trimmed), job.row_index});
      }
    }

    {
      auto progress = state.progress.lock();
      if (!progress.poisoned()) {
        // Any app_type other than "system" is counted as a user app.
        if (job.app_type == "system") {
          ++progress->system_done;
        } else {
          ++progress->user_done;
        }
        // The progress is reported while its lock is still held, so reports from concurrent
        // workers cannot overtake one another.
        set_app_list_progress(state.cache_state, state.app, *progress);
      }
    }
    std::size_t settled = 0;
    {
      auto rows = state.rows.lock();
      if (!rows.poisoned()) {
        rows->push_back({job.package_name, name, job.version, job.app_type});
        // If the rows lock is poisoned, settled stays 0; the pacer's max then leaves its count
        // unchanged.
        settled = rows->size();
      }
    }
    if (pacer != nullptr) pacer->rows_changed(settled);
  }
}

SnapshotPacer::SnapshotPacer(LabelWorkState& state) : state_(state) {}

void SnapshotPacer::rows_changed(std::size_t rows) {
  {
    std::lock_guard lock(mutex_);
    // The max is needed because workers call in concurrently, and a smaller count can arrive after
    // a larger one.
    settled_ = std::max(settled_, rows);
  }
  wake_.notify_one();
}

void SnapshotPacer::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
}

void SnapshotPacer::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    // next_due_ starts at 1, so the first settled row wakes the pacer.
    wake_.wait(lock, [this] { return settled_ >= next_due_ || stopping_; });
    const auto stopped = [this] { return stopping_; };
    // Before the first list there is no wait, so the list goes out at once unless stopping. Later,
    // it waits until last_sent_ plus the gap; wait_until returns the predicate's value, so a stop
    // during the wait ends run() without sending.
    if (last_sent_ ? wake_.wait_until(lock, *last_sent_ + state_.snapshot_gap, stopped) : stopped()) return;
    // The pacer's lock is released while it copies and emits, so workers calling rows_changed are
    // not held up by the send.
    lock.unlock();
    std::vector<AppInfo> rows;
    {
      auto locked = state_.rows.lock();
      if (!locked.poisoned()) rows = *locked;
    }
    const std::size_t count = rows.size();
    emit_app_list_snapshot(state_.app, state_.serial, true, std::move(rows));
    lock.lock();
    last_sent_ = std::chrono::steady_clock::now();
    // After sending 40 rows, the next list is due at 45; after 5 rows, it is due at 6.
    next_due_ = next_snapshot_due(count);
  }
}

void spawn_label_workers(LabelWorkState& state, std::size_t count) {
  // What a killed run left of its label reads goes before this load's.
  remove_abandoned_label_folders();
  std::mutex failure_mutex;
  std::exception_ptr failure;
  const auto note_failure = [&failure_mutex, &failure] {
    std::lock_guard<std::mutex> lock(failure_mutex);
    // Only the first exception is kept; later ones are dropped.
    if (!failure) failure = std::current_exception();
  };
  std::optional<SnapshotPacer> pacer;
  if (state.app != nullptr) pacer.emplace(state);
  SnapshotPacer* const sender = pacer ? &*pacer : nullptr;
  std::vector<std::thread> threads;
  threads.reserve(count + 1);
  const auto join_all = [&] {
    // The pacer goes last: it sends nothing once the workers have ended.
    for (std::size_t i = sender != nullptr ? 1 : 0; i < threads.size(); ++i) threads[i].join();
    // An empty threads vector means the pacer's own thread never started, so there is nothing to
    // stop or join.
    if (sender != nullptr && !threads.empty()) {
      sender->stop();
      threads.front().join();
    }
  };
  try {
    if (sender != nullptr) {
      // The pacer is emplaced first so that it is threads[0], the index join_all skips and joins
      // last.
      threads.emplace_back([sender, note_failure] {
        try {
          sender->run();
        } catch (...) {
          note_failure();
        }
      });
    }
    for (std::size_t i = 0; i < count; ++i) {
      threads.emplace_back([&state, sender, note_failure] {
        try {
          label_worker(state, sender);
        } catch (...) {
          note_failure();
        }
      });
    }
  } catch (...) {
    // A thread that cannot start: the started ones finish, then the load fails.
    join_all();
    throw;
  }
  join_all();
  // This runs only after every thread has been joined, so no worker still touches state when the
  // failure propagates.
  if (failure) std::rethrow_exception(failure);
}

}  // namespace quorvel
