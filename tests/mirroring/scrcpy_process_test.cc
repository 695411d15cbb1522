// Starting, stopping and watching the mirroring client, against the fake
// client of fake_scrcpy.cc.
#include "mirroring/scrcpy_process.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "mirroring/scrcpy_args.h"
#include "mirroring/scrcpy_install.h"
#include "mirroring/scrcpy_locate.h"
#include "support/env_scope.h"
#include "support/recording_app_handle.h"
#include "support/temp_dir.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;
using testing::EnvScope;
using testing::RecordingAppHandle;
using testing::TempDir;

constexpr const char* kSerial = "emulator-5554";

// The running client, counting how often a status read asked it whether it
// has ended: each poll of the monitor asks once while a client is kept.
class CountedChild : public ChildProcess {
 public:
  CountedChild(std::unique_ptr<ChildProcess> client, std::shared_ptr<std::atomic<int>> asked)
      : client_(std::move(client)), asked_(std::move(asked)) {}
  std::optional<int> try_wait() override {
    ++*asked_;
    return client_->try_wait();
  }
  Result<void> kill() override { return client_->kill(); }
  Result<void> terminate() override { return client_->terminate(); }
  int wait() override { return client_->wait(); }
  std::int64_t pid() const override { return client_->pid(); }
  void end(std::chrono::milliseconds grace) override { client_->end(grace); }

 private:
  std::unique_ptr<ChildProcess> client_;
  std::shared_ptr<std::atomic<int>> asked_;
};

// A client that has already ended, for showing that the monitor polled: the
// poll that finds it reaps it, and the status reads as stopped before and
// after, so a correct monitor sends nothing for it.
class EndedChild : public ChildProcess {
 public:
  explicit EndedChild(std::shared_ptr<std::atomic<bool>> reaped) : reaped_(std::move(reaped)) {}
  std::optional<int> try_wait() override {
    *reaped_ = true;
    return 0;
  }
  Result<void> kill() override { return {}; }
  Result<void> terminate() override { return {}; }
  int wait() override { return 0; }
  std::int64_t pid() const override { return 0; }
  void end(std::chrono::milliseconds) override {}

 private:
  std::shared_ptr<std::atomic<bool>> reaped_;
};

// A resource folder with the fake client in its scrcpy folder and an adb in
// its platform-tools folder, as a packaged install has them.
class ScrcpyProcessTest : public ::testing::Test {
 protected:
  ScrcpyProcessTest() {
    fs::create_directories(scrcpy_folder_);
    fs::copy_file(FAKE_SCRCPY, scrcpy_folder_ / "scrcpy");
    testing::write_executable(adb_folder_ / "adb", "#!/bin/sh\n");
    env_.set("PATH", "/usr/bin:/bin");
    env_.set("FAKE_SCRCPY_RECORD", record_file_.string());
    for (const char* name : {"SCRCPY_PATH", "FAKE_SCRCPY_EXIT_AFTER_MS", "FAKE_SCRCPY_IGNORE_TERM",
                             "FAKE_SCRCPY_VERSION_EXIT", "FAKE_SCRCPY_GROUP"}) {
      env_.unset(name);
    }
  }
  ~ScrcpyProcessTest() override {
    // Nothing outlives a test.
    if (auto child = state_.child->lock(); *child) {
      (void)(*child)->kill();
      (*child)->wait();
    }
  }

