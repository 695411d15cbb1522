#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <thread>

#include "platform/program_end.h"

namespace quorvel {

namespace {

int signal_pipe[2] = {-1, -1};

// Only what is safe inside a signal handler: one write to the pipe.
void on_signal(int signal_number) {
  const int saved = errno;
  const unsigned char number = static_cast<unsigned char>(signal_number);
  (void)!::write(signal_pipe[1], &number, 1);
  errno = saved;
}

}  // namespace

void end_program_work_on_signals() {
  if (signal_pipe[0] >= 0) return;
  if (::pipe2(signal_pipe, O_CLOEXEC) != 0) return;
  // The work runs on a thread of its own: a handler may do next to nothing,
  // and the thread that took the signal may be the one holding a lock.
  std::thread([] {
    unsigned char number = 0;
    while (::read(signal_pipe[0], &number, 1) != 1) {
      if (errno != EINTR) return;
    }
    end_program_work();
    // Not every stream: another thread may hold standard input's lock while
    // it waits for a line.
    std::fflush(stdout);
    std::fflush(stderr);
    // Ended as the signal would have ended it, so the exit status tells.
    ::signal(number, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, number);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(number);
    ::_exit(128 + number);
  }).detach();
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    // A signal we were started with ignored (nohup, a background job of a
    // script) stays ignored, as it would without this handling.
    struct sigaction current {};
    if (::sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    ::sigaction(signal_number, &action, nullptr);
  }
}

}  // namespace quorvel
