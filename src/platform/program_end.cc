#include "platform/program_end.h"

#include "platform/owned_paths.h"
#include "platform/process.h"

namespace quorvel {

void end_program_work() {
  // The children first: an aapt or adb still running may hold or refill a
  // folder that is about to be removed.
  end_running_children(kChildEndGrace);
  remove_owned_paths();
}

}  // namespace quorvel
