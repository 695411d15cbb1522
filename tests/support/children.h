// Waiting until every process the test process started has ended (POSIX).
//
// For tests that check that something was NOT started: a start that
// should not have happened shows only once its child has run, and a
// child, once started, stays in the process table (as our descendant) until
// it has ended and was reaped. So when the test has no descendant left,
// every child it started has done all it would have done.
#pragma once

#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/process_table.h"

namespace quorvel::testing {

inline bool wait_until_no_child_runs(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto table = read_process_table();
    if (table && descendants_of(*table, {::getpid()}).empty()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace quorvel::testing
