// The file commands as the page calls them: through the dispatcher, on the
// task pool, answered in the JSON forms the page reads.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/dispatch_test_support.h"
#include "app/dispatcher.h"
#include "file_devices.h"
#include "file_manager/remote_path.h"
#include "support/recording_app_handle.h"

namespace quorvel {
namespace {

using nlohmann::json;
using testing::AnswerCollector;
using testing::FakeDevices;

// Members are built in declaration order, so env_vars_ points adb at the fake devices before pool_
// and env_ exist, and it is destroyed only after them.
class FileCommandsTest : public ::testing::Test {
 protected:
  // The fake devices and their temp dir are shared by every test in the suite. devices_ is
  // released from its owner, so the fixture deletes it, before dir_, which holds the profile it
  // was started from.
  static void SetUpTestSuite() {
    dir_ = new testing::TempDir();
    devices_ = FakeDevices::start({testing::tree_profile(*dir_, "tree")}).release();
  }
  static void TearDownTestSuite() {
    delete devices_;
    delete dir_;
  }
  // Dispatches the command and blocks up to 60 seconds for its answer. A refused dispatch or a
  // timeout fails the test, and the caller then gets a default CollectedAnswer instead of reading
  // an empty optional.
  testing::CollectedAnswer call(const std::string& name, json args) {
    AnswerCollector out;
    EXPECT_TRUE(dispatch_command(CommandRequest{name, std::move(args), app_, out.responder()}, env_)) << name;
    std::optional<testing::CollectedAnswer> answer = out.wait(std::chrono::seconds(60));
    EXPECT_TRUE(answer.has_value()) << name;
    return answer.value_or(testing::CollectedAnswer{});
  }
  // Every test talks to the first fake device only.
  std::string serial() const { return devices_->devices()[0].serial; }

  static testing::TempDir* dir_;
  static FakeDevices* devices_;
  testing::FakeDeviceEnv env_vars_{*devices_};
  std::shared_ptr<testing::RecordingAppHandle> app_ = std::make_shared<testing::RecordingAppHandle>();
  TaskPool pool_;
  DispatchEnv env_{make_state_registry(), &pool_};
};

// Null until SetUpTestSuite runs.
testing::TempDir* FileCommandsTest::dir_ = nullptr;
FakeDevices* FileCommandsTest::devices_ = nullptr;

// The path is asked for through /sdcard, but the answer carries the resolved /storage/emulated/0
// form. Parsing as ordered_json keeps the keys in the order the answer text has them.
TEST_F(FileCommandsTest, ListingAndPropertiesAnswerTheirRecordsInKeyOrder) {
  const testing::CollectedAnswer listing = call("list_device_files", {{"serial", serial()}, {"path", "/sdcard/Tree/Sub"}});
  ASSERT_TRUE(listing.ok) << listing.value_json;
  const nlohmann::ordered_json value = nlohmann::ordered_json::parse(listing.value_json);
  EXPECT_EQ(value["path"], "/storage/emulated/0/Tree/Sub");
  ASSERT_EQ(value["entries"].size(), 2u);
  std::vector<std::string> keys;
  for (const auto& [key, _] : value["entries"][1].items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"name", "fullPath", "entryType", "isDirectory", "size", "modified",
                                            "permissions", "extension"}));
  // In Sub, the folder "深 层" is entry 0 and inner.bin, created with size 3000, is entry 1.
  EXPECT_EQ(value["entries"][0]["name"], "深 层");
  EXPECT_EQ(value["entries"][1]["size"], 3000);
  EXPECT_EQ(value["entries"][1]["extension"], "bin");

  // The trailing space in "report " must survive. modified is 1714000005 because "report " is the
  // sixth hostile name, stamped 1714000000 + 5, and the exact text also fixes the key order.
  const testing::CollectedAnswer properties =
      call("get_device_path_properties", {{"serial", serial()}, {"path", "/sdcard/Tree/report "}});
  ASSERT_TRUE(properties.ok) << properties.value_json;
  EXPECT_EQ(properties.value_json,
            "{\"name\":\"report \",\"fullPath\":\"/storage/emulated/0/Tree/report \",\"isDirectory\":false,"
            "\"size\":18,\"modified\":1714000005,\"permissions\":\"-rw-rw----\"}");
}

