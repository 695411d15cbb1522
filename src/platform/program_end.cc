#include "platform/program_end.h"

#include <atomic>

#include "platform/owned_paths.h"
#include "platform/process.h"

namespace quorvel {

namespace {

std::atomic<bool> ending{false};

}  // namespace

bool program_is_ending() { return ending.load(); }

void end_program_work() {
  ending.store(true);
  // The children first: an aapt or adb still running may hold or refill a
  // folder that is about to be removed.
  end_running_children(kChildEndGrace);
  remove_owned_paths();
}

}  // namespace quorvel