  std::vector<json> record() const {
    std::vector<json> entries;
    std::istringstream lines(testing::read_file(record_file_));
    for (std::string line; std::getline(lines, line);) entries.push_back(json::parse(line));
    return entries;
  }
  std::vector<json> recorded(const std::string& event) const {
    std::vector<json> found;
    for (const json& entry : record()) {
      if (entry["event"] == event) found.push_back(entry);
    }
    return found;
  }
  // The fake writes its record after exec: wait for it (the bound only
  // ends a test whose fake never writes it).
  json wait_recorded(const std::string& event, size_t count = 1) const {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
      if (auto found = recorded(event); found.size() >= count) return found[count - 1];
      std::this_thread::sleep_for(5ms);
    }
    throw std::runtime_error("the fake client never recorded " + event);
  }
  std::vector<ScrcpyStatus> events() const {
    std::vector<ScrcpyStatus> statuses;
    for (const auto& event : app_->events_named(kScrcpyStatusEvent)) {
      const json payload = json::parse(event.payload);
      statuses.push_back({payload["running"].get<bool>(),
                          payload["serial"].is_null() ? std::nullopt
                                                      : std::optional(payload["serial"].get<std::string>())});
    }
    return statuses;
  }
  // Waits until the fake's process has ended (a zombie, or reaped already):
  // it records its end a little before.
  static void wait_ended(const json& entry) {
    const fs::path stat = "/proc/" + std::to_string(entry["pid"].get<long>()) + "/stat";
    for (int i = 0; i < 1000; ++i) {
      std::error_code ec;
      if (!fs::exists(stat, ec) || testing::read_file(stat).find(") Z ") != std::string::npos) return;
      std::this_thread::sleep_for(5ms);
    }
    throw std::runtime_error("the fake client did not end");
  }
  // The process's group, and whether it runs (not ended, not a zombie).
  static std::optional<std::pair<long, bool>> group_and_running(std::int64_t pid) {
    std::error_code ec;
    const fs::path stat = "/proc/" + std::to_string(pid) + "/stat";
    if (!fs::exists(stat, ec)) return std::nullopt;
    const std::string text = testing::read_file(stat);
    const size_t name_end = text.rfind(')');
    if (name_end == std::string::npos) return std::nullopt;
    char state = 0;
    long parent = 0;
    long group = 0;
    if (std::sscanf(text.c_str() + name_end + 1, " %c %ld %ld", &state, &parent, &group) != 3) return std::nullopt;
    return std::pair{group, state != 'Z' && state != 'X'};
  }
  static bool runs(std::int64_t pid) {
    auto found = group_and_running(pid);
    return found && found->second;
  }
  // With no client kept: waits until a poll of the monitor has run since now.
  void wait_for_a_poll_while_stopped() {
    auto reaped = std::make_shared<std::atomic<bool>>(false);
    {
      auto child = state_.child->lock();
      ASSERT_FALSE(*child) << "a client is kept";
      *child = std::make_unique<EndedChild>(reaped);
    }
    for (int i = 0; i < 2000 && !*reaped; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(*reaped) << "the monitor never polled";
  }
  std::int64_t child_pid() const {
    auto child = state_.child->lock();
    return *child ? (*child)->pid() : 0;
  }
  static void poison(auto& lock) {
    try {
      auto guard = lock.lock();
      throw std::runtime_error("holder failed");
    } catch (const std::runtime_error&) {
    }
  }

  TempDir dir_;
  fs::path scrcpy_folder_ = dir_ / "res" / "scrcpy";
  fs::path adb_folder_ = dir_ / "res" / "platform-tools";
  fs::path record_file_ = dir_ / "record.jsonl";
  EnvScope env_;
  std::shared_ptr<RecordingAppHandle> app_ = std::make_shared<RecordingAppHandle>(dir_ / "res");
  ScrcpyState state_ = make_scrcpy_state();
};

TEST_F(ScrcpyProcessTest, StartRunsOneClientAndStopEndsIt) {
  ScrcpyLaunchOptions options;
  options.max_resolution = 1;
  options.window_title = "My phone";
  options.rotation = "90";
  Result<ScrcpyStatus> started = start_scrcpy(" emulator-5554\t", options, *app_, state_);
  ASSERT_TRUE(started.ok()) << started.error();
  const ScrcpyStatus running{true, kSerial};
  EXPECT_EQ(*started, running);
  EXPECT_EQ(events(), std::vector<ScrcpyStatus>{running});

  // The trimmed serial, the options, the client's folder as working folder,
  // and the client's and adb's folders after our own PATH.
  const json launch = wait_recorded("started");
  EXPECT_EQ(launch["args"], json(build_scrcpy_args(kSerial, options)));
  EXPECT_EQ(launch["cwd"], scrcpy_folder_.string());
  EXPECT_EQ(launch["path"], "/usr/bin:/bin:" + scrcpy_folder_.string() + ":" + adb_folder_.string());
  EXPECT_EQ(get_scrcpy_status(state_), running);

  // A second start leaves the first client alone.
  Result<ScrcpyStatus> second = start_scrcpy("emulator-5556", std::nullopt, *app_, state_);
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error(), kScrcpyAlreadyRunning);
  EXPECT_EQ(events().size(), 1u);
  EXPECT_EQ(get_scrcpy_status(state_), running);

  // Stopped with SIGTERM, so that the client can clean up on the device.
  Result<ScrcpyStatus> stopped = stop_scrcpy(*app_, state_);
  ASSERT_TRUE(stopped.ok()) << stopped.error();
  EXPECT_EQ(*stopped, ScrcpyStatus{});
  EXPECT_EQ(events(), (std::vector<ScrcpyStatus>{running, {}}));
  EXPECT_EQ(recorded("terminated").size(), 1u);
  EXPECT_EQ(recorded("started").size(), 1u);
  EXPECT_EQ(get_scrcpy_status(state_), ScrcpyStatus{});
}