// "-rf" is pulled into a fresh folder, and success is answered as a JSON string.
TEST_F(FileCommandsTest, TransfersAnswerTextsAndArgumentErrorsNameTheKey) {
  const testing::TempDir local;
  const testing::CollectedAnswer pulled =
      call("pull_device_path", {{"serial", serial()}, {"remotePath", "/sdcard/Tree/-rf"}, {"outputDir", local.path().string()}});
  EXPECT_TRUE(pulled.ok);
  EXPECT_EQ(json::parse(pulled.value_json), "已导出 -rf");

  // Bad arguments name the key that is wrong or missing. A protected root and an empty selection
  // are refused with their own messages.
  struct Case {
    const char* command;
    json args;
    std::string error;
  } cases[] = {
      {"push_device_paths", {{"serial", serial()}, {"localPaths", "/tmp"}, {"remoteDir", "/sdcard"}},
       "invalid args `localPaths` for command `push_device_paths`: invalid type: string \"/tmp\", expected a sequence"},
      {"pull_device_path", {{"serial", serial()}, {"remotePath", "/sdcard"}},
       "invalid args `outputDir` for command `pull_device_path`: command pull_device_path missing required key outputDir"},
      {"delete_device_path", {{"serial", serial()}, {"remotePath", "/storage/emulated/0/"}}, "当前路径受保护，禁止直接删除"},
      {"push_device_paths", {{"serial", serial()}, {"localPaths", json::array()}, {"remoteDir", "/"}},
       "未选择可传入的本地文件或文件夹"},
  };
  for (const Case& c : cases) {
    const testing::CollectedAnswer answer = call(c.command, c.args);
    EXPECT_FALSE(answer.ok) << c.command;
    EXPECT_EQ(json::parse(answer.value_json), c.error) << c.command;
  }
}

// Written straight into the device root on the host. One name holds a byte that is not UTF-8, the
// other already spells the replacement character the first is shown as.
TEST_F(FileCommandsTest, AnEntryWhoseNameIsNotUtf8TravelsAsAPathThatNoCommandTakes) {
  const std::filesystem::path folder = devices_->devices()[0].root / "storage/emulated/0/Odd";
  testing::write_file(folder / "r\xff.txt", std::string(100, 'x'));
  testing::write_file(folder / "r\xEF\xBF\xBD.txt", "fffd.");
  const testing::CollectedAnswer listing = call("list_device_files", {{"serial", serial()}, {"path", "/sdcard/Odd"}});
  ASSERT_TRUE(listing.ok) << listing.value_json;
  const json value = json::parse(listing.value_json);
  ASSERT_EQ(value["entries"].size(), 2u);
  // Both show as "r\uFFFD.txt"; the page tells them apart by fullPath.
  EXPECT_EQ(value["entries"][0]["name"], value["entries"][1]["name"]);
  // The names are equal, so the undecodable entry is picked by the 100 bytes written for it.
  const json& undecodable = value["entries"][0]["size"] == 100 ? value["entries"][0] : value["entries"][1];
  // The explicit length 32 keeps the embedded NUL byte and the "FF" after it, where the literal
  // alone would end.
  EXPECT_EQ(undecodable["fullPath"], std::string("/storage/emulated/0/Odd/r\0FF.txt", 32));

  // Every command is refused with kNameNotUtf8, even pull with an output folder that does not
  // exist.
  for (const auto& [command, args] : std::vector<std::pair<std::string, json>>{
           {"get_device_path_properties", {{"serial", serial()}, {"path", undecodable["fullPath"]}}},
           {"delete_device_path", {{"serial", serial()}, {"remotePath", undecodable["fullPath"]}}},
           {"pull_device_path", {{"serial", serial()}, {"remotePath", undecodable["fullPath"]}, {"outputDir", "/nonexistent"}}},
           {"list_device_files", {{"serial", serial()}, {"path", undecodable["fullPath"]}}},
       }) {
    const testing::CollectedAnswer answer = call(command, args);
    EXPECT_FALSE(answer.ok) << command;
    EXPECT_EQ(json::parse(answer.value_json), kNameNotUtf8) << command;
  }
  // Neither file was changed or removed by these refused commands.
  EXPECT_EQ(testing::read_file(folder / "r\xff.txt"), std::string(100, 'x'));
  EXPECT_EQ(testing::read_file(folder / "r\xEF\xBF\xBD.txt"), "fffd.");
}

}  // namespace
}  // namespace quorvel
