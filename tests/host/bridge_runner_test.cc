// Drives the bridge-runner program the way the page drives the window host,
// and reads its output lines as the page would receive them.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

#include "platform/process.h"
#include "platform/text.h"
#include "support/env_scope.h"
#include "support/fake_devices.h"
#include "support/temp_dir.h"

extern char** environ;

namespace quorvel {
namespace {

using nlohmann::ordered_json;

struct RunnerOutput {
  std::vector<ordered_json> lines;
  std::vector<std::string> raw;
  std::string err;
  int exit_code = -1;

  const ordered_json* answer(int id) const {
    for (const auto& line : lines) {
      if (line.contains("id") && line["id"] == id) return &line;
    }
    return nullptr;
  }
  // Where the answer to `id` came among the output lines; -1 when it never came.
  int position(int id) const {
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].contains("id") && lines[i]["id"] == id) return static_cast<int>(i);
    }
    return -1;
  }
  std::vector<ordered_json> events(const std::string& name) const {
    std::vector<ordered_json> out;
    for (const auto& line : lines) {
      if (line.contains("event") && line["event"] == name) out.push_back(line);
    }
    return out;
  }
};

// Runs bridge-runner with the requests on its standard input.
RunnerOutput run_runner(const std::vector<std::string>& requests, const std::vector<std::string>& args = {},
                        std::vector<std::pair<std::string, std::string>> env = {}) {
  testing::TempDir dir;
  std::string input;
  for (const auto& request : requests) input += request + "\n";
  testing::write_file(dir / "requests.txt", input);
  std::string command = "exec \"$0\" \"$@\" < '" + (dir / "requests.txt").string() + "'";
  ProcessRequest request;
  request.program = "/bin/sh";
  request.args = {"-c", command, BRIDGE_RUNNER_PATH};
  request.args.insert(request.args.end(), args.begin(), args.end());
  request.env_overrides = std::move(env);
  auto result = run_captured(request);
  RunnerOutput output;
  if (!result.ok()) {
    ADD_FAILURE() << result.error();
    return output;
  }
  output.exit_code = result->exit_code;
  output.err = result->err;
  std::size_t start = 0;
  const std::string& out = result->out;
  while (start < out.size()) {
    std::size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    std::string line = out.substr(start, end - start);
    output.raw.push_back(line);
    output.lines.push_back(ordered_json::parse(line));
    start = end + 1;
  }
  return output;
}

// The lines of an output text, as the page would receive them.
RunnerOutput parse_output(const std::string& out) {
  RunnerOutput output;
  std::size_t start = 0;
  while (start < out.size()) {
    std::size_t end = out.find('\n', start);
    if (end == std::string::npos) break;  // a line still being written
    std::string line = out.substr(start, end - start);
    output.raw.push_back(line);
    output.lines.push_back(ordered_json::parse(line));
    start = end + 1;
  }
  return output;
}

// bridge-runner fed line by line while it runs, as the page talks to the
// window: requests can wait for what earlier ones started, and the runner can
// be ended by the end of its input or by a signal at any moment.
class LiveRunner {
 public:
  LiveRunner(const std::filesystem::path& dir, const std::vector<std::string>& args,
             const std::vector<std::pair<std::string, std::string>>& env)
      : out_(dir / "runner.out"), err_(dir / "runner.err") {
    int input[2];
    if (::pipe2(input, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    input_ = input[1];
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> argv_texts{BRIDGE_RUNNER_PATH};
    argv_texts.insert(argv_texts.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& text : argv_texts) argv.push_back(text.data());
    argv.push_back(nullptr);
    std::map<std::string, std::string> variables;
    for (char** item = environ; *item != nullptr; ++item) {
      const std::string entry(*item);
      variables[entry.substr(0, entry.find('='))] = entry.substr(entry.find('=') + 1);
    }
    for (const auto& [name, value] : env) variables[name] = value;
    std::vector<std::string> env_texts;
    for (const auto& [name, value] : variables) env_texts.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& text : env_texts) envp.push_back(text.data());
    envp.push_back(nullptr);
    // The signals the test sends reach it whatever the test was started with.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGHUP);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    const int code = ::posix_spawn(&pid_, BRIDGE_RUNNER_PATH, &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    if (code != 0) throw std::runtime_error("bridge-runner did not start");
  }
  ~LiveRunner() {
    close_input();
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  void send(const std::string& line) {
    const std::string text = line + "\n";
    ASSERT_EQ(::write(input_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  void close_input() {
    if (input_ >= 0) ::close(input_);
    input_ = -1;
  }
  void signal(int number) { ::kill(pid_, number); }
  // The wait status once it has ended; none when it still runs at the deadline.
  std::optional<int> wait_end(std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!status_ && std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = status;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    return status_;
  }
  RunnerOutput output() const { return parse_output(testing::read_file(out_)); }
  std::string errors() const { return testing::read_file(err_); }
  // Waits until the answer to `id` has been written.
  bool wait_answer(int id, std::chrono::seconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (output().answer(id) != nullptr) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

 private:
  std::filesystem::path out_;
  std::filesystem::path err_;
  pid_t pid_ = -1;
  int input_ = -1;
  std::optional<int> status_;
};

bool wait_until(const std::function<bool()>& condition, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return condition();
}

// Ends the runner as a test of the program's end asks: `signal_number` 0
// closes its input, any other sends that signal. Nothing when it never ended.
std::optional<int> end_runner(LiveRunner& runner, int signal_number) {
  if (signal_number == 0) {
    runner.close_input();
  } else {
    runner.signal(signal_number);
  }
  return runner.wait_end(std::chrono::seconds(60));
}

// The end of the input ends the program with 0; a signal ends it by that signal.
bool ended_as_asked(int status, int signal_number) {
  if (signal_number == 0) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return WIFSIGNALED(status) && WTERMSIG(status) == signal_number;
}

// Whether the device has run, since its record's entry `first`, a command
// holding every one of `parts`.
bool device_ran(testing::FakeDevices& devices, size_t device, size_t first, const std::vector<std::string>& parts) {
  const std::vector<nlohmann::json> record = devices.record(device);
  for (size_t i = first; i < record.size(); ++i) {
    if (record[i]["action"] != "command") continue;
    const std::string command = record[i]["command"].get<std::string>();
    if (std::all_of(parts.begin(), parts.end(),
                    [&](const std::string& part) { return command.find(part) != std::string::npos; })) {
      return true;
    }
  }
  return false;
}

// True while the process exists and is not a zombie.
bool process_runs(long pid) {
  const std::string stat = testing::read_file("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t name_end = stat.rfind(')');
  return name_end != std::string::npos && name_end + 2 < stat.size() && stat[name_end + 2] != 'Z';
}

// The processes whose command line mentions the text (an adb pull into one
// of the test's folders).
std::vector<long> processes_mentioning(const std::string& text) {
  std::vector<long> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string command_line;
    try {
      command_line = testing::read_file(entry.path() / "cmdline");
    } catch (...) {
      continue;
    }
    if (command_line.find(text) != std::string::npos && process_runs(std::stol(name))) found.push_back(std::stol(name));
  }
  return found;
}

std::vector<std::string> entries_starting(const std::filesystem::path& folder, const std::string& prefix) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) == 0) names.push_back(name);
  }
  return names;
}

// The files below `folder`, relative to it, in the order a move into place
// takes them, with their content.
std::vector<std::pair<std::filesystem::path, std::string>> tree_files(const std::filesystem::path& folder) {
  std::vector<std::pair<std::filesystem::path, std::string>> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) files.emplace_back(entry.path().lexically_relative(folder), testing::read_file(entry.path()));
  }
  std::sort(files.begin(), files.end());
  return files;
}

