#include "app/task_pool.h"

namespace quorvel {

TaskPool::TaskPool(std::size_t max_threads) : max_threads_(max_threads == 0 ? 1 : max_threads) {}

TaskPool::~TaskPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    queue_.clear();
    lanes_.clear();
  }
  wake_.notify_all();
  for (auto& worker : workers_) worker.join();
}

void TaskPool::submit(std::function<void()> job) {
  std::lock_guard lock(mutex_);
  enqueue_locked(std::move(job));
}

void TaskPool::submit_in_lane(const std::string& lane, std::function<void()> job) {
  std::lock_guard lock(mutex_);
  if (stopping_) return;
  auto [entry, fresh] = lanes_.try_emplace(lane);
  if (!fresh) {
    entry->second.push_back(std::move(job));
    return;
  }
  enqueue_locked(lane_runner_locked(lane, std::move(job)));
}

void TaskPool::enqueue_locked(std::function<void()> job) {
  queue_.push_back(std::move(job));
  if (waiting_ < queue_.size() && workers_.size() < max_threads_) {
    workers_.emplace_back([this] { work(); });
  } else {
    wake_.notify_one();
  }
}

std::function<void()> TaskPool::lane_runner_locked(const std::string& lane, std::function<void()> job) {
  return [this, lane, job = std::move(job)] {
    try {
      job();
    } catch (...) {
      // As in work(): the lane must go on to its next job all the same.
    }
    std::lock_guard lock(mutex_);
    auto entry = lanes_.find(lane);
    if (entry == lanes_.end()) return;  // the pool is stopping
    if (entry->second.empty()) {
      lanes_.erase(entry);
      return;
    }
    // Queued while this job still counts as running, so wait_idle never
    // sees the pool idle between two jobs of a lane.
    std::function<void()> next = std::move(entry->second.front());
    entry->second.pop_front();
    enqueue_locked(lane_runner_locked(lane, std::move(next)));
  };
}

void TaskPool::wait_idle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return queue_.empty() && running_ == 0; });
}

void TaskPool::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++waiting_;
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    --waiting_;
    if (stopping_) return;
    auto job = std::move(queue_.front());
    queue_.pop_front();
    ++running_;
    lock.unlock();
    try {
      job();
    } catch (...) {
      // The command layer answers its own failures; nothing reaches here
      // that anyone could still be told about.
    }
    lock.lock();
    --running_;
    if (queue_.empty() && running_ == 0) idle_.notify_all();
  }
}

}  // namespace quorvel
