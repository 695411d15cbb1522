/*
 * Tests the command dispatcher: which names it takes, how arguments and failures become the page's
 * answer, and how the three kinds of command run. Synchronous bodies answer before dispatch
 * returns. Asynchronous ones answer from the fixture's pool. Blocking ones also run on the pool,
 * in lanes per device serial or per lane the row names, each keeping its calls in order. Each test
 * sends a CommandRequest carrying a collector's responder and reads back the JSON text; the
 * fixture isolates adb to an empty folder, and tables of the tests' own show the pool paths
 * without devices.
 */
#include "app/dispatcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include <nlohmann/json.hpp>

#include "common/json_reading.h"
#include "platform/user_requests.h"
#include "dispatch_test_support.h"
#include "support/env_scope.h"
#include "support/recording_app_handle.h"
#include "support/temp_dir.h"

namespace quorvel {
namespace {

using nlohmann::json;
using testing::AnswerCollector;

class DispatcherTest : public ::testing::Test {
 protected:
  // The isolation takes the empty folder's path, so empty_ must be declared first: members are
  // built in declaration order.
  DispatcherTest() : isolated_(empty_.path().string()) {}

  // Dispatches and answers whether the name was taken, the answer in `out`.
  bool call(const std::string& name, json args, AnswerCollector& out, std::span<const CommandSpec> table = {}) {
    CommandRequest request{name, std::move(args), app_, out.responder()};
    // With no table given, the app's own commands are dispatched; otherwise the given table is.
    if (table.empty()) return dispatch_command(std::move(request), env_);
    return dispatch_with_table(table, std::move(request), env_);
  }

