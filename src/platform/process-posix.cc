// POSIX half of process.h: posix_spawn with close-on-exec pipes, read with
// poll so that a child writing megabytes to both streams never blocks us.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <system_error>
#include <thread>

#include "platform/env.h"
#include "platform/process.h"
#include "platform/process_table.h"
#include "platform/running_children.h"
#include "platform/user_requests.h"

extern char** environ;

namespace quorvel {

namespace {

struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int value) : fd(value) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& other) noexcept : fd(other.fd) { other.fd = -1; }
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd = other.fd;
      other.fd = -1;
    }
    return *this;
  }
  ~Fd() { reset(); }
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

Error start_error(int code, const std::string& program) {
  // A bare name that the PATH search cannot find is reported as such, not as
  // a missing file: the user has to install the tool, not fix a path.
  if (code == ENOENT && program.find('/') == std::string::npos) return make_error("program not found");
  return make_error(os_error_message(code));
}

// The child's environment: ours, with the request's variables replaced and
// without the ones the program set for itself only.
std::vector<std::string> child_environment(const ProcessRequest& request) {
  std::map<std::string, std::string> overrides(request.env_overrides.begin(), request.env_overrides.end());
  std::set<std::string> program_only;
  for (const auto& [name, value] : program_only_env()) program_only.insert(name + "=" + value);
  std::vector<std::string> entries;
  for (char** item = environ; item != nullptr && *item != nullptr; ++item) {
    std::string entry(*item);
    const std::string name = entry.substr(0, entry.find('='));
    if (overrides.count(name) == 0 && program_only.count(entry) == 0) entries.push_back(std::move(entry));
  }
  for (const auto& [name, value] : overrides) entries.push_back(name + "=" + value);
  return entries;
}

std::vector<char*> c_pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

enum class Streams {
  kCapture,          // standard output and error through pipes
  kCaptureInMemory,  // into memory files, read once the child has ended
  kNull,
};

// A child below normal priority is started from a thread of its own that
// runs at nice +10: Linux keeps a nice value per thread, and a child starts
// with that of the thread that started it, so it has the lower priority from
// its first instruction (posix_spawn offers no attribute for it, and raising
// a thread's own priority again would need a privilege). One thread per
// start: background starts never wait for each other.
constexpr int kBelowNormalNiceStep = 10;

void start_below_normal(const std::function<void()>& start) {
  try {
    std::thread([&start] {
      errno = 0;
      const int ours = ::getpriority(PRIO_PROCESS, 0);
      const id_t thread_id = static_cast<id_t>(::syscall(SYS_gettid));
      if (errno == 0) (void)::setpriority(PRIO_PROCESS, thread_id, std::min(ours + kBelowNormalNiceStep, 19));
      start();
    }).join();
  } catch (const std::system_error&) {
    // No thread to be had: the child runs at our priority rather than not at all.
    start();
  }
}

struct Spawned {
  pid_t pid = -1;
  Fd out;
  Fd err;
};

// A new session (the terminal: nothing of ours reaches it), a process group
// of its own led by the child (everything else: the group is what is
// signalled when the child is ended), or our own group.
enum class Grouping { kNewSession, kOwnGroup };

// The files the child writes its output into: pipes (our read ends in
// `spawned`, the child's write ends in `out_write` and `err_write`) or memory
// files (both in `spawned`); nothing for Streams::kNull.
Result<void> open_output_streams(Streams streams, const std::string& program, Spawned& spawned, Fd& out_write,
                                 Fd& err_write) {
  if (streams == Streams::kCaptureInMemory) {
    spawned.out.fd = ::memfd_create("quorvel-child-out", MFD_CLOEXEC);
    if (spawned.out.fd < 0) return start_error(errno, program);
    spawned.err.fd = ::memfd_create("quorvel-child-err", MFD_CLOEXEC);
    if (spawned.err.fd < 0) return start_error(errno, program);
  }
  if (streams == Streams::kCapture) {
    int out_pipe[2] = {-1, -1};
    if (::pipe2(out_pipe, O_CLOEXEC) != 0) return start_error(errno, program);
    spawned.out.fd = out_pipe[0];
    out_write.fd = out_pipe[1];
    int err_pipe[2] = {-1, -1};
    if (::pipe2(err_pipe, O_CLOEXEC) != 0) return start_error(errno, program);
    spawned.err.fd = err_pipe[0];
    err_write.fd = err_pipe[1];
  }
  return {};
}