size_t regular_files_below(const std::filesystem::path& folder) {
  size_t count = 0;
  std::error_code error;
  for (std::filesystem::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    if (it->is_regular_file(error)) ++count;
  }
  return count;
}

// A pull of `folder_name` (the device's files in `device_files`) into `out`
// moves into place: waits until its copy is whole, then watches without a
// pause until the move has set `sign` (a path below the folder) aside.
// False when the pull answered first or never got there.
bool wait_for_set_aside(LiveRunner& runner, const std::filesystem::path& out, const std::string& folder_name,
                        size_t device_files, const std::filesystem::path& sign) {
  const auto copied = [&] {
    for (const std::string& staging : entries_starting(out, ".quorvel-pull-")) {
      if (regular_files_below(out / staging / "copy" / folder_name) >= device_files) return true;
    }
    return false;
  };
  if (!wait_until([&] { return copied() || runner.output().answer(1) != nullptr; }, std::chrono::seconds(240))) {
    return false;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (std::chrono::steady_clock::now() < deadline) {
    for (const std::string& staging : entries_starting(out, ".quorvel-pull-")) {
      // Set aside, or, when this thread was kept waiting, through the side
      // folder already: the move got at least that far.
      std::error_code error;
      if (std::filesystem::exists(out / staging / "replaced" / folder_name / sign, error) ||
          std::filesystem::exists(out / staging / "replaced-done" / folder_name / sign, error)) {
        return true;
      }
    }
    if (runner.output().answer(1) != nullptr) return false;
  }
  return false;
}

// Starts a runner in `run` that pulls the device's `remote` folder into
// `out` over an old copy of each file (`device_files`: below the folder),
// and answers it once its move into place has set `sign` aside. A busy
// machine may keep the test from seeing the move under way: then the
// finished pull is ended and the pull tried afresh, a few times.
std::unique_ptr<LiveRunner> runner_moving_a_pull(
    const std::filesystem::path& run, const std::vector<std::pair<std::string, std::string>>& env,
    const std::string& serial, const std::string& remote, const std::filesystem::path& out,
    const std::vector<std::pair<std::filesystem::path, std::string>>& device_files, const std::filesystem::path& sign) {
  const std::string folder_name = std::filesystem::path(remote).filename().string();
  for (int attempt = 0; attempt < 5; ++attempt) {
    std::filesystem::remove_all(out);
    for (const auto& [path, content] : device_files) testing::write_file(out / folder_name / path, "old " + content);
    const auto dir = run / ("attempt " + std::to_string(attempt));
    std::filesystem::create_directories(dir);
    auto runner = std::make_unique<LiveRunner>(dir, std::vector<std::string>{}, env);
    runner->send(R"({"id":1,"cmd":"pull_device_path","args":{"serial":")" + serial + R"(","remotePath":")" + remote +
                 R"(","outputDir":")" + out.string() + R"("}})");
    if (wait_for_set_aside(*runner, out, folder_name, device_files.size(), sign)) return runner;
    runner->close_input();
    runner->wait_end(std::chrono::seconds(60));
  }
  return nullptr;
}

class BridgeRunnerWithoutAdb : public ::testing::Test {
 protected:
  BridgeRunnerWithoutAdb() : isolated_(empty_.path().string()) {}
  testing::TempDir empty_;
  testing::IsolatedAdbEnvironment isolated_;
};

