/*
 * Tests drive BridgeEndpoint and its free helpers with raw message text and check the exact
 * replies posted back. A fixture connects an endpoint to the real command dispatcher, a recording
 * app handle and a FakeWindow that logs every built-in call it receives. Each test can then see
 * both the reply and whether a window command got through. Stand-alone tests fix how lone
 * surrogate escapes are repaired and how the request id is recovered from text that fails to
 * parse, which decides whether a bad message is answered or silently dropped.
 */
#include "host/bridge.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "app/dispatcher.h"
#include "support/env_scope.h"
#include "support/recording_app_handle.h"
#include "support/temp_dir.h"

namespace quorvel {
namespace {

using nlohmann::json;

// Records every command name it is given. It claims only "plugin:window|minimize" and resolves it
// with null; any other name returns false, so the caller sees it as unhandled.
class FakeWindow : public WindowBuiltins {
 public:
  bool handle(const std::string& cmd, const json&, const CommandResponderPtr& responder) override {
    calls.push_back(cmd);
    if (cmd != "plugin:window|minimize") return false;
    responder->resolve("null");
    return true;
  }
  std::vector<std::string> calls;
};

class BridgeEndpointTest : public ::testing::Test {
 protected:
  // empty_ is declared before isolated_, so the temporary directory exists before its path is
  // handed to the isolated environment.
  BridgeEndpointTest() : isolated_(empty_.path().string()) {}

  // Returns whatever the endpoint posted while receive ran. An empty vector means the message was
  // dropped without any reply.
  std::vector<std::string> send(const std::string& text, const std::string& window = "main",
                                const std::string& page = "quorvel://localhost/#/home") {
    std::vector<std::string> posted;
    endpoint_.receive(text, window, page, [&posted](const std::string& message) { posted.push_back(message); });
    return posted;
  }

  testing::TempDir empty_;
  testing::IsolatedAdbEnvironment isolated_;
  ApplicationContext context_ = build_app_context({});
  DispatchEnv env_{make_state_registry(), nullptr};
  FakeWindow window_;
  // Commands that are not built-ins go through dispatch_command with the shared env. window_ is
  // declared earlier, so it is constructed before the endpoint that holds its address.
  BridgeEndpoint endpoint_{context_,
                           [this](CommandRequest request) { return dispatch_command(std::move(request), env_); },
                           std::make_shared<testing::RecordingAppHandle>(), &window_};
};

TEST_F(BridgeEndpointTest, MessageShapes) {
  EXPECT_EQ(ok_message(3, "null"), R"({"id":3,"ok":null})");
  EXPECT_EQ(err_message(4, R"("x")"), R"({"id":4,"err":"x"})");
  EXPECT_EQ(event_message("dashboard-updated", R"({"a":1})"), R"({"event":"dashboard-updated","payload":{"a":1}})");
  EXPECT_EQ(receive_script(R"({"id":1,"ok":1})"), R"(window.__quorvelReceive({"id":1,"ok":1});)");
  EXPECT_TRUE(is_valid_event_name("quorvel://resize"));
  EXPECT_FALSE(is_valid_event_name("bad name"));
  EXPECT_FALSE(is_valid_event_name(""));
}

// None of these inputs gets a reply: text that is not a JSON object, a missing, zero, negative,
// fractional or boolean id, or an id placed after the invalid byte 0xFF.
TEST_F(BridgeEndpointTest, MessagesWithoutAReadableIdAreDropped) {
  for (const char* text : {"", "not json", "[1]", R"({"cmd":"get_cached_dashboard"})",
                           R"({"id":0,"cmd":"get_cached_dashboard"})", R"({"id":-2,"cmd":"x"})",
                           R"({"id":1.5,"cmd":"x"})", R"({"id":true,"cmd":"x"})", "{\"cmd\":\"\xff\",\"id\":3}"}) {
    EXPECT_TRUE(send(text).empty()) << text;
  }
  // Once the id is readable, a non-string cmd is answered with an error instead of being dropped.
  EXPECT_EQ(send(R"({"id":1,"cmd":5})"), std::vector<std::string>{R"({"id":1,"err":"the bridge message has no command name"})"});
  // Without args the call reads as {}.
  auto posted = send(R"({"id":9,"cmd":"get_cached_dashboard"})");
  ASSERT_EQ(posted.size(), 1u);
  // rfind at position 0 works as a prefix check, so the reply must start with an ok object for id
  // 9.
  EXPECT_EQ(posted[0].rfind(R"({"id":9,"ok":{)", 0), 0u);
}

TEST(LoneSurrogateEscapes, BecomeTheReplacementCharacterAndNothingElseChanges) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {R"("\udc00")", R"("\ufffd")"},
      {R"("\uD800x")", R"("\ufffdx")"},
      {R"("\ud800\ud800\udc00")", R"("\ufffd\ud800\udc00")"},  // the second high one has its pair
      {R"("\ud83d\ude00")", R"("\ud83d\ude00")"},
      {R"("\udbff\udfff\udfff")", R"("\udbff\udfff\ufffd")"},
      {R"("\\udc00")", R"("\\udc00")"},  // an escaped backslash, then plain text
      {R"("\\\udc00")", R"("\\\ufffd")"},
      {R"("\u00e9\n\"")", R"("\u00e9\n\"")"},
      {R"("\ud80")", R"("\ud80")"},  // too short: left for the reader to refuse
      {R"("end\ud800)", R"("end\ufffd)"},
      {"plain \xE4\xB8\xAD", "plain \xE4\xB8\xAD"},
  };
  for (const Case& c : cases) EXPECT_EQ(replace_lone_surrogate_escapes(c.in), c.out) << c.in;
  // After parsing, the replaced escape appears in the string as the UTF-8 bytes EF BF BD.
  auto call = parse_bridge_call(R"({"id":4,"cmd":"x","args":{"serial":"a\udc00b"}})");
  ASSERT_TRUE(call.ok()) << call.error();
  EXPECT_EQ(call->args["serial"], "a\xEF\xBF\xBD" "b");
}

