#include "platform/process_table.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>

namespace quorvel {

std::optional<ProcessEntry> parse_process_stat(const char* text) {
  ProcessEntry entry;
  long pid = 0;
  if (std::sscanf(text, "%ld", &pid) != 1) return std::nullopt;
  // "pid (name) state ppid pgrp session tty tpgid flags minflt cminflt majflt
  // cmajflt utime stime cutime cstime priority nice threads itrealvalue
  // starttime …": the name may hold anything, so the fields are read after
  // its last ')'.
  const char* end_of_name = std::strrchr(text, ')');
  if (end_of_name == nullptr) return std::nullopt;
  long parent = 0;
  long group = 0;
  std::uint64_t start_time = 0;
  if (std::sscanf(end_of_name + 1,
                  " %c %ld %ld %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %" SCNu64,
                  &entry.state, &parent, &group, &start_time) != 4) {
    return std::nullopt;
  }
  entry.pid = static_cast<pid_t>(pid);
  entry.parent = static_cast<pid_t>(parent);
  entry.group = static_cast<pid_t>(group);
  entry.start_time = start_time;
  return entry;
}

std::optional<std::vector<ProcessEntry>> read_process_table() {
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return std::nullopt;
  std::vector<ProcessEntry> table;
  while (dirent* item = ::readdir(proc)) {
    if (item->d_name[0] < '0' || item->d_name[0] > '9') continue;
    const std::string stat_path = std::string("/proc/") + item->d_name + "/stat";
    const int fd = ::open(stat_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;  // ended meanwhile
    char buffer[1024];
    const ssize_t got = ::read(fd, buffer, sizeof buffer - 1);
    ::close(fd);
    if (got <= 0) continue;
    buffer[got] = '\0';
    if (auto entry = parse_process_stat(buffer)) table.push_back(*entry);
  }
  ::closedir(proc);
  return table;
}

std::vector<ProcessEntry> descendants_of(const std::vector<ProcessEntry>& table, const std::vector<pid_t>& roots) {
  std::multimap<pid_t, const ProcessEntry*> children;
  for (const ProcessEntry& entry : table) children.emplace(entry.parent, &entry);
  std::vector<ProcessEntry> found;
  std::set<pid_t> seen(roots.begin(), roots.end());
  std::vector<pid_t> pending(roots.begin(), roots.end());
  while (!pending.empty()) {
    const pid_t parent = pending.back();
    pending.pop_back();
    auto [first, last] = children.equal_range(parent);
    for (auto it = first; it != last; ++it) {
      if (!seen.insert(it->second->pid).second) continue;
      found.push_back(*it->second);
      pending.push_back(it->second->pid);
    }
  }
  return found;
}

ProcessTree::ProcessTree(pid_t leader) : leader_(leader), own_group_(::getpgrp()), own_pid_(::getpid()) {}

std::vector<pid_t> ProcessTree::look(const std::vector<ProcessEntry>& table) {
  std::vector<pid_t> roots{leader_};
  for (const ProcessEntry& entry : table) {
    if (entry.pid == leader_) continue;
    auto known = followed_.find(entry.pid);
    const bool followed = known != followed_.end() && known->second == entry.start_time;
    if (followed || in_led_group(entry)) roots.push_back(entry.pid);
  }
  std::vector<pid_t> added;
  auto follow = [&](const ProcessEntry& entry) {
    if (entry.pid == leader_ || entry.pid == own_pid_) return;
    auto [known, inserted] = followed_.try_emplace(entry.pid, entry.start_time);
    if (!inserted) {
      if (known->second == entry.start_time) return;
      known->second = entry.start_time;  // the number now names another of ours
    }
    added.push_back(entry.pid);
  };
  for (const ProcessEntry& entry : table) {
    if (in_led_group(entry)) follow(entry);
  }
  for (const ProcessEntry& entry : descendants_of(table, roots)) follow(entry);
  return added;
}

void ProcessTree::send(const std::vector<ProcessEntry>& table, const std::vector<pid_t>& pids, int signal_number,
                       bool group_signalled) {
  for (pid_t pid : pids) {
    auto known = followed_.find(pid);
    if (known == followed_.end()) continue;
    for (const ProcessEntry& entry : table) {
      if (entry.pid != pid) continue;
      const bool reached = group_signalled && in_led_group(entry);
      if (entry.start_time == known->second && !entry.ended() && !reached) ::kill(pid, signal_number);
      break;
    }
  }
}

void ProcessTree::signal(int signal_number) {
  last_signal_ = signal_number;
  // Looked at first, so that what a launcher runs is known before the
  // launcher ends and its children lose their parent.
  std::optional<std::vector<ProcessEntry>> table = read_process_table();
  if (table) look(*table);
  if (leader_ != own_group_) ::kill(-leader_, signal_number);
  // Once only: a process that takes SIGTERM as a request may count each one.
  if (::getpgid(leader_) != leader_) ::kill(leader_, signal_number);
  if (!table) return;
  std::vector<pid_t> pids;
  for (const auto& [pid, start_time] : followed_) pids.push_back(pid);
  send(*table, pids, signal_number, true);
}

bool ProcessTree::runs() {
  std::optional<std::vector<ProcessEntry>> table = read_process_table();
  if (!table) return true;
  // Started since the last signal (a new process does not inherit a pending
  // one): they get it too, members of the group as well.
  if (std::vector<pid_t> added = look(*table); !added.empty() && last_signal_ != 0) {
    send(*table, added, last_signal_, false);
  }
  for (const ProcessEntry& entry : *table) {
    if (entry.ended()) continue;
    if (entry.pid == leader_) return true;
    if (in_led_group(entry)) return true;
    auto known = followed_.find(entry.pid);
    if (known != followed_.end() && known->second == entry.start_time) return true;
  }
  return false;
}

}  // namespace quorvel