// One of posix_spawn's option records, initialised for its lifetime and
// destroyed after it.
template <class Record, int (*initialise)(Record*), int (*destroy)(Record*)>
class SpawnRecord {
 public:
  SpawnRecord() { initialise(&record_); }
  ~SpawnRecord() { destroy(&record_); }
  SpawnRecord(const SpawnRecord&) = delete;
  SpawnRecord& operator=(const SpawnRecord&) = delete;
  Record* get() { return &record_; }

 private:
  Record record_;
};

using FileActions =
    SpawnRecord<posix_spawn_file_actions_t, posix_spawn_file_actions_init, posix_spawn_file_actions_destroy>;
using SpawnAttributes = SpawnRecord<posix_spawnattr_t, posix_spawnattr_init, posix_spawnattr_destroy>;

// What the child's start does to its file descriptors: standard input from
// the null device, the output streams to their files (or to the null
// device), then the working folder.
void add_file_actions(FileActions& actions, const ProcessRequest& request, Streams streams, const Spawned& spawned,
                      const Fd& out_write, const Fd& err_write) {
  posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (streams == Streams::kCapture) {
    posix_spawn_file_actions_adddup2(actions.get(), out_write.fd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(actions.get(), err_write.fd, STDERR_FILENO);
  } else if (streams == Streams::kCaptureInMemory) {
    posix_spawn_file_actions_adddup2(actions.get(), spawned.out.fd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(actions.get(), spawned.err.fd, STDERR_FILENO);
  } else {
    posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }
  if (!request.working_dir.empty()) {
    posix_spawn_file_actions_addchdir_np(actions.get(), request.working_dir.c_str());
  }
}

// The child's signals and its session or process group.
void set_attributes(SpawnAttributes& attributes, Grouping grouping) {
  // Handlers never survive exec, but ignored signals do: a library that
  // ignores SIGPIPE must not hand that on to adb or the terminal.
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int signal_number : {SIGPIPE, SIGCHLD, SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM}) {
    sigaddset(&defaults, signal_number);
  }
  sigset_t no_mask;
  sigemptyset(&no_mask);
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (grouping == Grouping::kNewSession) {
    flags |= POSIX_SPAWN_SETSID;
  } else {
    flags |= POSIX_SPAWN_SETPGROUP;
    posix_spawnattr_setpgroup(attributes.get(), 0);
  }
  posix_spawnattr_setflags(attributes.get(), flags);
  posix_spawnattr_setsigdefault(attributes.get(), &defaults);
  posix_spawnattr_setsigmask(attributes.get(), &no_mask);
}

// The argument vector (the program, then its arguments) and the
// environment, as the NULL-terminated arrays exec takes.
class ChildVectors {
 public:
  explicit ChildVectors(const ProcessRequest& request) : env_texts_(child_environment(request)) {
    argv_texts_.push_back(request.program);
    argv_texts_.insert(argv_texts_.end(), request.args.begin(), request.args.end());
    argv_ = c_pointers(argv_texts_);
    envp_ = c_pointers(env_texts_);
  }
  ChildVectors(const ChildVectors&) = delete;
  ChildVectors& operator=(const ChildVectors&) = delete;
  char* const* argv() const { return argv_.data(); }
  char* const* envp() const { return envp_.data(); }

 private:
  std::vector<std::string> argv_texts_;
  std::vector<std::string> env_texts_;
  std::vector<char*> argv_;
  std::vector<char*> envp_;
};

// Runs the start at the request's priority; the start's error number.
int start_at_priority(const ProcessRequest& request, const std::function<int()>& start) {
  int code = 0;
  const std::function<void()> run = [&] { code = start(); };
  if (effective_priority(request) == ChildPriority::kBelowNormal) {
    start_below_normal(run);
  } else {
    run();
  }
  return code;
}

Result<Spawned> spawn(const ProcessRequest& request, Streams streams, Grouping grouping) {
  if (Result<void> checked = check_process_request(request); !checked) return make_error(checked.error());
  Spawned spawned;
  Fd out_write;
  Fd err_write;
  if (Result<void> opened = open_output_streams(streams, request.program, spawned, out_write, err_write); !opened) {
    return make_error(opened.error());
  }
  FileActions actions;
  add_file_actions(actions, request, streams, spawned, out_write, err_write);
  SpawnAttributes attributes;
  set_attributes(attributes, grouping);
  const ChildVectors vectors(request);
  const int code = start_at_priority(request, [&] {
    return ::posix_spawnp(&spawned.pid, request.program.c_str(), actions.get(), attributes.get(), vectors.argv(),
                          vectors.envp());
  });
  if (code != 0) return start_error(code, request.program);
  return spawned;
}

// Waits for the child on a thread of its own, so that it never lingers as a
// zombie while nobody else waits for it.
void reap_in_background(pid_t pid) {
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

// Waits for the pid; a signal death counts as a failure with 128 + signal.
void wait_exit(pid_t pid, int& exit_code, int& signal_number) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      exit_code = -1;
      return;
    }
  }
  if (WIFEXITED(status)) {
    exit_code = WEXITSTATUS(status);
    signal_number = 0;
  } else if (WIFSIGNALED(status)) {
    signal_number = WTERMSIG(status);
    exit_code = 128 + signal_number;
  } else {
    exit_code = -1;
  }
}

