// The registry of the short-lived children that run now, shared by both
// halves of process.h: it knows which children the program's end has to end,
// and refuses new starts once that end has begun. Only how a child is
// signalled belongs to the platform: signal_running_child is defined in
// process-posix.cc and process-win32.cc.
#pragma once

#include <chrono>
#include <cstdint>

#include "platform/result.h"

namespace quorvel::running_children {

// A child as its platform names it: on POSIX its pid, which also names the
// process group it leads; on Windows the value of its process handle, which
// stays open (and so names no other process) until the child is forgotten.
using ChildId = std::intptr_t;

enum class EndSignal {
  kAskToEnd,  // POSIX: SIGTERM to the child's group, so it can clean up
  kKill,      // POSIX: SIGKILL to the group; Windows terminates in both cases
};

// The platform's half. Called with the registry's lock held, so the child is
// still known (and unreaped) while it is signalled.
void signal_running_child(ChildId child, EndSignal signal);

// Before a start: fails with kProgramEndingText once the end has begun, for
// every short-lived child, including those the end would let run. Otherwise
// the start is under way until remember() or settle_start() closes it, and
// the end waits for it: a child started just as the end begins is ended too,
// before the end goes on to remove the folders that child may write into.
Result<void> begin_start();

// Closes a start whose child the program's end ends: it is known until
// forget(). Started while the end began, it is killed at once.
void remember(ChildId child);
// Closes a start that left no child for the end: the start failed, or its
// child runs to its own end.
void settle_start();
void forget(ChildId child);

// The program's end (end_running_children in process.h): no start succeeds
// any more, the known children are asked to end, those left after `grace`
// are killed. Returns once none is known, or a second after the kill.
void end_all(std::chrono::milliseconds grace);

}  // namespace quorvel::running_children
