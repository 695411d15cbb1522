/*
 * Keeps one process-wide count of the user's requests under way, behind one mutex and condition
 * variable. A UserRequestUnderWay adds one when built; when destroyed it takes one off, stamps the
 * end time and wakes the waiters. give_way_to_user_requests loops on that condition until the
 * count is zero and `settle` has passed, or until its limit. stop_giving_way sets a flag that
 * makes every wait, current or later, return false.
 */
#include "platform/user_requests.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace quorvel {

namespace {

using Clock = std::chrono::steady_clock;

struct Requests {
  std::mutex mutex;
  std::condition_variable changed;
  int under_way = 0;
  Clock::time_point last_ended{};
  bool stopped = false;
};

// Never destroyed: background threads may still ask while statics go away.
Requests& requests() {
  static Requests* shared = new Requests;
  return *shared;
}

}  // namespace

UserRequestUnderWay::UserRequestUnderWay() {
  Requests& r = requests();
  std::lock_guard lock(r.mutex);
  ++r.under_way;
}

UserRequestUnderWay::~UserRequestUnderWay() {
  Requests& r = requests();
  {
    std::lock_guard lock(r.mutex);
    --r.under_way;
    r.last_ended = Clock::now();
  }
  r.changed.notify_all();
}

bool give_way_to_user_requests(std::chrono::milliseconds settle, std::chrono::milliseconds longest) {
  Requests& r = requests();
  const Clock::time_point give_up = Clock::now() + longest;
  std::unique_lock lock(r.mutex);
  while (!r.stopped) {
    const Clock::time_point now = Clock::now();
    const Clock::time_point settled = r.last_ended + settle;
    if (r.under_way == 0 && now >= settled) return true;
    if (now >= give_up) return false;
    // With none under way, wake at the settle time unless the limit comes sooner; otherwise only a
    // destructor's notify or the limit wakes it.
    const Clock::time_point until = r.under_way == 0 ? std::min(settled, give_up) : give_up;
    r.changed.wait_until(lock, until);
  }
  return false;
}

void stop_giving_way() {
  Requests& r = requests();
  {
    std::lock_guard lock(r.mutex);
    r.stopped = true;
  }
  r.changed.notify_all();
}

}  // namespace quorvel
