// The processes of the machine as the system lists them, and the tree of one
// process's descendants: what ending a child with everything it started
// needs. POSIX only (read from /proc); process-posix.cc uses it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace quorvel {

struct ProcessEntry {
  pid_t pid = 0;
  pid_t parent = 0;
  pid_t group = 0;
  // 'R', 'S', 'D', 'T', 'Z' (ended, not yet reaped), …
  char state = 0;
  // Ticks since boot when it started: with the pid, who the process is (a
  // pid is reused once its process has been reaped).
  std::uint64_t start_time = 0;

  bool ended() const { return state == 'Z' || state == 'X'; }
};

// One line of /proc/<pid>/stat; none when it cannot be read.
std::optional<ProcessEntry> parse_process_stat(const char* text);

// Every process that can be read now; none when /proc cannot be listed.
std::optional<std::vector<ProcessEntry>> read_process_table();

// The processes of the table that descend from one of the roots (the roots
// themselves not included), found through their parents.
std::vector<ProcessEntry> descendants_of(const std::vector<ProcessEntry>& table, const std::vector<pid_t>& roots);

// A child of ours and every process it started, for ending them together
// even when some left the child's process group (a launcher that turns on job
// control, `setsid`, a client that calls setpgid) or the child itself moved
// into another group (ours included). Followed are: the leader, the members
// of the group it was started to lead, and every descendant of either, as
// found through /proc while their parents still live. A process that a
// launcher started in the background and left behind before the first look
// is no longer anyone's descendant and cannot be followed.
//
// The leader must stay unreaped while the tree is used: then its number, and
// the number of the group it leads, name nothing else. Our own process group
// is never signalled, and every other process is signalled by its number
// only while its start time shows that it is still the one that was found.
class ProcessTree {
 public:
  explicit ProcessTree(pid_t leader);

  // Sends the signal to the leader's group, the leader and every process
  // followed; processes found later get the last signal sent as well.
  void signal(int signal_number);

  // Looks again (finding new descendants) and tells whether anything
  // followed still runs. True when /proc cannot be read.
  bool runs();

 private:
  // Adds what descends now; returns the processes not followed before.
  std::vector<pid_t> look(const std::vector<ProcessEntry>& table);
  // A member of the group the leader was started to lead: the group's
  // signal reaches it.
  bool in_led_group(const ProcessEntry& entry) const { return entry.group == leader_ && leader_ != own_group_; }
  // By number, to those still running; with `group_signalled`, not to the
  // members of the group, which the group's signal reached.
  void send(const std::vector<ProcessEntry>& table, const std::vector<pid_t>& pids, int signal_number,
            bool group_signalled);

  pid_t leader_;
  pid_t own_group_;
  pid_t own_pid_;
  // pid → start time of every process followed, the leader excluded.
  std::map<pid_t, std::uint64_t> followed_;
  int last_signal_ = 0;
};

}  // namespace quorvel