TEST_F(ScrcpyProcessTest, StopWithNothingRunningAnswersAndEmitsStopped) {
  Result<ScrcpyStatus> stopped = stop_scrcpy(*app_, state_);
  ASSERT_TRUE(stopped.ok()) << stopped.error();
  EXPECT_EQ(*stopped, ScrcpyStatus{});
  EXPECT_EQ(events(), std::vector<ScrcpyStatus>{ScrcpyStatus{}});
}

TEST_F(ScrcpyProcessTest, StopKillsAClientThatIgnoresTheRequestToEnd) {
  env_.set("FAKE_SCRCPY_IGNORE_TERM", "1");
  ASSERT_TRUE(start_scrcpy(kSerial, std::nullopt, *app_, state_).ok());
  wait_recorded("started");
  const auto before = std::chrono::steady_clock::now();
  Result<ScrcpyStatus> stopped = stop_scrcpy(*app_, state_);
  const auto took = std::chrono::steady_clock::now() - before;
  ASSERT_TRUE(stopped.ok()) << stopped.error();
  EXPECT_EQ(*stopped, ScrcpyStatus{});
  EXPECT_EQ(recorded("terminated").size(), 1u);
  EXPECT_GE(took, kScrcpyStopGrace);
  EXPECT_LT(took, kScrcpyStopGrace + 5s);
}

// Many installs start the client through a launcher script that does not
// exec it. Stopping ends the launcher and the client it waits for, whether
// the client ends when asked or has to be killed after its grace.
TEST_F(ScrcpyProcessTest, StopEndsALauncherScriptAndTheClientItStarted) {
  fs::remove(scrcpy_folder_ / "scrcpy");
  testing::write_executable(scrcpy_folder_ / "scrcpy",
                            std::string("#!/bin/sh\n'") + FAKE_SCRCPY + "' \"$@\"\necho the client ended\n");
  for (bool ignores_term : {false, true}) {
    SCOPED_TRACE(ignores_term ? "the client ignores SIGTERM" : "the client ends when asked");
    if (ignores_term) env_.set("FAKE_SCRCPY_IGNORE_TERM", "1");
    const size_t before_starts = recorded("started").size();
    ASSERT_TRUE(start_scrcpy(kSerial, std::nullopt, *app_, state_).ok());
    const json client = wait_recorded("started", before_starts + 1);
    std::int64_t launcher = 0;
    {
      auto child = state_.child->lock();
      ASSERT_TRUE(*child);
      launcher = (*child)->pid();
    }
    ASSERT_NE(client["pid"].get<std::int64_t>(), launcher) << "the launcher runs the client as its child";

    const auto asked = std::chrono::steady_clock::now();
    Result<ScrcpyStatus> stopped = stop_scrcpy(*app_, state_);
    const auto took = std::chrono::steady_clock::now() - asked;
    ASSERT_TRUE(stopped.ok()) << stopped.error();
    EXPECT_EQ(*stopped, ScrcpyStatus{});
    wait_ended(json{{"pid", launcher}});
    wait_ended(client);
    if (ignores_term) {
      EXPECT_GE(took, kScrcpyStopGrace) << "the client had its grace before it was killed";
    } else {
      EXPECT_LT(took, kScrcpyStopGrace) << "nothing is waited for once everything has ended";
    }
  }
}

