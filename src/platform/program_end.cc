#include "platform/program_end.h"

#include <atomic>

#include "platform/owned_paths.h"
#include "platform/process.h"
#include "platform/user_requests.h"

namespace quorvel {

namespace {

std::atomic<bool> ending{false};

}  // namespace

bool program_is_ending() { return ending.load(); }

void end_program_work() {
  ending.store(true);
  // Background starts waiting for the user's requests to settle would only
  // hold the end up: they go on now, and are refused.
  stop_giving_way();
  // The children first: an aapt or adb still running may hold or refill a
  // folder that is about to be removed.
  end_running_children(kChildEndGrace);
  remove_owned_paths();
}

}  // namespace quorvel