TEST_F(BridgeRunnerWithoutAdb, AnswersInThePageShapes) {
  auto output = run_runner({
      R"({"id":1,"cmd":"get_cached_dashboard","args":{}})",
      R"({"id":2,"cmd":"Get_Cached_Dashboard","args":{}})",
      R"({"id":3,"cmd":"plugin:app|version","args":{}})",
      R"({"id":4,"cmd":"select_active_device","args":{}})",
      R"({"id":5,"cmd":"plugin:window|set_size","args":{"label":"main"}})",
      R"({"id":6,"cmd":"plugin:event|listen","args":{"event":"dashboard-updated","handler":1}})",
      R"({"id":7,"cmd":"plugin:window|minimize","args":{"label":"main"}})",
  });
  ASSERT_EQ(output.exit_code, 0) << output.err;
  ASSERT_EQ(output.lines.size(), 7u);

  const auto* snapshot = output.answer(1);
  ASSERT_NE(snapshot, nullptr);
  EXPECT_EQ((*snapshot)["ok"]["bridgeStatus"], "设备状态初始化中...");
  EXPECT_EQ((*snapshot)["ok"]["daemonVersion"], "ADB 初始化中");
  // The answer is the dispatcher's text, key order and raw UTF-8 kept.
  EXPECT_EQ(output.raw[0].rfind(R"({"id":1,"ok":{"workspaceName":)", 0), 0u) << output.raw[0];
  EXPECT_NE(output.raw[0].find("设备状态初始化中..."), std::string::npos);

  EXPECT_EQ(output.raw[1], R"({"id":2,"err":"Command Get_Cached_Dashboard not found"})");
  EXPECT_EQ(output.raw[2], R"({"id":3,"ok":"0.1.0"})");
  EXPECT_EQ(output.raw[3],
            R"({"id":4,"err":"invalid args `serial` for command `select_active_device`: command select_active_device missing required key serial"})");
  EXPECT_TRUE(output.answer(5)->contains("err")) << "not on the allow list";
  EXPECT_TRUE((*output.answer(6))["ok"].is_number_integer());
  EXPECT_TRUE(output.answer(7)->contains("err")) << "no window to minimize";
}

TEST_F(BridgeRunnerWithoutAdb, RefreshSendsTheErrorSnapshotBeforeExit) {
  auto output = run_runner({R"({"id":1,"cmd":"request_dashboard_refresh","args":{}})"});
  ASSERT_EQ(output.exit_code, 0) << output.err;
  EXPECT_EQ(output.raw.front(), R"({"id":1,"ok":null})");
  auto updates = output.events("dashboard-updated");
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(updates[0]["payload"]["bridgeStatus"].get<std::string>().rfind("ADB 读取失败：", 0), 0u)
      << updates[0].dump();
}

// Texts the page cannot help sending: a lone surrogate from pasted or broken
// text (JSON.stringify writes it as an escape), raw invalid UTF-8, a cut-off
// message. Every call whose id can be read gets an answer.
TEST_F(BridgeRunnerWithoutAdb, EveryCallWithAReadableIdIsAnswered) {
  const std::string replacement = "\xEF\xBF\xBD";
  const std::string not_json = "the bridge message is not valid JSON: ";
  struct Case {
    std::string request;
    std::string answer;  // the error text, or "" for no answer at all
  } cases[] = {
      {R"({"id":1,"cmd":"get_\udc00"})", "Command get_" + replacement + " not found"},
      {R"({"id":2,"cmd":"a\ud800b"})", "Command a" + replacement + "b not found"},
      {R"({"id":3,"cmd":"x\ud800"})", "Command x" + replacement + " not found"},
      {R"({"id":4,"cmd":"\ud800\ud83d\ude00\udfff"})", "Command " + replacement + "\xF0\x9F\x98\x80" + replacement + " not found"},
      {R"({"id":5,"cmd":"\\udc00"})", R"(Command \udc00 not found)"},
      {R"({"id":6,"cmd":"send_device_key","args":{"serial":"\udc00","key":"\ud800"}})", "不支持的按键操作"},
      {"{\"id\":7,\"cmd\":\"send_device_key\",\"args\":{\"serial\":\"\xff\"}}", not_json},
      {"{\"id\":8,\"cmd\":\"get_cached_dashboard\",\"args\":{\"k\":\"\xC3\"}}", not_json},
      {R"({"id":9,"cmd":"get_cached_dashboard")", not_json},
      {R"({"id":10})", "the bridge message has no command name"},
      {R"({"id":11,"cmd":5})", "the bridge message has no command name"},
      {R"({"id":12,"cmd":"x","args":{"a":"\udZZZ"}})", not_json},
      {"{\"cmd\":\"\xff\",\"id\":13}", ""},  // the id comes after the unreadable part
      {R"({"id":0,"cmd":"\udc00"})", ""},
      {R"({"id":"15","cmd":"x"})", ""},
      {R"([{"id":16,"cmd":"x"}])", ""},
      {R"({"args":{"id":17},"cmd":"x")", ""},
      {"not json", ""},
  };
  std::vector<std::string> requests;
  for (const Case& c : cases) requests.push_back(c.request);
  requests.push_back(R"({"id":99,"cmd":"plugin:app|version"})");
  auto output = run_runner(requests);
  ASSERT_EQ(output.exit_code, 0) << output.err;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const auto* answer = output.answer(static_cast<int>(i) + 1);
    if (c.answer.empty()) {
      EXPECT_EQ(answer, nullptr) << c.request;
      continue;
    }
    ASSERT_NE(answer, nullptr) << c.request;
    ASSERT_TRUE(answer->contains("err")) << answer->dump();
    const std::string text = (*answer)["err"].get<std::string>();
    if (c.answer == not_json) {
      EXPECT_EQ(text.rfind(not_json, 0), 0u) << c.request << " -> " << text;
    } else {
      EXPECT_EQ(text, c.answer) << c.request;
    }
  }
  EXPECT_EQ(output.answer(99)->dump(), R"({"id":99,"ok":"0.1.0"})");
  // Every line written is valid UTF-8, whatever the page sent.
  for (const auto& raw : output.raw) EXPECT_EQ(decode_utf8_lossy(raw), raw);
}

