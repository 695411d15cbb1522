// The pool that runs the page's long commands (listings, copies, app loads,
// everything that waits on a device) off the window's thread. It grows a
// thread whenever every worker is busy, so a slow copy never holds up a
// listing; idle workers wait for the next job.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quorvel {

class TaskPool {
 public:
  explicit TaskPool(std::size_t max_threads = 64);
  // Waits for the jobs that run, drops the ones not started.
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // Runs the job on a worker. A job must not throw; one that does is stopped
  // there and the worker carries on.
  void submit(std::function<void()> job);
  // Runs the job on a worker once every job submitted before it in the same
  // lane has ended: jobs of one lane run one at a time, in submission order
  // (two key presses for one device reach it in the order they were
  // made); jobs of other lanes and plain jobs run beside them.
  void submit_in_lane(const std::string& lane, std::function<void()> job);
  // Returns once no job is queued or running.
  void wait_idle();

 private:
  void work();
  // With mutex_ held: queues the job and starts a worker when none is free.
  void enqueue_locked(std::function<void()> job);
  // With mutex_ held: the job that runs the lane's next waiting job.
  std::function<void()> lane_runner_locked(const std::string& lane, std::function<void()> job);

  std::size_t max_threads_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> workers_;
  // Lanes with a job queued or running, and the jobs waiting behind it.
  std::map<std::string, std::deque<std::function<void()>>> lanes_;
  std::size_t waiting_ = 0;  // workers waiting for a job
  std::size_t running_ = 0;  // jobs being run
  bool stopping_ = false;
};

}  // namespace quorvel