void read_both(Fd& out_fd, Fd& err_fd, std::string& out, std::string& err) {
  char buffer[65536];
  while (out_fd.fd >= 0 || err_fd.fd >= 0) {
    pollfd fds[2];
    nfds_t count = 0;
    Fd* owners[2];
    std::string* sinks[2];
    if (out_fd.fd >= 0) {
      fds[count] = {out_fd.fd, POLLIN, 0};
      owners[count] = &out_fd;
      sinks[count++] = &out;
    }
    if (err_fd.fd >= 0) {
      fds[count] = {err_fd.fd, POLLIN, 0};
      owners[count] = &err_fd;
      sinks[count++] = &err;
    }
    if (::poll(fds, count, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (nfds_t i = 0; i < count; ++i) {
      if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) == 0) continue;
      const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        owners[i]->reset();
      }
    }
  }
}

// What a child wrote into a memory file, from its start.
void read_memory_file(const Fd& file, std::string& sink) {
  char buffer[65536];
  off_t offset = 0;
  for (;;) {
    const ssize_t got = ::pread(file.fd, buffer, sizeof buffer, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;
    sink.append(buffer, static_cast<size_t>(got));
    offset += got;
  }
}

// Waits until the pid has ended without reaping it: while it is not reaped its
// number, and the number of the group it leads, cannot name another process.
void wait_ended_unreaped(pid_t pid) {
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
}

bool ended_unreaped(pid_t pid) {
  siginfo_t info{};
  info.si_pid = 0;
  if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) < 0) return errno == ECHILD;
  return info.si_pid != 0;
}