// Only an integer id at the top level of an object, written before the first invalid byte, is
// recovered. Ids nested under args, string, negative or out-of-range ids, and non-object roots all
// yield nullopt.
TEST(ReadableBridgeId, TheTopLevelIdBeforeTheFirstUnreadableByte) {
  struct Case {
    std::string text;
    std::optional<std::int64_t> id;
  } cases[] = {
      {"{\"id\":7,\"cmd\":\"\xff\"}", 7},
      {R"({"id":8,"cmd":"x","args":{)", 8},
      {R"({"args":{"id":9},"id":10})", 10},
      {R"({"args":{"id":9}})", std::nullopt},
      {R"({"args":[{"id":9}],"cmd":)", std::nullopt},
      {"{\"cmd\":\"\xff\",\"id\":11}", std::nullopt},
      {R"({"id":"12"})", std::nullopt},
      {R"({"id":-1})", std::nullopt},
      {R"({"id":99999999999999999999})", std::nullopt},
      {R"(12)", std::nullopt},
      {R"([{"id":13}])", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(readable_bridge_id(c.text), c.id) << c.text;
}

// From window main, both paths on the localhost app origin succeed. Another window label, a file
// page, another host, or a host that only begins with localhost each get one error reply.
TEST_F(BridgeEndpointTest, AppCommandsOnlyFromMainOnTheAppsOrigin) {
  const std::string call = R"({"id":1,"cmd":"get_cached_dashboard","args":{}})";
  EXPECT_EQ(send(call)[0].rfind(R"({"id":1,"ok":)", 0), 0u);
  EXPECT_EQ(send(call, "main", "quorvel://localhost/")[0].rfind(R"({"id":1,"ok":)", 0), 0u);
  for (const auto& [window, page] : std::vector<std::pair<std::string, std::string>>{
           {"other", "quorvel://localhost/"},
           {"main", "file:///home/user/Downloads/dropped.html"},
           {"main", "https://example.com/"},
           {"main", "quorvel://localhost.example.com/"},
       }) {
    auto posted = send(call, window, page);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].rfind(R"({"id":1,"err":)", 0), 0u) << window << " " << page << ": " << posted[0];
  }
}

// plugin:app|version is answered directly, and minimize is passed on to the window. set_size and
// calls from a foreign page are refused before the window sees them, which window_.calls staying
// at one entry confirms.
TEST_F(BridgeEndpointTest, BuiltInsAreCheckedThenRouted) {
  EXPECT_EQ(send(R"({"id":1,"cmd":"plugin:app|version","args":{}})")[0], R"({"id":1,"ok":"0.1.0"})");
  EXPECT_EQ(send(R"({"id":2,"cmd":"plugin:window|minimize","args":{"label":"main"}})")[0], R"({"id":2,"ok":null})");
  EXPECT_EQ(window_.calls, std::vector<std::string>{"plugin:window|minimize"});

  // Refused before the window sees it.
  auto refused = send(R"({"id":3,"cmd":"plugin:window|set_size","args":{}})");
  EXPECT_EQ(refused[0].rfind(R"({"id":3,"err":)", 0), 0u);
  auto other_page = send(R"({"id":4,"cmd":"plugin:window|minimize","args":{}})", "main", "https://example.com/");
  EXPECT_EQ(other_page[0].rfind(R"({"id":4,"err":)", 0), 0u);
  EXPECT_EQ(window_.calls.size(), 1u);

  auto first = json::parse(send(R"({"id":5,"cmd":"plugin:event|listen","args":{"event":"dashboard-updated"}})")[0]);
  auto second = json::parse(send(R"({"id":6,"cmd":"plugin:event|listen","args":{"event":"scrcpy-status-updated"}})")[0]);
  // Each listen returns a distinct id, and an event name containing a space is rejected.
  EXPECT_NE(first["ok"], second["ok"]);
  EXPECT_TRUE(json::parse(send(R"({"id":7,"cmd":"plugin:event|listen","args":{"event":"a b"}})")[0]).contains("err"));
  EXPECT_EQ(send(R"({"id":8,"cmd":"plugin:event|unlisten","args":{"event":"x","eventId":1}})")[0],
            R"({"id":8,"ok":null})");
}

// The error text repeats the name exactly as sent, including a trailing space and non-ASCII
// characters.
TEST_F(BridgeEndpointTest, UnknownNamesAnswerNotFoundWithTheNameAsSent) {
  EXPECT_EQ(send(R"({"id":1,"cmd":"get_cached_dashboard ","args":{}})")[0],
            R"({"id":1,"err":"Command get_cached_dashboard  not found"})");
  EXPECT_EQ(send(R"({"id":2,"cmd":"启动","args":{}})")[0], R"({"id":2,"err":"Command 启动 not found"})");
}

}  // namespace
}  // namespace quorvel