  testing::TempDir empty_;
  testing::IsolatedAdbEnvironment isolated_;  // no adb anywhere
  std::shared_ptr<testing::RecordingAppHandle> app_ = std::make_shared<testing::RecordingAppHandle>();
  TaskPool pool_;
  // Declared after pool_, so the pointer refers to a pool already built; the states are fresh for
  // each test.
  DispatchEnv env_{make_state_registry(), &pool_};
};

TEST_F(DispatcherTest, UnknownNamesAreNotTakenAndNotAnswered) {
  // Names match only exactly: a different case, surrounding spaces, a prefix, a longer name or a
  // plugin command is not taken, and nothing is answered.
  for (const char* name : {"GET_CACHED_DASHBOARD", "get_cached_dashboard ", " get_cached_dashboard", "get_cached",
                           "", "plugin:app|version", "get_cached_dashboardx"}) {
    AnswerCollector out;
    EXPECT_FALSE(call(name, json::object(), out)) << name;
    EXPECT_FALSE(out.now().has_value()) << name;
  }
  // The not-found text keeps the name as given, trailing spaces included.
  EXPECT_EQ(command_not_found_text("Get_Cached_Dashboard "), "Command Get_Cached_Dashboard  not found");
}

TEST_F(DispatcherTest, CachedDashboardAnswersTheInitialSnapshotInKeyOrderAndRawUtf8) {
  // This command ignores its arguments, even a JSON string given instead of an object.
  for (json args : {json::object(), json{{"unrelated", 1}, {"state", "ignored"}}, json("not an object")}) {
    AnswerCollector out;
    ASSERT_TRUE(call("get_cached_dashboard", args, out));
    auto answer = out.now();
    ASSERT_TRUE(answer.has_value()) << "a synchronous command answers before dispatch returns";
    EXPECT_TRUE(answer->ok);
    EXPECT_EQ(answer->value_json, to_json_text(get_device_dashboard(env_.states.dashboard)));
    EXPECT_EQ(answer->value_json.rfind("{\"workspaceName\":", 0), 0u) << answer->value_json;
    EXPECT_NE(answer->value_json.find("设备状态初始化中..."), std::string::npos) << "written as UTF-8, not escaped";
    EXPECT_NE(answer->value_json.find("ADB 初始化中"), std::string::npos);
    EXPECT_EQ(answer->value_json.find("\\u"), std::string::npos);
    auto parsed = nlohmann::ordered_json::parse(answer->value_json);
    EXPECT_TRUE(parsed["connectedDevices"].empty());
  }
  AnswerCollector same;
  ASSERT_TRUE(call("get_device_dashboard", json::object(), same));
  // get_device_dashboard answers with the same snapshot text as the cached command.
  EXPECT_EQ(same.now()->value_json, to_json_text(get_device_dashboard(env_.states.dashboard)));
}

TEST_F(DispatcherTest, ArgumentErrorsAndBodyErrorsReachThePageUnchanged) {
  AnswerCollector missing;
  ASSERT_TRUE(call("select_active_device", json::object(), missing));
  EXPECT_FALSE(missing.now()->ok);
  // An argument error is answered as a JSON string holding the reader's text.
  EXPECT_EQ(missing.now()->value_json,
            json_text(json("invalid args `serial` for command `select_active_device`: command select_active_device "
                           "missing required key serial")));

  AnswerCollector null_serial;
  ASSERT_TRUE(call("select_active_device", json{{"serial", nullptr}}, null_serial));
  EXPECT_EQ(null_serial.now()->value_json,
            json_text(json("invalid args `serial` for command `select_active_device`: invalid type: null, expected a "
                           "string")));

  AnswerCollector blank;
  ASSERT_TRUE(call("select_active_device", json{{"serial", "   "}}, blank));
  EXPECT_FALSE(blank.now()->ok);
  // A serial of only spaces passes the argument read but is refused by the body, and none of these
  // failures emits an event.
  EXPECT_EQ(blank.now()->value_json, "\"设备序列号不能为空\"");
  EXPECT_TRUE(app_->events().empty());
}

// The device-control rows read their words by kind; the bodies check the
// serial before the word, and the word before adb is looked for.
TEST_F(DispatcherTest, DeviceControlCommandsReadTheirArguments) {
  struct Case {
    const char* command;
    json args;
    std::string error;
  } cases[] = {
      {"reboot_device", json{{"serial", "--"}, {"mode", nullptr}}, "请先选择可用设备"},
      {"reboot_device", json{{"serial", "S"}, {"mode", "sideways"}}, "不支持的重启模式"},
      {"reboot_device", json{{"serial", "S"}, {"mode", 9008}},
       "invalid args `mode` for command `reboot_device`: invalid type: integer `9008`, expected a string"},
      {"reboot_device", json{{"serial", "S"}}, "未找到 adb，请确认 Android platform-tools 已安装。"},
      {"send_device_key", json{{"serial", "S"}, {"key", "app-switch"}}, "不支持的按键操作"},
      {"set_device_volume", json{{"serial", "S"}},
       "invalid args `action` for command `set_device_volume`: command set_device_volume missing required key action"},
      {"set_device_rotation", json{{"serial", " "}, {"mode", "auto"}}, "请先选择可用设备"},
  };
  // Each case fails at a different step: an unusable serial, an unknown word, a word of the wrong
  // kind, no adb to be found, or an absent argument.
  for (const Case& c : cases) {
    AnswerCollector out;
    ASSERT_TRUE(call(c.command, c.args, out)) << c.command;
    // wait() is used because these commands may answer from the pool after dispatch has returned.
    ASSERT_TRUE(out.wait().has_value());
    EXPECT_FALSE(out.now()->ok);
    EXPECT_EQ(out.now()->value_json, json_text(json(c.error))) << c.command << " " << c.args.dump();
  }
}

// The mirroring rows: the status reads, stop answers and emits, and start
// reads its options before the body runs.
TEST_F(DispatcherTest, MirroringCommandsReadTheirArguments) {
  testing::EnvScope env;
  // SCRCPY_PATH is removed through the scope, so the environment names no mirroring program.
  env.unset("SCRCPY_PATH");
  const std::string stopped = R"({"running":false,"serial":null})";
  for (const char* command : {"get_scrcpy_status", "stop_scrcpy"}) {
    AnswerCollector out;
    ASSERT_TRUE(call(command, json::object(), out)) << command;
    ASSERT_TRUE(out.wait().has_value());
    EXPECT_TRUE(out.wait()->ok);
    EXPECT_EQ(out.wait()->value_json, stopped) << command;
  }
  ASSERT_EQ(app_->events_named("scrcpy-status-updated").size(), 1u) << "stop emits, the status read does not";
  EXPECT_EQ(app_->events_named("scrcpy-status-updated")[0].payload, stopped);

  struct Case {
    json args;
    std::string error;
  } cases[] = {
      {json{{"options", nullptr}}, "invalid args `serial` for command `start_scrcpy`: command start_scrcpy missing "
                                   "required key serial"},
      {json{{"serial", "S"}, {"options", 5}},
       "invalid args `options` for command `start_scrcpy`: invalid type: integer `5`, expected struct "
       "ScrcpyLaunchOptions"},
      {json{{"serial", "S"}, {"options", json::array()}},
       "invalid args `options` for command `start_scrcpy`: invalid length 0, expected struct ScrcpyLaunchOptions "
       "with 14 elements"},
      {json{{"serial", "--"}, {"options", json::object()}}, "请先选择可用设备"},
  };
  // Serial is read before options, so an absent serial is reported even when options is null. An
  // options value must be an object or a fourteen-element array, and only then does the body check
  // the serial.
  for (const Case& c : cases) {
    AnswerCollector out;
    ASSERT_TRUE(call("start_scrcpy", c.args, out)) << c.args.dump();
    ASSERT_TRUE(out.wait().has_value());
    EXPECT_FALSE(out.wait()->ok);
    EXPECT_EQ(out.wait()->value_json, json_text(json(c.error))) << c.args.dump();
  }
  EXPECT_EQ(app_->events_named("scrcpy-status-updated").size(), 1u) << "a failed start emits nothing";
}

// The app-manager rows: the query answers in their records' key order, the
// list commands' arguments by kind, and list_device_apps answered from the pool.
TEST_F(DispatcherTest, AppManagerCommandsReadTheirArguments) {
  AnswerCollector progress;
  // The answer holds the serial trimmed, the unknown cacheState key is ignored, and the keys come
  // in the record's order.
  ASSERT_TRUE(call("get_app_list_progress", json{{"serial", " SER1 "}, {"cacheState", "ignored"}}, progress));
  EXPECT_EQ(progress.wait()->value_json,
            R"({"serial":"SER1","loading":false,"userTotal":0,"userDone":0,"systemTotal":0,"systemDone":0})");
  AnswerCollector status;
  ASSERT_TRUE(call("get_app_list_cache_status", json{{"serial", "SER1"}}, status));
  EXPECT_EQ(status.wait()->value_json, R"({"hasUserCache":false,"hasSystemCache":false,"userCount":0,"systemCount":0})");

  struct Case {
    const char* command;
    json args;
    std::string error_start;
  } cases[] = {
      {"uninstall_device_apps", json{{"serial", "S"}, {"packageNames", "com.a"}},
       "invalid args `packageNames` for command `uninstall_device_apps`: "},
      {"uninstall_device_apps", json{{"serial", "S"}, {"packageNames", json::array()}}, "请至少选择一个应用"},
      {"set_device_apps_enabled", json{{"serial", "S"}, {"packageNames", {"com.a"}}},
       "invalid args `enabled` for command `set_device_apps_enabled`: command set_device_apps_enabled missing required "
       "key enabled"},
      {"launch_device_app", json{{"serial", "--"}, {"packageName", "com.a"}}, "请先选择可用设备"},
      {"install_device_apk", json{{"serial", "S"}, {"apkPath", " "}}, "APK 路径不能为空"},
      {"extract_device_apks", json{{"serial", "S"}, {"packageNames", {" "}}, {"outputDir", nullptr}}, "请至少选择一个应用"},
      {"clear_device_app_data", json{{"serial", "S"}}, "invalid args `packageNames` for command `clear_device_app_data`"},
      {"force_stop_device_apps", json{{"serial", "S"}, {"packageNames", {"com.a"}}},
       "{\"total\":1,\"successCount\":0,\"failedCount\":1,\"details\":[{\"packageName\":\"com.a\",\"success\":false,"},
  };
  for (const Case& c : cases) {
    AnswerCollector out;
    ASSERT_TRUE(call(c.command, c.args, out)) << c.command;
    ASSERT_TRUE(out.wait().has_value()) << c.command;
    // An entry starting with "{" is the start of a success record and is compared as it is. Others
    // are error texts, wrapped as JSON strings and stripped of their closing quote, so only their
    // start has to match.
    const std::string expected = c.error_start.front() == '{' ? c.error_start : json_text(json(c.error_start));
    const std::string prefix = c.error_start.front() == '{' ? expected : expected.substr(0, expected.size() - 1);
    EXPECT_EQ(out.wait()->value_json.rfind(prefix, 0), 0u) << c.command << ": " << out.wait()->value_json;
  }

  AnswerCollector nothing;
  // With neither user nor system apps asked for, the answer is an empty list.
  ASSERT_TRUE(call("list_device_apps", json{{"serial", "S"}, {"includeUser", false}, {"includeSystem", false}}, nothing));
  auto answer = nothing.wait();
  ASSERT_TRUE(answer.has_value());
  EXPECT_TRUE(answer->ok);
  EXPECT_EQ(answer->value_json, "[]");
  AnswerCollector placeholder;
  // The placeholder text for "no device detected" is refused like any unusable serial.
  ASSERT_TRUE(call("list_device_apps", json{{"serial", "未检测到设备"}}, placeholder));
  EXPECT_EQ(placeholder.wait()->value_json, json_text(json("请先选择可用设备")));
}

// A table of our own shows the asynchronous path without devices.
const CommandSpec kTestTable[] = {
    {"echo_later", CommandKind::kAsync,
     [](ArgReader& args, const CommandHost&) -> CommandOutcome {
       // Reads one text and answers it back, so both the async path's argument errors and its
       // results show.
       auto path = args.text("path");
       if (args.failed()) return make_error(args.error());
       return answer_text(path);
     },
     "读取目录任务失败: "},
    {"fail_later", CommandKind::kAsync,
     [](ArgReader&, const CommandHost&) -> CommandOutcome { throw std::runtime_error("worker lost"); },
     "删除任务失败: "},
    {"fail_now", CommandKind::kSync,
     [](ArgReader&, const CommandHost&) -> CommandOutcome { throw std::runtime_error("body broke"); }},
};

TEST_F(DispatcherTest, AsynchronousCommandsAnswerFromThePool) {
  AnswerCollector ok;
  ASSERT_TRUE(call("echo_later", json{{"path", "/sdcard/下载"}}, ok, kTestTable));
  auto answer = ok.wait();
  ASSERT_TRUE(answer.has_value());
  EXPECT_TRUE(answer->ok);
  EXPECT_EQ(answer->value_json, "\"/sdcard/下载\"");

  AnswerCollector bad_args;
  ASSERT_TRUE(call("echo_later", json{{"path", 3}}, bad_args, kTestTable));
  EXPECT_EQ(bad_args.wait()->value_json,
            json_text(json("invalid args `path` for command `echo_later`: invalid type: integer `3`, expected a "
                           "string")));

  AnswerCollector thrown;
  ASSERT_TRUE(call("fail_later", json::object(), thrown, kTestTable));
  // A throw in a pool body is answered as the row's failure prefix followed by the exception's
  // message.
  EXPECT_EQ(thrown.wait()->value_json, "\"删除任务失败: worker lost\"");

  AnswerCollector sync_thrown;
  ASSERT_TRUE(call("fail_now", json::object(), sync_thrown, kTestTable));
  EXPECT_FALSE(sync_thrown.now()->ok);
  // A synchronous body's throw is answered with the message alone, since that row has no prefix.
  EXPECT_EQ(sync_thrown.now()->value_json, "\"body broke\"");
  pool_.wait_idle();
  // Each collector had an answer, and the four add up to four, so none was answered twice.
  EXPECT_EQ(ok.count() + bad_args.count() + thrown.count() + sync_thrown.count(), 4);
}

TEST_F(DispatcherTest, AsynchronousCommandsRunSideBySide) {
  // Each body stays until all three are inside (or a long wait gives up):
  // bodies run one after another never meet there.
  static std::mutex mutex;
  static std::condition_variable changed;
  static int inside = 0;
  static int most = 0;
  static const CommandSpec slow[] = {
      {"slow", CommandKind::kAsync, [](ArgReader&, const CommandHost&) -> CommandOutcome {
         std::unique_lock lock(mutex);
         // `most` records the largest number ever inside at once; once it reaches 3, every waiting
         // body is let go.
         most = std::max(most, ++inside);
         changed.notify_all();
         // The twenty-second limit keeps a pool with fewer than three workers from hanging the
         // test; `most` then stays below 3 and the check fails.
         changed.wait_for(lock, std::chrono::seconds(20), [] { return most >= 3; });
         --inside;
         return answer_null();
       }}};
  AnswerCollector a, b, c;
  ASSERT_TRUE(call("slow", json::object(), a, slow));
  ASSERT_TRUE(call("slow", json::object(), b, slow));
  ASSERT_TRUE(call("slow", json::object(), c, slow));
  pool_.wait_idle();
  EXPECT_EQ(most, 3);
  EXPECT_EQ(a.now()->value_json, "null");
}

// A blocking body that waits until the test lets it go, and notes the order
// in which bodies began and on which thread.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  bool open = false;
  // Labels of the bodies that entered, in order of entry.
  std::vector<std::string> started;
  // Threads that ran a body, to show that none was the test's own.
  std::set<std::thread::id> threads;