// A phone that never answers a key press holds that call and the calls for
// the same device behind it, in order; everything else is answered meanwhile.
TEST(BridgeRunnerWithFakeDevice, AHungDeviceHoldsOnlyItsOwnCalls) {
  testing::TempDir dir;
  const std::string slow = testing::write_profile(
      dir, "slow", R"({"extends": "pixel", "faults": {"slow_commands": [{"match": "input keyevent", "seconds": 3}]}})");
  std::unique_ptr<testing::FakeDevices> devices = testing::FakeDevices::start({slow, "xiaomi"});
  const std::string hung = devices->devices()[0].serial;
  const std::string other = devices->devices()[1].serial;
  const auto key = [](int id, const std::string& serial, const std::string& name) {
    return R"({"id":)" + std::to_string(id) + R"(,"cmd":"send_device_key","args":{"serial":")" + serial +
           R"(","key":")" + name + R"("}})";
  };
  auto output = run_runner(
      {
          key(1, hung, "home"),
          key(2, " " + hung, "back"),
          R"({"id":3,"cmd":"get_device_dashboard","args":{}})",
          key(4, other, "home"),
          R"({"id":5,"cmd":"get_cached_dashboard","args":{}})",
      },
      {}, devices->adb_environment());
  ASSERT_EQ(output.exit_code, 0) << output.err;
  for (int id : {1, 2, 4}) {
    ASSERT_NE(output.answer(id), nullptr) << id;
    EXPECT_EQ(output.answer(id)->dump(), R"({"id":)" + std::to_string(id) + R"(,"ok":null})");
  }
  EXPECT_EQ(output.position(3), 0) << "the dashboard is read while the key press waits";
  EXPECT_EQ(output.position(5), 1);
  EXPECT_LT(output.position(4), output.position(1)) << "another device is not held up";
  EXPECT_LT(output.position(1), output.position(2)) << "one device's calls keep their order";

  std::vector<std::string> codes;
  for (const auto& action : devices->record(0)) {
    if (action["action"] == "keyevent") codes.push_back(action["code"].get<std::string>());
  }
  EXPECT_EQ(codes, (std::vector<std::string>{"3", "4"}));
}

TEST(BridgeRunnerWithFakeDevice, DashboardCommandsAndEvents) {
  std::unique_ptr<testing::FakeDevices> devices = testing::FakeDevices::start({"pixel"});
  const std::string serial = devices->devices()[0].serial;
  auto output = run_runner(
      {
          R"({"id":1,"cmd":"request_dashboard_refresh","args":{}})",
          R"({"id":2,"cmd":"select_active_device","args":{"serial":")" + serial + R"("}})",
      },
      {}, devices->adb_environment());
  ASSERT_EQ(output.exit_code, 0) << output.err;
  EXPECT_EQ(output.answer(1)->dump(), R"({"id":1,"ok":null})");
  EXPECT_EQ(output.answer(2)->dump(), R"({"id":2,"ok":null})");
  auto updates = output.events("dashboard-updated");
  ASSERT_FALSE(updates.empty());
  const auto& payload = updates.back()["payload"];
  EXPECT_EQ(payload["selectedDevice"]["serial"], serial) << payload.dump();
  ASSERT_EQ(payload["connectedDevices"].size(), 1u);
  EXPECT_EQ(payload["connectedDevices"][0]["state"], "device");
}

TEST(BridgeRunnerWithFakeDevice, StartRunsTheFirstRefresh) {
  std::unique_ptr<testing::FakeDevices> devices = testing::FakeDevices::start({"pixel"});
  auto output = run_runner({R"({"id":1,"cmd":"get_cached_dashboard","args":{}})"}, {"--start"},
                           devices->adb_environment());
  ASSERT_EQ(output.exit_code, 0) << output.err;
  auto updates = output.events("dashboard-updated");
  ASSERT_FALSE(updates.empty()) << "the first refresh runs without being asked";
  EXPECT_EQ(updates.back()["payload"]["selectedDevice"]["serial"], devices->devices()[0].serial);
  // The mirroring monitor starts too and reports its first reading at once.
  auto mirroring = output.events("scrcpy-status-updated");
  ASSERT_EQ(mirroring.size(), 1u);
  EXPECT_EQ(mirroring[0]["payload"].dump(), R"({"running":false,"serial":null})");
}

// A broken client on PATH whose "--version" hangs: while the start waits
// on it, the status and the dashboard are answered at once.
TEST_F(BridgeRunnerWithoutAdb, TheStatusAndTheDashboardAnswerWhileAStartWaitsOnTheProbe) {
  testing::TempDir dir;
  const auto bin = dir / "bin";
  const auto probing = dir / "probing";
  const auto release = dir / "release";
  // Sleeps 20 s, unless the test lets it go first.
  testing::write_executable(bin / "scrcpy", "#!/bin/sh\n: > '" + probing.string() +
                                                "'\ni=0\nwhile [ $i -lt 200 ] && [ ! -e '" + release.string() +
                                                "' ]; do /bin/sleep 0.1; i=$((i+1)); done\nexit 1\n");
  const std::string path = bin.string() + ":" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
  LiveRunner runner(dir.path(), {}, {{"PATH", path}, {"SCRCPY_PATH", ""}});
  runner.send(R"({"id":1,"cmd":"start_scrcpy","args":{"serial":"emulator-5554"}})");
  ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(probing); }, std::chrono::seconds(10)))
      << "the probe never ran: " << runner.errors();
  runner.send(R"({"id":2,"cmd":"get_scrcpy_status","args":{}})");
  runner.send(R"({"id":3,"cmd":"get_device_dashboard","args":{}})");
  ASSERT_TRUE(runner.wait_answer(3, std::chrono::seconds(10)));
  ASSERT_EQ(runner.output().answer(1), nullptr) << "the probe still runs: " << runner.output().answer(1)->dump();
  testing::write_file(release, "");
  runner.close_input();
  const std::optional<int> status = runner.wait_end(std::chrono::seconds(60));
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << runner.errors();

  const RunnerOutput output = runner.output();
  EXPECT_EQ(output.answer(2)->dump(), R"({"id":2,"ok":{"running":false,"serial":null}})");
  EXPECT_TRUE((*output.answer(3))["ok"].contains("bridgeStatus"));
  ASSERT_NE(output.answer(1), nullptr);
  EXPECT_TRUE(output.answer(1)->contains("err"));
  EXPECT_LT(output.position(2), output.position(1));
  EXPECT_LT(output.position(3), output.position(1));
}

