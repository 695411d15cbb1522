#include "app_manager/label_workers.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <thread>

#include "app_manager/apk_labels.h"
#include "platform/process.h"
#include "platform/text.h"

namespace quorvel {

LabelSource device_label_source() {
  return LabelSource{label_from_apk, label_from_device_package};
}

std::size_t label_worker_count(std::size_t jobs, std::size_t processors) {
  const std::size_t limit = processors == 0 ? 2 : std::min<std::size_t>(processors, 6);
  return std::min(jobs, limit);
}

std::size_t logical_processor_count() { return std::thread::hardware_concurrency(); }

void label_worker(LabelWorkState& state) {
  // The labels are read in the background, beside whatever the user asks for
  // meanwhile (a folder listing, an app operation): their adb and aapt runs
  // yield to it.
  const BelowNormalChildren yield_to_the_user;
  while (true) {
    LabelJob job;
    {
      auto queue = state.job_queue.lock();
      if (queue.poisoned() || queue->empty()) return;
      job = std::move(queue->front());
      queue->pop_front();
    }

    std::optional<std::string> label;
    if (job.apk_path) label = state.labels.from_apk(state.serial, job.package_name, *job.apk_path);
    if (!label) label = state.labels.from_package(state.serial, job.package_name);

    std::string name = job.fallback_label;
    if (label) {
      std::string trimmed = trim(*label);
      if (!trimmed.empty() && trimmed != job.fallback_label) {
        name = trimmed;
        auto results = state.results.lock();
        if (!results.poisoned()) results->push_back({job.package_name, std::move(trimmed), job.row_index});
      }
    }

    {
      auto progress = state.progress.lock();
      if (!progress.poisoned()) {
        if (job.app_type == "system") {
          ++progress->system_done;
        } else {
          ++progress->user_done;
        }
        set_app_list_progress(state.cache_state, state.app, *progress);
      }
    }
    {
      auto rows = state.rows.lock();
      if (!rows.poisoned()) {
        rows->push_back({job.package_name, name, job.version, job.app_type});
        emit_app_list_snapshot(state.app, state.serial, true, *rows);
      }
    }
  }
}

void spawn_label_workers(LabelWorkState& state, std::size_t count) {
  // What a killed run left of its label reads goes before this load's.
  remove_abandoned_label_folders();
  std::mutex failure_mutex;
  std::exception_ptr failure;
  std::vector<std::thread> threads;
  threads.reserve(count);
  try {
    for (std::size_t i = 0; i < count; ++i) {
      threads.emplace_back([&state, &failure_mutex, &failure] {
        try {
          label_worker(state);
        } catch (...) {
          std::lock_guard<std::mutex> lock(failure_mutex);
          if (!failure) failure = std::current_exception();
        }
      });
    }
  } catch (...) {
    // A thread that cannot start: the started ones finish, then the load fails.
    for (std::thread& thread : threads) thread.join();
    throw;
  }
  for (std::thread& thread : threads) thread.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace quorvel
