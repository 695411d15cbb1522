/*
 * Starts tests/fake_device/fixture.py under /usr/bin/python3 as a child joined to the test by one
 * socket, and drives it line by line in JSON. start() spawns the child, reads its first line to
 * learn the devices, their record files and the environment for adb, and returns the fixture.
 * command() sends one request line and reads one answer line, keeping bytes beyond that line in
 * pending_ for the next read. stop() closes the child's input so it shuts down what it started,
 * then reaps it, forcing it only after a grace period. On Windows every entry point throws
 * instead.
 */
#include "support/fake_devices.h"

#include <fstream>
#include <stdexcept>

#ifndef _WIN32
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

extern char** environ;
#endif

namespace quorvel::testing {

// Options left at their defaults: devices without an "attach" key of their own attach as
// emulators.
std::unique_ptr<FakeDevices> FakeDevices::start(const std::vector<std::string>& profiles) {
  return start(profiles, FakeDevicesOptions{});
}

// Rereads the whole record file on each call, so every call answers everything recorded so far,
// from the start.
std::vector<nlohmann::json> FakeDevices::record(size_t device) const {
  std::ifstream in(devices_.at(device).record_file, std::ios::binary);
  std::vector<nlohmann::json> entries;
  std::string line;
  while (std::getline(in, line)) {
    // A line being appended right now is not complete yet; the next read has it.
    if (line.empty() || in.eof()) continue;
    entries.push_back(nlohmann::json::parse(line));
  }
  return entries;
}

#ifdef _WIN32

std::unique_ptr<FakeDevices> FakeDevices::start(const std::vector<std::string>&, const FakeDevicesOptions&) {
  throw std::runtime_error("the fake devices run on Linux only");
}
FakeDevices::~FakeDevices() = default;
nlohmann::json FakeDevices::command(const nlohmann::json&) { throw std::runtime_error("the fake devices run on Linux only"); }
void FakeDevices::stop() {}
void FakeDevices::set_state(size_t, const std::string&) { throw std::runtime_error("the fake devices run on Linux only"); }

#else

namespace {

// An absolute path: posix_spawn does not search PATH, and the caller's PATH may point anywhere.
constexpr const char* kPython = "/usr/bin/python3";

std::string fixture_script() { return std::string(QUORVEL_SOURCE_DIR) + "/tests/fake_device/fixture.py"; }

// Built APKs outlive the run: the next start takes them from here.
std::string apk_cache() { return std::string(QUORVEL_BINARY_DIR) + "/fake_device_cache"; }

// One line from the child, waiting at most `timeout`; throws when it ends first.
std::string read_line(int fd, std::string& pending, std::chrono::milliseconds timeout) {
  // The deadline covers the whole line, so several short reads cannot add up to more than
  // `timeout`.
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto end = pending.find('\n');
    if (end != std::string::npos) {
      std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      return line;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) throw std::runtime_error("the fake device fixture did not answer in time");
    pollfd waiting{fd, POLLIN, 0};
    int ready = ::poll(&waiting, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    // A poll that timed out loops back to the deadline check, which throws; one that saw data
    // falls through to read.
    if (ready <= 0) continue;
    char buffer[4096];
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    // A read of zero bytes means the child closed its end, usually because it exited.
    if (got <= 0) throw std::runtime_error("the fake device fixture ended (its error output says why)");
    pending.append(buffer, static_cast<size_t>(got));
  }
}

}  // namespace

std::unique_ptr<FakeDevices> FakeDevices::start(const std::vector<std::string>& profiles,
                                                const FakeDevicesOptions& options) {
  // The fixture's first line lists one device per profile, so starting with none has nothing to
  // describe.
  if (profiles.empty()) throw std::invalid_argument("FakeDevices::start needs at least one profile");
  // A socket pair rather than pipes: writing to a fixture that died must give
  // an error (MSG_NOSIGNAL), not SIGPIPE for the whole test program.
  int ends[2];
  // SOCK_CLOEXEC keeps both ends out of the child except as the dup2 copies on 0 and 1, which do
  // not inherit the flag.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    throw std::runtime_error(std::string("socketpair: ") + std::strerror(errno));
  }
  std::vector<std::string> args{kPython, fixture_script(), "--cache", apk_cache(), "--attach",
                                options.attach == FakeDeviceAttach::connect ? "connect" : "emulator"};
  for (const auto& profile : profiles) {
    args.push_back("--profile");
    args.push_back(profile);
  }
  std::vector<char*> argv;
  // std::string::data() is writable here, and argv points into `args`, which must outlive
  // posix_spawn.
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's stdin and stdout are the same socket end; its stderr stays the test's own.
  posix_spawn_file_actions_adddup2(&actions, ends[1], 0);
  posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  // The child gets default handling of SIGPIPE, SIGTERM and SIGINT and no blocked signals,
  // whatever the test program set, so stop()'s SIGTERM can end it.
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGINT);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  // posix_spawn answers an error number rather than setting errno, hence strerror(failed) below.
  int failed = ::posix_spawn(&pid, kPython, &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(ends[1]);
  if (failed != 0) {
    ::close(ends[0]);
    throw std::runtime_error(std::string("cannot start the fake device fixture: ") + std::strerror(failed));
  }

  std::unique_ptr<FakeDevices> fixture(new FakeDevices());
  fixture->pid_ = pid;
  fixture->to_child_ = ends[0];
  // One socket carries both directions, so both handles are the same descriptor.
  fixture->from_child_ = ends[0];
  // The first start of a machine builds the APKs; later starts take them from the cache.
  std::string line = read_line(fixture->from_child_, fixture->pending_, std::chrono::seconds(180));
  auto description = nlohmann::json::parse(line);
  for (const auto& [name, value] : description.at("env").items()) {
    fixture->environment_.emplace_back(name, value.get<std::string>());
  }
  for (const auto& device : description.at("devices")) {
    fixture->devices_.push_back({device.at("serial").get<std::string>(), device.at("record").get<std::string>(),
                                 device.at("root").get<std::string>(),
                                 device.value("attach", "") == "connect" ? FakeDeviceAttach::connect
                                                                         : FakeDeviceAttach::emulator});
  }
  // Stays -1 when the fixture reports no adb server.
  fixture->adb_server_pid_ = description.value("adb_server_pid", -1);
  return fixture;
}