// A client that moves into the program's own process group, where a signal
// to the group would end the program with it: stop ends the client, and the
// program lives on and answers.
// A run killed after it started a terminal leaves the terminal's start script
// (here the terminal never runs a shell that would read and remove it) with
// its ownership record. A later run's terminal start removes it once the
// shell has had its 10 s, and never a script of a run that still runs or a
// file of that kind of name that no record names.
TEST_F(BridgeRunnerWithoutAdb, ATerminalStartRemovesTheScriptAKilledRunLeftAndNothingElse) {
  testing::TempDir dir;
  const auto temp = dir / "tmp";
  const auto started = dir / "started";
  for (const char* folder : {"tmp", "killed", "running"}) std::filesystem::create_directories(dir / folder);
  testing::write_executable(dir / "bin" / "adb", "#!/bin/sh\nexit 0\n");
  testing::write_executable(dir / "bin" / "x-terminal-emulator",
                            "#!/bin/sh\nprintf '%s\\n' \"$4\" >> '" + started.string() + "'\n");
  testing::write_file(temp / "quorvel_terminal_5-5.sh", "theirs");
  const std::vector<std::pair<std::string, std::string>> env{
      {"PATH", (dir / "bin").string()}, {"TMPDIR", temp.string()}, {"XDG_STATE_HOME", (dir / "state").string()}};
  const auto records = dir / "state" / "quorveladbtool" / "files";
  // The scripts the terminals were given, in the order they were started.
  const auto scripts_started = [&] {
    std::vector<std::string> lines;
    std::istringstream text(std::filesystem::exists(started) ? testing::read_file(started) : "");
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
  };
  const auto open_terminal = [&](LiveRunner& runner, int id) {
    const size_t before = scripts_started().size();
    runner.send(R"({"id":)" + std::to_string(id) + R"(,"cmd":"open_adb_terminal","args":{}})");
    ASSERT_TRUE(runner.wait_answer(id, std::chrono::seconds(30))) << runner.errors();
    EXPECT_EQ(runner.output().answer(id)->dump(), R"({"id":)" + std::to_string(id) + R"(,"ok":null})");
    ASSERT_TRUE(wait_until([&] { return scripts_started().size() == before + 1; }, std::chrono::seconds(30)));
  };
  // As if every terminal had been started 11 s ago: their shells had their time.
  const auto time_passes = [&] {
    for (const auto& record : std::filesystem::directory_iterator(records)) {
      std::filesystem::last_write_time(record.path(), std::filesystem::last_write_time(record.path()) -
                                                          std::chrono::seconds(11));
    }
  };

  {
    LiveRunner killed(dir / "killed", {}, env);
    ASSERT_NO_FATAL_FAILURE(open_terminal(killed, 1));
    killed.signal(SIGKILL);
    const std::optional<int> status = killed.wait_end(std::chrono::seconds(60));
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL);
  }
  const std::string left = scripts_started().at(0);
  EXPECT_TRUE(std::filesystem::exists(left));
  EXPECT_EQ(entries_starting(records, "quorvel_terminal_").size(), 1u);
  time_passes();

  LiveRunner running(dir / "running", {}, env);
  ASSERT_NO_FATAL_FAILURE(open_terminal(running, 1));
  EXPECT_FALSE(std::filesystem::exists(left));
  const std::string own = scripts_started().at(1);
  EXPECT_TRUE(std::filesystem::exists(own));
  time_passes();
  ASSERT_NO_FATAL_FAILURE(open_terminal(running, 2));
  EXPECT_TRUE(std::filesystem::exists(own)) << "the run that made it still runs";
  EXPECT_EQ(entries_starting(records, "quorvel_terminal_").size(), 2u) << "the killed run's record went";
  EXPECT_EQ(testing::read_file(temp / "quorvel_terminal_5-5.sh"), "theirs");
  EXPECT_EQ(entries_starting(temp, "quorvel_terminal_").size(), 3u) << "theirs and the running run's two";
}

TEST_F(BridgeRunnerWithoutAdb, StopEndsAClientInTheProgramsGroupAndTheProgramAnswersOn) {
  testing::TempDir dir;
  const auto record = dir / "record.jsonl";
  LiveRunner runner(dir.path(), {},
                    {{"SCRCPY_PATH", FAKE_SCRCPY}, {"FAKE_SCRCPY_GROUP", "parent"},
                     {"FAKE_SCRCPY_RECORD", record.string()}, {"FAKE_SCRCPY_IGNORE_TERM", ""}});
  runner.send(R"({"id":1,"cmd":"start_scrcpy","args":{"serial":"emulator-5554"}})");
  ASSERT_TRUE(runner.wait_answer(1, std::chrono::seconds(30))) << runner.errors();
  ASSERT_EQ(runner.output().answer(1)->dump(), R"({"id":1,"ok":{"running":true,"serial":"emulator-5554"}})");
  long client = 0;
  ASSERT_TRUE(wait_until(
      [&] {
        std::istringstream lines(testing::read_file(record));
        for (std::string line; std::getline(lines, line);) {
          const auto entry = nlohmann::json::parse(line);
          if (entry["event"] == "started") client = entry["pid"].get<long>();
        }
        return client != 0;
      },
      std::chrono::seconds(10)));
  const std::string stat = "/proc/" + std::to_string(client) + "/stat";
  ASSERT_NE(testing::read_file(stat).find(" " + std::to_string(::getpgrp()) + " "), std::string::npos)
      << "the client joined the runner's group (the test's own): " << testing::read_file(stat);

  runner.send(R"({"id":2,"cmd":"stop_scrcpy","args":{}})");
  ASSERT_TRUE(runner.wait_answer(2, std::chrono::seconds(30))) << runner.errors();
  EXPECT_EQ(runner.output().answer(2)->dump(), R"({"id":2,"ok":{"running":false,"serial":null}})");
  const std::string after = testing::read_file(stat);
  EXPECT_TRUE(after.empty() || after.find(") Z ") != std::string::npos) << "the client still runs: " << after;
  runner.send(R"({"id":3,"cmd":"get_scrcpy_status","args":{}})");
  ASSERT_TRUE(runner.wait_answer(3, std::chrono::seconds(30))) << runner.errors();
  EXPECT_EQ(runner.output().answer(3)->dump(), R"({"id":3,"ok":{"running":false,"serial":null}})");
  runner.close_input();
  const std::optional<int> status = runner.wait_end(std::chrono::seconds(60));
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << runner.errors();
}

