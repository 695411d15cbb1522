/*
 * Tests ArgReader, which reads a command's JSON arguments by key and kind. On the first failure it
 * keeps one error text, "invalid args `key` for command `name`: " plus a detail in the host's
 * wording. Each test builds a reader over a named JSON value, reads, then checks the value,
 * failed() and error(). The scrcpy options are read from an object by field name or from a
 * fourteen-element array by position, and both forms must yield the same record.
 */
#include "app/command_args.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace quorvel {
namespace {

using nlohmann::json;

// One argument value for the serial read and the whole error text it should give.
struct TextCase {
  const char* name;
  json args;
  std::string expected_error;  // "" when the read succeeds
};

TEST(ArgReaderTest, RequiredTextAnswersTheHostTexts) {
  const TextCase cases[] = {
      {"present", json{{"serial", "abc"}}, ""},
      {"missing", json::object(),
       "invalid args `serial` for command `send_device_key`: command send_device_key missing required key serial"},
      {"null", json{{"serial", nullptr}},
       "invalid args `serial` for command `send_device_key`: invalid type: null, expected a string"},
      {"number", json{{"serial", 5}},
       "invalid args `serial` for command `send_device_key`: invalid type: integer `5`, expected a string"},
      {"not an object", json::array({"abc"}),
       "invalid args `serial` for command `send_device_key`: command send_device_key missing required key serial"},
      {"other case key", json{{"Serial", "abc"}},
       "invalid args `serial` for command `send_device_key`: command send_device_key missing required key serial"},
  };
  // An array, an absent key and a key differing only in case all give the missing-key text; null
  // and a number give an invalid-type text that names the value.
  for (const auto& c : cases) {
    const json reader_args = c.args;
    ArgReader reader("send_device_key", reader_args);
    auto serial = reader.text("serial");
    EXPECT_EQ(reader.error(), c.expected_error) << c.name;
    EXPECT_EQ(reader.failed(), !c.expected_error.empty()) << c.name;
    if (c.expected_error.empty()) {
      EXPECT_EQ(serial, "abc");
    }
  }
}

TEST(ArgReaderTest, FirstFailureStopsTheReading) {
  const json reader_args = json::object();
  ArgReader reader("send_device_key", reader_args);
  reader.text("serial");
  reader.text("key");
  // The error names the first missing key; the second read, made after the failure, leaves that
  // text as it was.
  EXPECT_NE(reader.error().find("`serial`"), std::string::npos);
  EXPECT_EQ(reader.error().find("`key`"), std::string::npos);
}

TEST(ArgReaderTest, OptionalKindsTakeAbsentAndNullAsNoValue) {
  const json reader_args = json{{"mode", nullptr}, {"keepData", nullptr}};
  ArgReader reader("reboot_device", reader_args);
  EXPECT_EQ(reader.optional_text("mode"), std::nullopt);
  EXPECT_EQ(reader.optional_text("absent"), std::nullopt);
  EXPECT_EQ(reader.optional_flag("keepData"), std::nullopt);
  // An absent options key, like null, is no value and no failure.
  EXPECT_EQ(reader.optional_scrcpy_options("options"), std::nullopt);
  EXPECT_FALSE(reader.failed());

  const json wrong_args = json{{"mode", 5}};

  ArgReader wrong("reboot_device", wrong_args);
  wrong.optional_text("mode");
  // Optional covers only absent or null; a value of the wrong kind still fails.
  EXPECT_EQ(wrong.error(), "invalid args `mode` for command `reboot_device`: invalid type: integer `5`, expected a string");

  const json wrong_flag_args = json{{"keepData", "yes"}};

  ArgReader wrong_flag("uninstall_device_apps", wrong_flag_args);
  wrong_flag.optional_flag("keepData");
  EXPECT_EQ(wrong_flag.error(),
            "invalid args `keepData` for command `uninstall_device_apps`: invalid type: string \"yes\", expected a boolean");
}

TEST(ArgReaderTest, FlagNeedsABoolean) {
  const json missing_args = json::object();
  ArgReader missing("set_device_apps_enabled", missing_args);
  missing.flag("enabled");
  EXPECT_EQ(missing.error(),
            "invalid args `enabled` for command `set_device_apps_enabled`: command set_device_apps_enabled missing "
            "required key enabled");
  const json ok_args = json{{"enabled", false}};
  ArgReader ok("set_device_apps_enabled", ok_args);
  EXPECT_FALSE(ok.flag("enabled"));
  EXPECT_FALSE(ok.failed());
}

TEST(ArgReaderTest, ListOfTexts) {
  struct Case {
    json value;
    std::string detail;  // "" for success
  } cases[] = {
      {json::array({"a", "b"}), ""},
      {json::array(), ""},
      {json("a"), "invalid type: string \"a\", expected a sequence"},
      {json::array({"a", 1}), "invalid type: integer `1`, expected a string"},
      {json::array({"a", nullptr}), "invalid type: null, expected a string"},
      {nullptr, "invalid type: null, expected a sequence"},
  };
  // A string where an array belongs fails as "expected a sequence", and a non-string element fails
  // as "expected a string".
  for (const auto& c : cases) {
    const json reader_args = json{{"packageNames", c.value}};
    ArgReader reader("force_stop_device_apps", reader_args);
    auto names = reader.texts("packageNames");
    if (c.detail.empty()) {
      EXPECT_FALSE(reader.failed()) << c.value;
      // On success the list equals the JSON array as nlohmann converts it, so an empty array gives
      // an empty vector.
      EXPECT_EQ(names, c.value.get<std::vector<std::string>>());
    } else {
      EXPECT_EQ(reader.error(), "invalid args `packageNames` for command `force_stop_device_apps`: " + c.detail)
          << c.value;
    }
  }
}

TEST(ArgReaderTest, ScrcpyOptionsAsObjectOrArrayOfFourteen) {
  const json object_args =
      json{{"options", {{"fps", 60}, {"windowTitle", "镜像"}, {"noControl", nullptr}, {"x", 1}}}};
  ArgReader object_reader("start_scrcpy", object_args);
  auto options = object_reader.optional_scrcpy_options("options");
  ASSERT_FALSE(object_reader.failed()) << object_reader.error();
  ASSERT_TRUE(options.has_value());
  // Fields come by their camelCase names; null leaves a field unset, and an unknown key such as
  // "x" is no error.
  EXPECT_EQ(options->fps, 60u);
  EXPECT_EQ(options->window_title, "镜像");
  EXPECT_EQ(options->no_control, std::nullopt);

  const json empty_args = json{{"options", json::object()}};

  ArgReader empty("start_scrcpy", empty_args);
  // An empty object equals a default-constructed record.
  EXPECT_EQ(empty.optional_scrcpy_options("options"), ScrcpyLaunchOptions{});

  // By position, 1080 is max_resolution, 8000000 bitrate, "90" rotation and "title" window_title;
  // the one null leaves keep_screen_awake unset.
  json fourteen = json::array({1080, 30, 8000000, true, nullptr, false, false, "90", true, false, false, true, false,
                               "title"});
  const json array_reader_args = json{{"options", fourteen}};
  ArgReader array_reader("start_scrcpy", array_reader_args);
  auto from_array = array_reader.optional_scrcpy_options("options");
  ASSERT_FALSE(array_reader.failed()) << array_reader.error();
  EXPECT_EQ(from_array->max_resolution, 1080u);
  EXPECT_EQ(from_array->bitrate, 8000000u);
  EXPECT_EQ(from_array->keep_screen_awake, std::nullopt);
  EXPECT_EQ(from_array->rotation, "90");
  EXPECT_EQ(from_array->window_title, "title");
  // The array form and the object form read the same record.
  EXPECT_EQ(scrcpy_launch_options_from_json(to_json(*from_array)).value(), *from_array);

  json thirteen = fourteen;
  // Dropping the last element leaves thirteen, which must fail with an "invalid length 13" text.
  thirteen.erase(thirteen.size() - 1);
  const json short_reader_args = json{{"options", thirteen}};
  ArgReader short_reader("start_scrcpy", short_reader_args);
  short_reader.optional_scrcpy_options("options");
  EXPECT_TRUE(short_reader.failed());
  // rfind from position 0 is a starts-with test, so only the beginning of the text is pinned.
  EXPECT_EQ(short_reader.error().rfind("invalid args `options` for command `start_scrcpy`: invalid length 13", 0), 0u)
      << short_reader.error();
}

TEST(ArgReaderTest, ScrcpyOptionFieldsAreChecked) {
  // Each value breaks one rule: fps below zero, at 4294967296 (2^32, past the unsigned 32-bit
  // range) or fractional, a string for a boolean, a number for the rotation text, and a string for
  // the whole options.
  const json bad[] = {
      json{{"fps", -1}}, json{{"fps", 4294967296LL}}, json{{"fps", 1.5}}, json{{"alwaysOnTop", "yes"}},
      json{{"rotation", 90}}, json("options"),
  };
  for (const auto& value : bad) {
    const json reader_args = json{{"options", value}};
    ArgReader reader("start_scrcpy", reader_args);
    reader.optional_scrcpy_options("options");
    EXPECT_TRUE(reader.failed()) << value;
    EXPECT_EQ(reader.error().rfind("invalid args `options` for command `start_scrcpy`: ", 0), 0u) << reader.error();
  }
}

}  // namespace
}  // namespace quorvel
