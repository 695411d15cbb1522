// Background threads that live until they end by themselves or the process
// does: nobody joins them.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <utility>

namespace quorvel {

// Starts the body on a detached thread. Without its background threads the
// program cannot work at all, and it has no log: a thread the system refuses
// is fatal, its reason on standard error and exit code 101.
template <class Body>
void start_detached_thread(Body body) {
  try {
    std::thread(std::move(body)).detach();
  } catch (const std::system_error& e) {
    std::fprintf(stderr, "failed to spawn thread: %s\n", e.what());
    std::fflush(stderr);
    std::_Exit(101);
  }
}

}  // namespace quorvel
