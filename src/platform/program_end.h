// What the program does on every ordinary end (its window closed, SIGTERM,
// SIGINT or SIGHUP, the end of a test runner's input): the short-lived
// children it started for lookups and copies are ended, and its temporary and
// staging folders are removed. The children that change the device (a push,
// an install, a delete) run on to their end, and the mirroring client and
// the terminal are left alone: they go on by themselves. The POSIX half of the signal handling is
// program_end-posix.cc, the Windows half program_end-win32.cc.
#pragma once

#include <chrono>

namespace quorvel {

// How long a child may take to end after it was asked to, before it is killed.
inline constexpr std::chrono::milliseconds kChildEndGrace{1000};

// Ends the children and removes the entries; later lookups and copies start
// nothing and create nothing. Safe to call more than once, from any thread.
void end_program_work();

// True once end_program_work has begun. Every start refused at the end comes
// after this turns true, so work that ran into one can tell the program's end
// from a failure of the tool it started, and end without a word.
bool program_is_ending();

// From now on SIGTERM, SIGINT and SIGHUP (on Windows the console's close and
// break events) run end_program_work before the process ends as the signal
// would have ended it. Call once, early in main.
void end_program_work_on_signals();

}  // namespace quorvel