  void enter(const std::string& what) {
    std::unique_lock lock(mutex);
    started.push_back(what);
    threads.insert(std::this_thread::get_id());
    changed.notify_all();
    // Blocks until release(); the notify just before lets wait_started see this entry.
    changed.wait(lock, [this] { return open; });
  }
  bool wait_started(std::size_t count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(10), [&] { return started.size() >= count; });
  }
  void release() {
    std::lock_guard lock(mutex);
    open = true;
    changed.notify_all();
  }
  std::vector<std::string> order() {
    std::lock_guard lock(mutex);
    return started;
  }
};
// One gate for the whole file; once released it stays open.
Gate gate;

CommandOutcome gated(ArgReader& args, const CommandHost&) {
  auto serial = args.text("serial");
  auto word = args.text("word");
  if (args.failed()) return make_error(args.error());
  gate.enter(serial + ":" + word);
  return answer_text(word);
}

// Rows without a lane name run in their serial's lane; the two mirroring rows share the named lane
// "mirroring".
const CommandSpec kLaneTable[] = {
    {"press", CommandKind::kBlocking, gated},
    {"start_mirror", CommandKind::kBlocking, gated, {}, "mirroring"},
    {"stop_mirror", CommandKind::kBlocking,
     [](ArgReader&, const CommandHost&) -> CommandOutcome {
       gate.enter("stop");
       return answer_null();
     },
     {}, "mirroring"},
    {"read", CommandKind::kSync, [](ArgReader&, const CommandHost&) -> CommandOutcome { return answer_text("now"); }},
};

