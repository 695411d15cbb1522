// Drives the bridge-runner program the way the page drives the window host,
// and reads its output lines as the page would receive them.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/process.h"
#include "platform/text.h"
#include "support/env_scope.h"
#include "support/fake_devices.h"
#include "support/temp_dir.h"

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

}  // namespace
}  // namespace quorvel