// Each ordinary end while an app-list load waits on aapt (over a whole APK
// copy) and a pull copies into its staging folder: afterwards none of their
// processes runs and none of their folders is left.
TEST(BridgeRunnerWithFakeDevice, EveryEndLeavesNoLabelOrPullChildAndNoFolderBehind) {
  testing::TempDir dir;
  const std::string profile = testing::write_profile(
      dir, "slowpull",
      R"({"extends": "pixel", "faults": {"pull_bytes_per_second": 200000},
          "files": [{"path": "/sdcard/big.bin", "size": 1200000}]})");
  std::unique_ptr<testing::FakeDevices> devices = testing::FakeDevices::start({profile});
  const std::string serial = devices->devices()[0].serial;

  // No label in the minimal copy, so the whole APK is pulled; its dump hangs.
  const auto aapt = dir / "aapt";
  testing::write_executable(aapt,
                            "#!/bin/sh\necho $$ >> \"$FAKE_AAPT_PIDS\"\ncase \"$3\" in *_meta.apk) exit 0;; esac\n"
                            "echo $$ >> \"$FAKE_AAPT_HANGING\"\nexec sleep 60\n");

  const struct {
    const char* name;
    int signal_number;  // 0: the end of the input
  } ways[] = {{"end of input", 0}, {"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}};
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    const auto run = dir / way.name;
    const auto temp = run / "tmp";
    const auto out = run / "out";
    std::filesystem::create_directories(temp);
    std::filesystem::create_directories(out);
    const auto pids = run / "aapt-pids";
    const auto hanging = run / "aapt-hanging";
    auto env = devices->adb_environment();
    env.insert(env.end(), {{"AAPT_PATH", aapt.string()},
                           {"TMPDIR", temp.string()},
                           {"FAKE_AAPT_PIDS", pids.string()},
                           {"FAKE_AAPT_HANGING", hanging.string()}});
    // The first refresh starts the load of the device's app lists.
    LiveRunner runner(run, {"--start"}, env);
    ASSERT_TRUE(wait_until(
        [&] { return std::filesystem::exists(hanging) && !entries_starting(temp, "quorvel_pkg_label_").empty(); },
        std::chrono::seconds(60)))
        << "the load never reached aapt: " << runner.errors();
    runner.send(R"({"id":1,"cmd":"pull_device_path","args":{"serial":")" + serial +
                R"(","remotePath":"/sdcard/big.bin","outputDir":")" + out.string() + R"("}})");
    ASSERT_TRUE(wait_until([&] { return !processes_mentioning(out.string()).empty(); }, std::chrono::seconds(30)))
        << "the pull's adb never ran: " << runner.errors();
    ASSERT_FALSE(entries_starting(out, ".quorvel-pull-").empty());

    const std::optional<int> status = end_runner(runner, way.signal_number);
    ASSERT_TRUE(status.has_value()) << "bridge-runner did not end";
    EXPECT_TRUE(ended_as_asked(*status, way.signal_number)) << runner.errors();
    if (way.signal_number == 0) {
      // The pull is a request: it is answered before the end.
      const RunnerOutput output = runner.output();
      const auto* answer = output.answer(1);
      ASSERT_NE(answer, nullptr);
      EXPECT_EQ(answer->dump(), R"({"id":1,"ok":"已导出 big.bin"})");
      EXPECT_EQ(std::filesystem::file_size(out / "big.bin"), 1200000u);
    } else {
      EXPECT_FALSE(std::filesystem::exists(out / "big.bin"));
    }

    std::vector<long> aapt_pids;
    std::istringstream lines(testing::read_file(pids));
    for (long pid = 0; lines >> pid;) aapt_pids.push_back(pid);
    ASSERT_FALSE(aapt_pids.empty());
    EXPECT_TRUE(wait_until(
        [&] {
          for (long pid : aapt_pids) {
            if (process_runs(pid)) return false;
          }
          return processes_mentioning(out.string()).empty() && processes_mentioning(temp.string()).empty();
        },
        std::chrono::seconds(3)))
        << "an aapt or adb of the run is left";
    EXPECT_EQ(entries_starting(temp, "quorvel_pkg_label_"), std::vector<std::string>{});
    EXPECT_EQ(entries_starting(out, ".quorvel-pull-"), std::vector<std::string>{});
  }
}