TEST(BlockingLanes, ByDeviceUnlessTheCommandNamesOne) {
  const CommandSpec& press = kLaneTable[0];
  // The serial is trimmed for the lane, so " S1 " and "S1" share one.
  EXPECT_EQ(blocking_lane(press, json{{"serial", " S1 "}}), blocking_lane(press, json{{"serial", "S1"}}));
  EXPECT_NE(blocking_lane(press, json{{"serial", "S1"}}), blocking_lane(press, json{{"serial", "S2"}}));
  // No readable serial: the command's own lane; its arguments fail in the job.
  EXPECT_EQ(blocking_lane(press, json{{"serial", 5}}), blocking_lane(press, json::object()));
  EXPECT_EQ(blocking_lane(press, json("x")), blocking_lane(press, json::object()));
  // A serial equal to the command's name still gets a lane apart from the command's own, so the
  // two kinds of key can't collide.
  EXPECT_NE(blocking_lane(press, json{{"serial", "press"}}), blocking_lane(press, json::object()));
  // A named lane ignores the serial: start with S1 and stop with none land in the same lane.
  EXPECT_EQ(blocking_lane(kLaneTable[1], json{{"serial", "S1"}}), blocking_lane(kLaneTable[2], json::object()));
}

// While a blocking body waits on its device the dispatch has returned and the
// window's thread answers other calls; calls for that device keep their order
// behind it, calls for another device and of another lane run meanwhile.
TEST_F(DispatcherTest, BlockingCommandsWaitOffTheCallingThreadInOrderPerLane) {
  AnswerCollector first, second, other, start, stop, read, bad;
  ASSERT_TRUE(call("press", json{{"serial", "S1"}, {"word", "home"}}, first, kLaneTable));
  // The trailing space trims away, so this call queues behind "home" in lane S1.
  ASSERT_TRUE(call("press", json{{"serial", "S1 "}, {"word", "back"}}, second, kLaneTable));
  ASSERT_TRUE(call("press", json{{"serial", "S2"}, {"word", "home"}}, other, kLaneTable));
  ASSERT_TRUE(call("start_mirror", json{{"serial", "S1"}, {"word", "go"}}, start, kLaneTable));
  ASSERT_TRUE(call("stop_mirror", json::object(), stop, kLaneTable));
  // No word, so this call fails its argument read inside the job and never reaches the gate.
  ASSERT_TRUE(call("press", json{{"serial", "S3"}}, bad, kLaneTable));
  EXPECT_FALSE(first.now().has_value()) << "the dispatch does not wait for the body";

  ASSERT_TRUE(call("read", json::object(), read, kLaneTable));
  ASSERT_TRUE(read.now().has_value()) << "a cheap call is answered while the others wait";
  EXPECT_EQ(read.now()->value_json, "\"now\"");
  // Argument errors are answered as before, from the job.
  EXPECT_EQ(bad.wait()->value_json,
            json_text(json("invalid args `word` for command `press`: command press missing required key word")));

  // Three bodies can begin, one per lane: S1:home, S2:home and S1:go. S1:back waits behind
  // S1:home, and stop behind S1:go.
  ASSERT_TRUE(gate.wait_started(3));
  // The pool hands its jobs to workers in the order they came: once a call
  // made after all the others has begun in a lane of its own, a body that
  // should not start would have been handed out before it.
  AnswerCollector probe;
  ASSERT_TRUE(call("press", json{{"serial", "S4"}, {"word", "probe"}}, probe, kLaneTable));
  ASSERT_TRUE(gate.wait_started(4));
  std::vector<std::string> waiting = gate.order();
  std::sort(waiting.begin(), waiting.end());
  // Four lanes are busy, and the later calls in busy lanes have not begun.
  EXPECT_EQ(waiting, (std::vector<std::string>{"S1:go", "S1:home", "S2:home", "S4:probe"}));
  EXPECT_FALSE(second.now().has_value());
  EXPECT_FALSE(stop.now().has_value());

  gate.release();
  for (AnswerCollector* out : {&first, &second, &other, &start, &stop, &probe}) ASSERT_TRUE(out->wait().has_value());
  EXPECT_EQ(second.now()->value_json, "\"back\"");
  EXPECT_EQ(stop.now()->value_json, "null");
  const std::vector<std::string> order = gate.order();
  const auto at = [&](const std::string& what) { return std::find(order.begin(), order.end(), what) - order.begin(); };
  // Within a lane, bodies enter in the order of their calls.
  EXPECT_LT(at("S1:home"), at("S1:back"));
  EXPECT_LT(at("S1:go"), at("stop"));
  // No body ran on the test's thread, so dispatch never ran a blocking body in place.
  EXPECT_EQ(gate.threads.count(std::this_thread::get_id()), 0u);
  // Waiting for the pool leaves no job running when the test's collectors go out of scope.
  pool_.wait_idle();
}

