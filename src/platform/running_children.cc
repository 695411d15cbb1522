/*
 * Keeps the short-lived children in one process-wide registry, guarded by one mutex and never
 * freed. A start runs begin_start, then either remember (a child the end must end) or
 * settle_start. A remembered child leaves through forget. Nothing here clears the ending flag once
 * end_all sets it.
 */
#include "platform/running_children.h"

#include <mutex>
#include <set>
#include <thread>

#include "platform/process.h"

namespace quorvel::running_children {

namespace {

struct Registry {
  std::mutex mutex;
  std::set<ChildId> children;
  // Counts starts between begin_start and remember or settle_start; the end waits for this to
  // reach zero as well as for the set to empty.
  int starts_under_way = 0;
  bool ending = false;
};

// Never destroyed: threads may still end their children while the process ends.
Registry& registry() {
  static auto* children = new Registry();
  return *children;
}

void signal_all(EndSignal signal) {
  Registry& known = registry();
  std::lock_guard lock(known.mutex);
  // Set under the same lock that begin_start checks, so each start is either refused or already
  // counted when the children are signalled.
  known.ending = true;
  for (ChildId child : known.children) signal_running_child(child, signal);
}

// True once no child is known and no start is under way, waiting at most
// until the deadline.
bool wait_none_known(std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    {
      Registry& known = registry();
      std::lock_guard lock(known.mutex);
      if (known.children.empty() && known.starts_under_way == 0) return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // The lock is dropped while sleeping so that forget, remember and settle_start can run between
    // the 10 ms polls.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace

Result<void> begin_start() {
  Registry& known = registry();
  std::lock_guard lock(known.mutex);
  if (known.ending) return make_error(kProgramEndingText);
  ++known.starts_under_way;
  return {};
}

void remember(ChildId child) {
  Registry& known = registry();
  std::lock_guard lock(known.mutex);
  --known.starts_under_way;
  known.children.insert(child);
  if (known.ending) signal_running_child(child, EndSignal::kKill);
}

void settle_start() {
  Registry& known = registry();
  std::lock_guard lock(known.mutex);
  --known.starts_under_way;
}

void forget(ChildId child) {
  Registry& known = registry();
  std::lock_guard lock(known.mutex);
  known.children.erase(child);
}

void end_all(std::chrono::milliseconds grace) {
  signal_all(EndSignal::kAskToEnd);
  if (wait_none_known(std::chrono::steady_clock::now() + grace)) return;
  signal_all(EndSignal::kKill);
  // This wait's answer is not used: end_all returns after at most a second whether or not every
  // child was forgotten.
  wait_none_known(std::chrono::steady_clock::now() + std::chrono::seconds(1));
}

}  // namespace quorvel::running_children

namespace quorvel {

void end_running_children(std::chrono::milliseconds grace) { running_children::end_all(grace); }

}  // namespace quorvel
