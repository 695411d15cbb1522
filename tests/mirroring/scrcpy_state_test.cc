// Reading the launch options from the page's JSON, and the status record.
#include "mirroring/scrcpy_state.h"

#include <gtest/gtest.h>

#include "common/json_reading.h"

namespace quorvel {
namespace {

using nlohmann::json;

// Fourteen good values in field order.
json fourteen() {
  // The fourteen values follow the field order set on full below, so this array must read to
  // exactly full; the title holds a space and non-ASCII text.
  return json::parse(R"([1080, 60, 8, true, false, false, true, "90", true, false, true, false, true, "镜像 窗口"])");
}

// Every case must read without error and compare equal to its expected options. The object case
// dumps to_json(full) to text and parses it back, so the writer and the reader have to agree on
// key names.
TEST(ScrcpyLaunchOptionsTest, ReadsObjectsAndArraysOfFourteen) {
  ScrcpyLaunchOptions full;
  full.max_resolution = 1080;
  full.fps = 60;
  full.bitrate = 8;
  full.always_on_top = true;
  full.keep_screen_awake = false;
  full.sync_clipboard = false;
  full.start_fullscreen = true;
  full.rotation = "90";
  full.lock_device_orientation = true;
  full.no_control = false;
  full.turn_screen_off = true;
  full.show_touches = false;
  full.window_borderless = true;
  full.window_title = "镜像 窗口";

  // Null counts as absent, so syncClipboard keeps its default and only fps and rotation differ
  // from default options.
  ScrcpyLaunchOptions sparse;
  sparse.fps = 30;
  sparse.rotation = " 90 ";  // kept as it came: trimming is the command line's business

  ScrcpyLaunchOptions largest;
  // The largest u32 value; one more, 4294967296, is refused in the next test.
  largest.max_resolution = 4294967295u;

  struct Case {
    const char* name;
    json value;
    ScrcpyLaunchOptions expected;
  } cases[] = {
      {"the page's object form", json::parse(to_json(full).dump()), full},
      {"array of fourteen", fourteen(), full},
      {"empty object", json::object(), {}},
      {"unknown keys are ignored whatever their values",
       json{{"MaxResolution", "x"}, {"fps ", true}, {"other", json::array()}}, {}},
      {"null is absent, not false", json{{"syncClipboard", nullptr}, {"fps", 30}, {"rotation", " 90 "}}, sparse},
      {"fourteen nulls", json(std::vector<json>(14, nullptr)), {}},
      {"largest unsigned value", json{{"maxResolution", 4294967295u}}, largest},
  };
  // ASSERT stops at the first case that fails to read, printing its error, before the compare
  // could report an unrelated difference.
  for (const Case& c : cases) {
    Result<ScrcpyLaunchOptions> read = scrcpy_launch_options_from_json(c.value);
    ASSERT_TRUE(read.ok()) << c.name << ": " << read.error();
    EXPECT_EQ(*read, c.expected) << c.name;
  }
}

// Each case must fail with this exact message, so the order of checks is fixed: elements are
// checked in order before the array's length, and the length is checked before any tail element.
TEST(ScrcpyLaunchOptionsTest, RefusesWithTheFirstProblemFound) {
  json thirteen = fourteen();
  thirteen.erase(13);
  json fifteen = fourteen();
  fifteen.push_back("extra");
  // The extra true would be a type error at index 14, but the length error must come first, so the
  // tail is never read.
  json fifteen_bad_tail = fourteen();
  fifteen_bad_tail.push_back(true);
  // The last element has the wrong type, which shows that all fourteen elements are checked.
  json fourteen_bad_title = fourteen();
  fourteen_bad_title[13] = 7;

  // Among two bad keys, the one that sorts first is reported: alwaysOnTop comes before fps in the
  // object's sorted key order. The short array [720, 30, true, …] fails on its third element,
  // bitrate, and not on its length of five.
  struct Case {
    const char* name;
    json value;
    std::string error;
  } cases[] = {
      {"above u32", json{{"maxResolution", 4294967296LL}},
       "invalid value: integer `4294967296`, expected u32 for field `maxResolution`"},
      {"negative", json{{"fps", -1}}, "invalid value: integer `-1`, expected u32 for field `fps`"},
      {"whole number written as a fraction", json::parse(R"({"bitrate": 30.0})"),
       "invalid type: floating point `30.0`, expected u32 for field `bitrate`"},
      {"number as a string", json{{"maxResolution", "1080"}},
       "invalid type: string \"1080\", expected u32 for field `maxResolution`"},
      {"switch as a number", json{{"alwaysOnTop", 1}},
       "invalid type: integer `1`, expected a boolean for field `alwaysOnTop`"},
      {"rotation as a number", json{{"rotation", 90}},
       "invalid type: integer `90`, expected a string for field `rotation`"},
      {"of two bad keys the one sorting first", json{{"fps", "fast"}, {"alwaysOnTop", 1}},
       "invalid type: integer `1`, expected a boolean for field `alwaysOnTop`"},
      {"true", json(true), "invalid type: boolean `true`, expected struct ScrcpyLaunchOptions"},
      {"a number", json(5), "invalid type: integer `5`, expected struct ScrcpyLaunchOptions"},
      {"a string", json("options"), "invalid type: string \"options\", expected struct ScrcpyLaunchOptions"},
      {"empty array", json::array(), "invalid length 0, expected struct ScrcpyLaunchOptions with 14 elements"},
      {"thirteen good values", thirteen, "invalid length 13, expected struct ScrcpyLaunchOptions with 14 elements"},
      {"fifteen values", fifteen, "invalid length 15, expected fewer elements in array"},
      {"fifteen: the tail is never read", fifteen_bad_tail, "invalid length 15, expected fewer elements in array"},
      {"a bad element before the short end", json::parse(R"([720, 30, true, false, false])"),
       "invalid type: boolean `true`, expected u32 for field `bitrate`"},
      {"a bad last element", fourteen_bad_title,
       "invalid type: integer `7`, expected a string for field `windowTitle`"},
  };
  for (const Case& c : cases) {
    Result<ScrcpyLaunchOptions> read = scrcpy_launch_options_from_json(c.value);
    ASSERT_FALSE(read.ok()) << c.name;
    EXPECT_EQ(read.error(), c.error) << c.name;
  }
}

// The keys come in a fixed order, running then serial, and a missing serial is written as null,
// not left out.
TEST(ScrcpyStatusTest, JsonKeysInOrderWithNullSerial) {
  EXPECT_EQ(json_text(to_json(ScrcpyStatus{})), R"({"running":false,"serial":null})");
  EXPECT_EQ(json_text(to_json(ScrcpyStatus{true, "emulator-5554"})), R"({"running":true,"serial":"emulator-5554"})");
}

}  // namespace
}  // namespace quorvel