FakeDevices::~FakeDevices() { stop(); }

void FakeDevices::stop() {
  // Already stopped, or never started: a second stop() and the destructor after stop() do nothing.
  if (pid_ <= 0) return;
  // End of input tells the fixture to stop everything it started.
  ::shutdown(to_child_, SHUT_WR);
  // A fixture that shuts down normally is reaped by the polling loop within 20 s, checked every 10
  // ms.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int status = 0;
  pid_t done = 0;
  while ((done = ::waitpid(pid_, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (done == 0) {
    ::kill(pid_, SIGTERM);
    // After SIGTERM the child gets 2 s more before SIGKILL and a blocking waitpid, so stop()
    // always returns with the child reaped.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    if (::waitpid(pid_, &status, WNOHANG) == 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
    }
  }
  ::close(to_child_);
  // Resetting the ids makes command() refuse and stop() return at once from now on.
  pid_ = -1;
  to_child_ = from_child_ = -1;
}

nlohmann::json FakeDevices::command(const nlohmann::json& request) {
  if (pid_ <= 0) throw std::runtime_error("the fake device fixture is stopped");
  std::string line = request.dump() + "\n";
  size_t sent = 0;
  while (sent < line.size()) {
    // MSG_NOSIGNAL turns a write to a dead fixture into an error return here, not a SIGPIPE.
    ssize_t n = ::send(to_child_, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("the fake device fixture is gone");
    sent += static_cast<size_t>(n);
  }
  auto answer = nlohmann::json::parse(read_line(from_child_, pending_, std::chrono::seconds(60)));
  // An answer without "ok": true throws with the fixture's "error" text, or a generic message when
  // it gives none.
  if (!answer.value("ok", false)) throw std::runtime_error(answer.value("error", std::string("fixture command failed")));
  return answer;
}

void FakeDevices::set_state(size_t device, const std::string& state) {
  // Checked here, so a bad index throws std::out_of_range before anything reaches the fixture.
  if (device >= devices_.size()) throw std::out_of_range("no fake device " + std::to_string(device));
  command({{"cmd", "set_state"}, {"device", device}, {"state", state}});
}

#endif

}  // namespace quorvel::testing