// Waits at most `limit` for the pid to end, without reaping it; true when it
// ended. Woken by the end itself where the system offers a process descriptor.
bool wait_ended_unreaped_for(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  const Fd process(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (process.fd >= 0) {
      pollfd ready{process.fd, POLLIN, 0};
      const int got = ::poll(&ready, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
      if (got > 0) return true;
      if (got == 0) return false;
      if (errno != EINTR) return ended_unreaped(pid);
    } else {
      if (ended_unreaped(pid)) return true;
      if (left.count() <= 0) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
}

// Starts a short-lived child; one that ends with the program is known to the
// registry until it has ended.
Result<Spawned> spawn_short_lived(const ProcessRequest& request, Streams streams) {
  if (effective_priority(request) == ChildPriority::kBelowNormal) give_way_to_user_requests();
  if (Result<void> open = running_children::begin_start(); !open) return make_error(open.error());
  Result<Spawned> spawned = spawn(request, streams, Grouping::kOwnGroup);
  if (spawned && request.at_program_end == AtProgramEnd::kEnd) {
    running_children::remember(spawned->pid);
  } else {
    running_children::settle_start();
  }
  return spawned;
}

// Waits for a short-lived child, forgets it, then reaps it: the registry
// signals only pids that are not yet reaped, so they name no other process.
void wait_short_lived(pid_t pid, int& exit_code, int& signal_number) {
  wait_ended_unreaped(pid);
  running_children::forget(pid);
  wait_exit(pid, exit_code, signal_number);
}

class PosixChild final : public ChildProcess {
 public:
  // How long end() waits for what SIGKILL was sent to.
  static constexpr std::chrono::seconds kAfterKill{1};

  explicit PosixChild(pid_t pid) : pid_(pid) {}
  ~PosixChild() override {
    // A handle dropped while its child runs must not leave a zombie behind.
    if (!exit_code_) reap_in_background(pid_);
  }

  std::optional<int> try_wait() override {
    if (exit_code_) return exit_code_;
    int status = 0;
    const pid_t got = ::waitpid(pid_, &status, WNOHANG);
    if (got == pid_) {
      exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    } else if (got < 0 && errno == ECHILD) {
      exit_code_ = -1;
    }
    return exit_code_;
  }

  Result<void> kill() override { return send(SIGKILL); }
  Result<void> terminate() override { return send(SIGTERM); }

  int wait() override {
    if (exit_code_) return *exit_code_;
    int code = 0;
    int signal_number = 0;
    wait_exit(pid_, code, signal_number);
    exit_code_ = code;
    return code;
  }

  std::int64_t pid() const override { return pid_; }

  void end(std::chrono::milliseconds grace) override {
    // Once reaped, the leader's number is no longer ours to signal.
    if (exit_code_) return;
    // The leader is left unreaped meanwhile, so that its number and its
    // group's stay ours even when it (a launcher script) ends before the
    // rest. Each wait is bounded: a process that outlives SIGKILL (stuck in
    // the kernel) does not hold the answer, and the leader is then reaped in
    // the background.
    ProcessTree tree(pid_);
    tree.signal(SIGTERM);
    auto deadline = std::chrono::steady_clock::now() + grace;
    bool killed = false;
    while (tree.runs()) {
      if (std::chrono::steady_clock::now() >= deadline) {
        if (killed) break;
        tree.signal(SIGKILL);
        killed = true;
        deadline = std::chrono::steady_clock::now() + kAfterKill;
        continue;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (ended_unreaped(pid_)) wait();
  }

 private:
  // To the whole group and the leader, and only while the leader is
  // unreaped: once reaped, its number may name another process or group.
  Result<void> send(int signal_number) {
    if (exit_code_) return {};
    if (::kill(-pid_, signal_number) != 0 && errno != ESRCH) {
      return make_error(os_error_message(errno));
    }
    // A leader that moved to another group (perhaps ours, which is never
    // signalled) is reached by its own number.
    if (::getpgid(pid_) != pid_) ::kill(pid_, signal_number);
    return {};
  }

  pid_t pid_;
  std::optional<int> exit_code_;
};

}  // namespace

void running_children::signal_running_child(ChildId child, EndSignal signal) {
  ::kill(-static_cast<pid_t>(child), signal == EndSignal::kKill ? SIGKILL : SIGTERM);
}

std::string os_error_text(int code) { return std::generic_category().message(code); }

Result<ProcessOutput> run_captured(const ProcessRequest& request) {
  // A child that may outlive us must not write into pipes whose reader is
  // gone with us: the first write would kill it halfway through its work.
  const bool in_memory = request.at_program_end == AtProgramEnd::kRunToItsEnd;
  Result<Spawned> spawned = spawn_short_lived(request, in_memory ? Streams::kCaptureInMemory : Streams::kCapture);
  if (!spawned) return make_error(spawned.error());
  ProcessOutput output;
  if (!in_memory) read_both(spawned->out, spawned->err, output.out, output.err);
  wait_short_lived(spawned->pid, output.exit_code, output.signal_number);
  if (in_memory) {
    read_memory_file(spawned->out, output.out);
    read_memory_file(spawned->err, output.err);
  }
  return output;
}

Result<int> run_discarding_output(const ProcessRequest& request) {
  Result<Spawned> spawned = spawn_short_lived(request, Streams::kNull);
  if (!spawned) return make_error(spawned.error());
  int exit_code = 0;
  int signal_number = 0;
  wait_short_lived(spawned->pid, exit_code, signal_number);
  return exit_code;
}

Result<int> run_discarding_output_within(const ProcessRequest& request, std::chrono::milliseconds limit) {
  Result<Spawned> spawned = spawn_short_lived(request, Streams::kNull);
  if (!spawned) return make_error(spawned.error());
  const pid_t pid = spawned->pid;
  const bool timed_out = !wait_ended_unreaped_for(pid, limit);
  if (timed_out) {
    // Unreaped, so both numbers are still its own; the second reaches a
    // child that left its group.
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
  }
  int exit_code = 0;
  int signal_number = 0;
  wait_short_lived(pid, exit_code, signal_number);
  if (timed_out) return make_error(kTimedOutText);
  return exit_code;
}

Result<void> start_detached(const ProcessRequest& request) {
  Result<Spawned> spawned = spawn(request, Streams::kNull, Grouping::kNewSession);
  if (!spawned) return make_error(spawned.error());
  reap_in_background(spawned->pid);
  return {};
}

Result<std::unique_ptr<ChildProcess>> spawn_child(const ProcessRequest& request) {
  Result<Spawned> spawned = spawn(request, Streams::kNull, Grouping::kOwnGroup);
  if (!spawned) return make_error(spawned.error());
  return std::unique_ptr<ChildProcess>(std::make_unique<PosixChild>(spawned->pid));
}

}  // namespace quorvel