// Each ordinary end while a push writes over a device file (the device
// writes it in place and unlinks it when the copy is cut short) and an
// uninstall waits on the device: both run to their end after the program has
// gone, so the device holds the whole new file and the app is gone.
TEST(BridgeRunnerWithFakeDevice, EveryEndLetsAPushAndAnUninstallUnderWayFinish) {
  testing::TempDir dir;
  constexpr std::size_t kNewSize = 960 * 1024;
  const std::string slow_push = testing::write_profile(
      dir, "slowpush", R"({"extends": "pixel", "faults": {"push_bytes_per_second": 160000}})");
  const std::string slow_uninstall = testing::write_profile(
      dir, "slowuninstall", R"({"extends": "pixel", "faults": {"slow_commands": [{"match": "uninstall", "seconds": 2}]}})");
  std::unique_ptr<testing::FakeDevices> devices = testing::FakeDevices::start({slow_push, slow_uninstall});
  const std::string pushing = devices->devices()[0].serial;
  const std::string uninstalling = devices->devices()[1].serial;
  const auto on_device = devices->devices()[0].root / "storage/emulated/0/Download/song.bin";
  std::string new_content(kNewSize, '\0');
  for (std::size_t i = 0; i < kNewSize; ++i) new_content[i] = static_cast<char>('a' + i % 23);
  const auto uninstalled = [&](const std::string& package) {
    for (const auto& action : devices->record(1)) {
      if (action["action"] == "uninstall" && action["package"] == package) return true;
    }
    return false;
  };

  const struct {
    const char* name;
    int signal_number;  // 0: the end of the input
    const char* package;
  } ways[] = {{"end of input", 0, "com.example.notes"},
              {"SIGTERM", SIGTERM, "org.example.chat"},
              {"SIGINT", SIGINT, "com.example.nolabel"},
              {"SIGHUP", SIGHUP, "com.example.oldtool"}};
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    const auto run = dir / way.name;
    std::filesystem::create_directories(run);
    const auto local = run / "song.bin";
    testing::write_file(local, new_content);
    testing::write_file(on_device, "the song the device held before");
    LiveRunner runner(run, {}, devices->adb_environment());
    runner.send(R"({"id":1,"cmd":"push_device_paths","args":{"serial":")" + pushing + R"(","localPaths":[")" +
                local.string() + R"("],"remoteDir":"/sdcard/Download"}})");
    runner.send(R"({"id":2,"cmd":"uninstall_device_apps","args":{"serial":")" + uninstalling +
                R"(","packageNames":[")" + way.package + R"("]}})");
    // Under way: the device has begun writing over its file, and the
    // uninstall has reached the device.
    ASSERT_TRUE(wait_until(
        [&] {
          std::error_code error;
          const auto size = std::filesystem::file_size(on_device, error);
          return !error && size >= 64 * 1024 && size < kNewSize;
        },
        std::chrono::seconds(60)))
        << "the push never began: " << runner.errors();
    ASSERT_TRUE(wait_until([&] { return device_ran(*devices, 1, 0, {"uninstall", way.package}); },
                           std::chrono::seconds(60)))
        << "the uninstall never reached the device: " << runner.errors();

    const std::optional<int> status = end_runner(runner, way.signal_number);
    ASSERT_TRUE(status.has_value()) << "bridge-runner did not end";
    EXPECT_TRUE(ended_as_asked(*status, way.signal_number)) << runner.errors();
    if (way.signal_number == 0) {
      // Requests are answered before the end of the input ends the program.
      ASSERT_NE(runner.output().answer(1), nullptr);
      EXPECT_EQ(runner.output().answer(1)->dump(), R"({"id":1,"ok":"已传入 1 个项目"})");
    }
    EXPECT_TRUE(wait_until([&] { return uninstalled(way.package); }, std::chrono::seconds(60)))
        << "the uninstall was cut short";
    EXPECT_TRUE(wait_until([&] { return processes_mentioning(local.string()).empty(); }, std::chrono::seconds(60)))
        << "the push never ended";
    ASSERT_TRUE(std::filesystem::exists(on_device)) << "the push was cut short and the device lost its file";
    EXPECT_TRUE(testing::read_file(on_device) == new_content) << "the device holds "
                                                               << std::filesystem::file_size(on_device) << " bytes";
  }
}

// Each ordinary end while a fixed orientation's first setting (automatic
// rotation off) is slow on the device: the orientation follows, so the
// device never keeps rotation fixed in its old orientation.
TEST(BridgeRunnerWithFakeDevice, EveryEndLeavesRotationWhollySet) {
  testing::TempDir dir;
  const std::string slow = testing::write_profile(
      dir, "slowsettings",
      R"({"extends": "pixel", "faults": {"slow_commands": [{"match": "accelerometer_rotation 0", "seconds": 2}]}})");
  std::unique_ptr<testing::FakeDevices> devices = testing::FakeDevices::start({slow});
  const std::string serial = devices->devices()[0].serial;
  const auto settings_since = [&](size_t first) {
    std::vector<std::string> seen;
    const std::vector<nlohmann::json> record = devices->record(0);
    for (size_t i = first; i < record.size(); ++i) {
      if (record[i]["action"] == "setting") {
        seen.push_back(record[i]["name"].get<std::string>() + "=" + record[i]["value"].get<std::string>());
      }
    }
    return seen;
  };

  const struct {
    const char* name;
    int signal_number;  // 0: the end of the input
    const char* mode;
    const char* user_rotation;
  } ways[] = {{"end of input", 0, "landscape", "1"},
              {"SIGTERM", SIGTERM, "portrait", "0"},
              {"SIGINT", SIGINT, "landscape", "1"},
              {"SIGHUP", SIGHUP, "portrait", "0"}};
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    const auto run = dir / way.name;
    std::filesystem::create_directories(run);
    const size_t first = devices->record(0).size();
    LiveRunner runner(run, {}, devices->adb_environment());
    runner.send(R"({"id":1,"cmd":"set_device_rotation","args":{"serial":")" + serial + R"(","mode":")" + way.mode +
                R"("}})");
    ASSERT_TRUE(wait_until([&] { return device_ran(*devices, 0, first, {"accelerometer_rotation"}); },
                           std::chrono::seconds(60)))
        << "the rotation never reached the device: " << runner.errors();

    const std::optional<int> status = end_runner(runner, way.signal_number);
    ASSERT_TRUE(status.has_value()) << "bridge-runner did not end";
    EXPECT_TRUE(ended_as_asked(*status, way.signal_number)) << runner.errors();
    if (way.signal_number == 0) {
      ASSERT_NE(runner.output().answer(1), nullptr);
      EXPECT_EQ(runner.output().answer(1)->dump(), R"({"id":1,"ok":null})");
    }
    const std::vector<std::string> both = {"accelerometer_rotation=0", std::string("user_rotation=") + way.user_rotation};
    EXPECT_TRUE(wait_until([&] { return settings_since(first).size() >= 2; }, std::chrono::seconds(60)));
    EXPECT_EQ(settings_since(first), both);
  }
}