// Launchers that take the client out of the process group it was started to
// lead, and a client that moves into ours: stop still ends every process of
// it, without ever signalling our own group, and answers.
TEST_F(ScrcpyProcessTest, StopEndsAClientThatLeftItsProcessGroup) {
  const std::string client = std::string("'") + FAKE_SCRCPY + "' \"$@\"\n";
  struct Case {
    const char* what;
    std::string launcher;  // empty: the client is started directly
    const char* group;     // FAKE_SCRCPY_GROUP
    bool ignores_term;
  } cases[] = {
      {"a launcher with job control", "#!/bin/bash\nset -m\n" + client, nullptr, false},
      {"a launcher with job control, the client ignores SIGTERM", "#!/bin/bash\nset -m\n" + client, nullptr, true},
      {"a launcher that runs it through setsid", "#!/bin/sh\nsetsid " + client, nullptr, false},
      {"a launcher whose client makes a group of its own", "#!/bin/sh\n" + client, "own", false},
      {"a client that moves into our group", "", "parent", false},
      {"a client that moves into our group and ignores SIGTERM", "", "parent", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(scrcpy_folder_ / "scrcpy");
    if (c.launcher.empty()) {
      fs::copy_file(FAKE_SCRCPY, scrcpy_folder_ / "scrcpy");
    } else {
      testing::write_executable(scrcpy_folder_ / "scrcpy", c.launcher);
    }
    env_.set("FAKE_SCRCPY_GROUP", c.group ? c.group : "");
    env_.set("FAKE_SCRCPY_IGNORE_TERM", c.ignores_term ? "1" : "");
    const size_t starts_before = recorded("started").size();
    const size_t terms_before = recorded("terminated").size();

    ASSERT_TRUE(start_scrcpy(kSerial, std::nullopt, *app_, state_).ok());
    const std::int64_t started = child_pid();
    const std::int64_t client_pid = wait_recorded("started", starts_before + 1)["pid"].get<std::int64_t>();
    auto client_group = group_and_running(client_pid);
    ASSERT_TRUE(client_group && client_group->second);
    ASSERT_NE(client_group->first, started) << "the shape takes the client out of the group it was started in";
    if (c.launcher.empty()) {
      ASSERT_EQ(client_group->first, ::getpgrp());
    }

    Result<ScrcpyStatus> stopped = stop_scrcpy(*app_, state_);
    ASSERT_TRUE(stopped.ok()) << stopped.error();
    EXPECT_EQ(*stopped, ScrcpyStatus{});
    // Nothing of the client is left once stop has answered, and it was asked
    // to end before anything else.
    EXPECT_FALSE(runs(client_pid));
    EXPECT_FALSE(runs(started));
    EXPECT_EQ(recorded("terminated").size(), terms_before + 1);
    EXPECT_EQ(get_scrcpy_status(state_), ScrcpyStatus{});
  }
}

// A broken client on PATH whose "--version" hangs: the probe is ended after
// its limit and the search goes on (here to SCRCPY_PATH). Meanwhile the status
// answers, and a stop answers without waiting for the probe.
TEST_F(ScrcpyProcessTest, AHungProbeIsEndedAndAStopMeanwhileAnswers) {
  fs::remove(scrcpy_folder_ / "scrcpy");
  const fs::path bin = dir_ / "bin";
  const fs::path probe_pid = dir_ / "probe.pid";
  const fs::path release = dir_ / "release";
  // Hangs until the test lets it go, which it does only at its end.
  testing::write_executable(bin / "scrcpy", "#!/bin/sh\necho $$ > '" + probe_pid.string() + ".part' && mv '" +
                                                probe_pid.string() + ".part' '" + probe_pid.string() +
                                                "'\nwhile [ ! -e '" + release.string() +
                                                "' ]; do /bin/sleep 0.1; done\nexit 0\n");
  struct Release {
    fs::path file;
    ~Release() { testing::write_file(file, ""); }
  } release_at_end{release};
  env_.set("PATH", bin.string() + ":/usr/bin:/bin");
  env_.set("SCRCPY_PATH", FAKE_SCRCPY);

  std::atomic<bool> start_answered{false};
  std::optional<Result<ScrcpyStatus>> start_answer;
  std::thread start([&] {
    start_answer = start_scrcpy(kSerial, std::nullopt, *app_, state_);
    start_answered = true;
  });
  struct Join {
    std::thread& thread;
    ~Join() {
      if (thread.joinable()) thread.join();
    }
  } join_at_end{start};
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!fs::exists(probe_pid) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(fs::exists(probe_pid)) << "the probe never ran";
  const std::int64_t probe = std::stoll(testing::read_file(probe_pid));

  EXPECT_EQ(get_scrcpy_status(state_), ScrcpyStatus{});
  Result<ScrcpyStatus> stopped = stop_scrcpy(*app_, state_);
  ASSERT_TRUE(stopped.ok()) << stopped.error();
  EXPECT_EQ(*stopped, ScrcpyStatus{});
  EXPECT_TRUE(runs(probe)) << "the stop answered while the probe still ran";
  EXPECT_FALSE(start_answered);

  start.join();
  ASSERT_TRUE(start_answer.has_value());
  ASSERT_TRUE(start_answer->ok()) << start_answer->error();
  EXPECT_EQ(**start_answer, (ScrcpyStatus{true, kSerial}));
  EXPECT_FALSE(runs(probe)) << "the hung probe was ended";
  EXPECT_EQ(recorded("version").size(), 0u) << "only the hung probe was asked for its version";
  EXPECT_EQ(wait_recorded("started")["args"], json(build_scrcpy_args(kSerial, std::nullopt)));
  EXPECT_EQ(events(), (std::vector<ScrcpyStatus>{{}, {true, kSerial}})) << "the stop's event, then the start's";
}

TEST_F(ScrcpyProcessTest, AClientThatEndedIsReapedByTheNextStart) {
  env_.set("FAKE_SCRCPY_EXIT_AFTER_MS", "50");
  ASSERT_TRUE(start_scrcpy(kSerial, std::nullopt, *app_, state_).ok());
  wait_ended(wait_recorded("exited"));  // ended, and not reaped: nothing has read the status since
  env_.unset("FAKE_SCRCPY_EXIT_AFTER_MS");
  Result<ScrcpyStatus> again = start_scrcpy("emulator-5556", std::nullopt, *app_, state_);
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(*again, (ScrcpyStatus{true, "emulator-5556"}));
}

TEST_F(ScrcpyProcessTest, MonitorEmitsAtOnceThenOnlyChanges) {
  ASSERT_TRUE(start_scrcpy(kSerial, std::nullopt, *app_, state_).ok());  // event 1
  auto asked = std::make_shared<std::atomic<int>>(0);
  {
    auto child = state_.child->lock();
    *child = std::make_unique<CountedChild>(std::move(*child), asked);
  }
  auto stop = std::make_shared<std::atomic<bool>>(false);
  spawn_scrcpy_monitor(app_, state_, {std::chrono::milliseconds(700), stop});
  ASSERT_TRUE(app_->wait_for(kScrcpyStatusEvent, 2, 20s));  // the monitor's first reading
  // Nothing more while the client runs: two polls after the first reading.
  for (int i = 0; i < 2000 && *asked < 3; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_GE(*asked, 3) << "the monitor stopped polling";
  const ScrcpyStatus running{true, kSerial};
  EXPECT_EQ(events(), (std::vector<ScrcpyStatus>{running, running}));

  // The client ends by itself (as far as the program knows): the first poll
  // after its end reports it. The fake takes SIGTERM only once it runs.
  wait_recorded("started");
  ASSERT_EQ(::kill(static_cast<pid_t>(child_pid()), SIGTERM), 0);
  wait_ended(wait_recorded("terminated"));
  const int asked_at_end = *asked;
  ASSERT_TRUE(app_->wait_for(kScrcpyStatusEvent, 3, 20s));
  EXPECT_LE(*asked, asked_at_end + 1) << "a poll after the end missed it";
  // Nothing more while the state stays the same.
  wait_for_a_poll_while_stopped();
  stop->store(true);
  EXPECT_EQ(events(), (std::vector<ScrcpyStatus>{running, running, {}}));
}

// A client that gives up at once (no device, a refused connection) ends
// before the monitor's next poll: the monitor never read it running, but the
// start told the page it runs, so its end must be sent all the same.
TEST_F(ScrcpyProcessTest, MonitorReportsTheEndOfAClientItNeverSawRunning) {
  auto stop = std::make_shared<std::atomic<bool>>(false);
  spawn_scrcpy_monitor(app_, state_, {std::chrono::milliseconds(1500), stop});
  ASSERT_TRUE(app_->wait_for(kScrcpyStatusEvent, 1, 2s));  // stopped, at once
  env_.set("FAKE_SCRCPY_EXIT_AFTER_MS", "50");
  ASSERT_TRUE(start_scrcpy(kSerial, std::nullopt, *app_, state_).ok());
  wait_ended(wait_recorded("exited"));
  ASSERT_TRUE(app_->wait_for(kScrcpyStatusEvent, 3, 20s));
  wait_for_a_poll_while_stopped();  // and nothing more
  stop->store(true);
  EXPECT_EQ(events(), (std::vector<ScrcpyStatus>{{}, {true, kSerial}, {}}));
}

TEST_F(ScrcpyProcessTest, OnlyOnPathTheClientKeepsOurWorkingFolderAndGetsOnlyAdbsFolder) {
  fs::remove(scrcpy_folder_ / "scrcpy");
  const fs::path bin = dir_ / "bin";
  fs::create_directories(bin);
  fs::copy_file(FAKE_SCRCPY, bin / "scrcpy");
  const std::string path = bin.string() + ":/usr/bin:/bin";
  env_.set("PATH", path);
  ASSERT_TRUE(start_scrcpy(kSerial, std::nullopt, *app_, state_).ok());
  const json launch = wait_recorded("started");
  EXPECT_EQ(launch["cwd"], fs::current_path().string());
  EXPECT_EQ(launch["path"], path + ":" + adb_folder_.string());
}

TEST_F(ScrcpyProcessTest, FailedStartsStoreAndEmitNothing) {
  for (const auto& installed : scrcpy_install_files()) {
    if (fs::exists(installed)) GTEST_SKIP() << "a real client is installed at " << installed
                                            << ", and it is always found: the case without a client cannot be made on this machine";
  }
  struct Case {
    const char* name;
    std::string serial;
    void (*prepare)(const fs::path& program);
    std::string error;
  } cases[] = {
      {"placeholder serial", "--", [](const fs::path&) {}, "请先选择可用设备"},
      {"unknown serial", " unknown ", [](const fs::path&) {}, "请先选择可用设备"},
      {"no client anywhere", kSerial, [](const fs::path& program) { fs::remove(program); }, kScrcpyNotFound},
      {"a client that cannot start", kSerial,
       [](const fs::path& program) {
         fs::remove(program);
         testing::write_file(program, "not a program");  // no execute permission
       },
       "启动 scrcpy 失败: Permission denied (os error 13)"},
  };
  for (const Case& c : cases) {
    c.prepare(scrcpy_folder_ / "scrcpy");
    Result<ScrcpyStatus> started = start_scrcpy(c.serial, std::nullopt, *app_, state_);
    ASSERT_FALSE(started.ok()) << c.name;
    EXPECT_EQ(started.error(), c.error) << c.name;
    EXPECT_EQ(get_scrcpy_status(state_), ScrcpyStatus{}) << c.name;
  }
  EXPECT_TRUE(events().empty());
  EXPECT_TRUE(recorded("started").empty());
}

TEST_F(ScrcpyProcessTest, PoisonedLocks) {
  // The serial's lock: the client runs, its serial reads as none.
  ScrcpyState serial_poisoned = make_scrcpy_state();
  poison(*serial_poisoned.mirrored_serial);
  Result<ScrcpyStatus> started = start_scrcpy(kSerial, std::nullopt, *app_, serial_poisoned);
  ASSERT_TRUE(started.ok()) << started.error();
  EXPECT_EQ(*started, (ScrcpyStatus{true, std::nullopt}));
  wait_recorded("started");
  ASSERT_TRUE(stop_scrcpy(*app_, serial_poisoned).ok());

  // The child's lock: commands refuse, the status reads as stopped.
  poison(*state_.child);
  for (const Result<ScrcpyStatus>& answer :
       {start_scrcpy(kSerial, std::nullopt, *app_, state_), stop_scrcpy(*app_, state_)}) {
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), kScrcpyLockFailed);
  }
  EXPECT_EQ(get_scrcpy_status(state_), ScrcpyStatus{});
  EXPECT_EQ(recorded("started").size(), 1u);
}

}  // namespace
}  // namespace quorvel
