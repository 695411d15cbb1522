// Drives the bridge-runner program the way the page drives the window host,
// and reads its output lines as the page would receive them.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/process.h"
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

TEST(BridgeRunnerWithFakeDevice, DashboardCommandsAndEvents) {
  std::unique_ptr<testing::FakeDevices> devices;
  try {
    devices = testing::FakeDevices::start({"pixel"});
  } catch (const std::exception& e) {
    GTEST_SKIP() << "fake devices unavailable: " << e.what();
  }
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
  std::unique_ptr<testing::FakeDevices> devices;
  try {
    devices = testing::FakeDevices::start({"pixel"});
  } catch (const std::exception& e) {
    GTEST_SKIP() << "fake devices unavailable: " << e.what();
  }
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