// A camera folder pulled again into the folder that holds its earlier copy,
// the program ended by each ordinary end while the copy moves into place (at
// its first step, and halfway through): every file the folder held is still
// there, with its old or its new content, and no staging folder is left.
TEST(BridgeRunnerWithFakeDevice, EveryEndWhileAPullMovesIntoPlaceKeepsEveryFile) {
  testing::TempDir dir;
  const std::string profile = testing::write_profile(
      dir, "camera",
      R"({"extends": "pixel", "generate": {"files": 4000, "files_folder": "/sdcard/DCIM/Camera", "files_per_folder": 500}})");
  std::unique_ptr<testing::FakeDevices> devices = testing::FakeDevices::start({profile});
  const std::string serial = devices->devices()[0].serial;
  const auto device_files = tree_files(devices->devices()[0].root / "storage/emulated/0/DCIM/Camera");
  ASSERT_GE(device_files.size(), 4000u);

  const struct {
    const char* name;
    int signal_number;  // 0: closing the window
  } ways[] = {{"window close", 0}, {"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}};
  const struct {
    const char* name;
    std::filesystem::path sign;
  } moments[] = {{"first step", device_files.front().first}, {"halfway", device_files[device_files.size() / 2].first}};
  for (const auto& way : ways) {
    for (const auto& moment : moments) {
      SCOPED_TRACE(std::string(way.name) + ", " + moment.name);
      const auto run = dir / (std::string(way.name) + " " + moment.name);
      const auto out = run / "out";
      std::filesystem::create_directories(run / "tmp");
      auto env = devices->adb_environment();
      env.insert(env.end(), {{"TMPDIR", (run / "tmp").string()}, {"XDG_STATE_HOME", (run / "state").string()}});
      std::unique_ptr<LiveRunner> moving =
          runner_moving_a_pull(run, env, serial, "/sdcard/DCIM/Camera", out, device_files, moment.sign);
      ASSERT_NE(moving, nullptr) << "the move was never seen under way";
      LiveRunner& runner = *moving;

      if (way.signal_number == 0) {
        runner.send("close");
      } else {
        runner.signal(way.signal_number);
      }
      const std::optional<int> status = runner.wait_end(std::chrono::seconds(120));
      ASSERT_TRUE(status.has_value()) << "bridge-runner did not end";
      if (way.signal_number == 0) {
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << runner.errors();
      } else {
        EXPECT_TRUE(ended_as_asked(*status, way.signal_number)) << runner.errors();
      }
      size_t missing = 0;
      size_t wrong = 0;
      for (const auto& [path, content] : device_files) {
        std::error_code error;
        if (!std::filesystem::exists(out / "Camera" / path, error)) {
          ++missing;
          continue;
        }
        const std::string now = testing::read_file(out / "Camera" / path);
        if (now != content && now != "old " + content) ++wrong;
      }
      EXPECT_EQ(missing, 0u) << "files the folder held are gone";
      EXPECT_EQ(wrong, 0u) << "files hold neither their old nor their new content";
      EXPECT_EQ(entries_starting(out, ".quorvel-pull-"), std::vector<std::string>{});
    }
  }
}

// A SIGKILL halfway through that move leaves some of the user's files only
// in the staging folder's side folder: the next pull into the folder puts
// each back at its place before it removes what the killed run left.
TEST(BridgeRunnerWithFakeDevice, AfterAKillDuringAPullsMoveTheNextPullPutsTheSetAsideFilesBack) {
  testing::TempDir dir;
  const std::string profile = testing::write_profile(
      dir, "camera",
      R"({"extends": "pixel", "generate": {"files": 4000, "files_folder": "/sdcard/DCIM/Camera", "files_per_folder": 500},
          "files": [{"path": "/sdcard/Download/note.txt", "text": "a note"}]})");
  std::unique_ptr<testing::FakeDevices> devices = testing::FakeDevices::start({profile});
  const std::string serial = devices->devices()[0].serial;
  const auto device_files = tree_files(devices->devices()[0].root / "storage/emulated/0/DCIM/Camera");
  ASSERT_GE(device_files.size(), 4000u);
  const auto out = dir / "out";
  std::filesystem::create_directories(dir / "tmp");
  auto env = devices->adb_environment();
  env.insert(env.end(), {{"TMPDIR", (dir / "tmp").string()}, {"XDG_STATE_HOME", (dir / "state").string()}});
  // Killed until the kill lands inside the move (a busy machine may let the
  // move finish before the kill arrives; a fresh attempt starts from the old
  // copy again).
  std::vector<std::string> left;
  size_t away = 0;
  for (int attempt = 0; attempt < 5 && left.empty(); ++attempt) {
    const auto run = dir / ("killed " + std::to_string(attempt));
    std::unique_ptr<LiveRunner> killed = runner_moving_a_pull(run, env, serial, "/sdcard/DCIM/Camera", out,
                                                              device_files, device_files[device_files.size() / 2].first);
    ASSERT_NE(killed, nullptr) << "the move was never seen under way";
    killed->signal(SIGKILL);
    ASSERT_TRUE(killed->wait_end(std::chrono::seconds(60)).has_value());
    for (const std::string& staging : entries_starting(out, ".quorvel-pull-")) {
      if (regular_files_below(out / staging / "replaced") > 0) left.push_back(staging);
    }
    away = 0;
    for (const auto& [path, content] : device_files) away += std::filesystem::exists(out / "Camera" / path) ? 0 : 1;
  }
  ASSERT_EQ(left.size(), 1u) << "no kill landed inside the move";

  std::filesystem::create_directories(dir / "next");
  LiveRunner next(dir / "next", {}, env);
  next.send(R"({"id":1,"cmd":"pull_device_path","args":{"serial":")" + serial +
            R"(","remotePath":"/sdcard/Download/note.txt","outputDir":")" + out.string() + R"("}})");
  ASSERT_TRUE(next.wait_answer(1, std::chrono::seconds(60))) << next.errors();
  EXPECT_EQ(next.output().answer(1)->dump(), R"({"id":1,"ok":"已导出 note.txt"})");
  size_t restored = 0;
  for (const auto& [path, content] : device_files) {
    ASSERT_TRUE(std::filesystem::exists(out / "Camera" / path)) << path << " is gone";
    const std::string now = testing::read_file(out / "Camera" / path);
    EXPECT_TRUE(now == content || now == "old " + content) << path;
    restored += now == "old " + content ? 1 : 0;
  }
  // Every file the killed move had set aside holds its old content again.
  EXPECT_EQ(restored, device_files.size()) << away << " were away after the kill";
  EXPECT_EQ(entries_starting(out, ".quorvel-pull-"), std::vector<std::string>{});
}

}  // namespace
}  // namespace quorvel