TEST(CommandResponderTest, AnswersOnceAndNeverLeavesThePageWaiting) {
  AnswerCollector out;
  {
    auto responder = out.unheld_responder();
    // The first answer wins: the reject after it is dropped, and spent() reports the responder
    // used.
    responder->resolve("1");
    responder->reject_text("late");
    EXPECT_TRUE(responder->spent());
  }
  EXPECT_EQ(out.count(), 1);
  EXPECT_EQ(out.now()->value_json, "1");

  AnswerCollector dropped;
  { auto responder = dropped.unheld_responder(); }
  // Destroying a responder that never answered sends a failure answer.
  ASSERT_TRUE(dropped.now().has_value());
  EXPECT_FALSE(dropped.now()->ok);
}

// Background label reads give way while the user's requests run, so a body
// the user waits for counts as one, and the app-list load, whose own label
// reads would otherwise wait for it, does not.
TEST_F(DispatcherTest, UserRequestsAreUnderWayWhileTheirBodiesRun) {
  // With both times zero the wait returns at once, false when some request is under way, so the
  // body answers true exactly then.
  static const auto seen = [](ArgReader&, const CommandHost&) -> CommandOutcome {
    // Without a moment's wait: true when no request of the user's is under way.
    return answer_json(json(!give_way_to_user_requests(std::chrono::milliseconds(0), std::chrono::milliseconds(0))));
  };
  static const CommandSpec table[] = {
      {"listing", CommandKind::kAsync, seen, "读取目录任务失败: "},
      {"press", CommandKind::kBlocking, seen},
      {"load", CommandKind::kAsync, seen, "应用列表任务失败: ", {}, false},
      {"status", CommandKind::kSync, seen},
  };
  // The async and blocking rows count as user requests; the load row, marked false in its last
  // field, does not, and neither does the synchronous one.
  for (const auto& [name, under_way] : std::vector<std::pair<std::string, std::string>>{
           {"listing", "true"}, {"press", "true"}, {"load", "false"}, {"status", "false"}}) {
    AnswerCollector out;
    ASSERT_TRUE(call(name, json{{"serial", "S1"}}, out, table));
    EXPECT_EQ(out.wait()->value_json, under_way) << name;
    // The answer leaves before its job ends; the next call starts after it.
    pool_.wait_idle();
    // Once the pool is idle every marker is gone, so the wait without settle succeeds again.
    EXPECT_TRUE(give_way_to_user_requests(std::chrono::milliseconds(0), std::chrono::milliseconds(0))) << name;
  }

  for (const auto& spec : app_commands()) {
    // In the app's table, list_device_apps is the only row that is not a user request.
    EXPECT_EQ(spec.user_request, spec.name != "list_device_apps") << spec.name;
  }
}

TEST(AppCommandTableTest, NamesAreUniqueAndFollowTheConvention) {
  std::set<std::string_view> seen;
  for (const auto& spec : app_commands()) {
    EXPECT_TRUE(seen.insert(spec.name).second) << spec.name;
    EXPECT_EQ(spec.name.find_first_not_of("abcdefghijklmnopqrstuvwxyz_"), std::string_view::npos) << spec.name;
    if (spec.kind == CommandKind::kAsync) {
      // Every async row needs a failure prefix, since a thrown body's answer begins with it.
      EXPECT_FALSE(spec.failure_prefix.empty()) << spec.name;
    }
  }
}

}  // namespace
}  // namespace quorvel
