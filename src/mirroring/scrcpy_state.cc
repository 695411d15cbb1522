/*
 * Builds the mirroring state record and converts statuses and launch options to and from JSON.
 * Launch options are read through one table of fields, each pairing a key with a reader for u32,
 * boolean or text values. Objects are matched by key and arrays by table position, so the table's
 * order must match the record's. Every reader treats null as absent and returns an error text, to
 * which the field's key is appended before it becomes the error of the whole read.
 */
#include "mirroring/scrcpy_state.h"

#include <algorithm>
#include <array>
#include <functional>
#include <limits>

#include "common/json_reading.h"

namespace quorvel {

ScrcpyState make_scrcpy_state() {
  ScrcpyState state;
  // Every pointer is filled here; a default-constructed ScrcpyState holds null pointers, so usable
  // state comes from this function.
  state.child = std::make_shared<PoisonLock<std::unique_ptr<ChildProcess>>>();
  state.mirrored_serial = std::make_shared<PoisonLock<std::optional<std::string>>>();
  state.sent_status = std::make_shared<PoisonLock<std::optional<ScrcpyStatus>>>();
  state.turn = std::make_shared<std::mutex>();
  return state;
}

nlohmann::ordered_json to_json(const ScrcpyStatus& status) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["running"] = status.running;
  // A missing serial is written as JSON null rather than left out, so the key is always present.
  if (status.serial) {
    j["serial"] = *status.serial;
  } else {
    j["serial"] = nullptr;
  }
  return j;
}

namespace {

using nlohmann::json;

// Reads one field; null is "not given". Returns an error text or "".
std::string read_u32(const json& value, std::optional<std::uint32_t>& out) {
  if (value.is_null()) return {};
  // Accepts unsigned numbers and signed ones at or above zero, then checks the upper bound:
  // 4294967296 fails as too large, while 4294967295 is stored.
  if (value.is_number_unsigned() ||
      (value.is_number_integer() && value.get<std::int64_t>() >= 0)) {
    auto number = value.get<std::uint64_t>();
    if (number > std::numeric_limits<std::uint32_t>::max()) {
      return "invalid value: integer `" + json_text(value) + "`, expected u32";
    }
    out = static_cast<std::uint32_t>(number);
    return {};
  }
  // Only negative integers get here, so -1 reads as "invalid value: integer `-1`, expected u32";
  // floats, texts and other types fall to the type error.
  if (value.is_number_integer()) return "invalid value: integer `" + json_text(value) + "`, expected u32";
  return invalid_type_text(value, "u32");
}

std::string read_flag(const json& value, std::optional<bool>& out) {
  if (value.is_null()) return {};
  // No conversion is tried: the text "true" or the number 1 is a type error.
  if (!value.is_boolean()) return invalid_type_text(value, "a boolean");
  out = value.get<bool>();
  return {};
}

std::string read_text(const json& value, std::optional<std::string>& out) {
  if (value.is_null()) return {};
  if (!value.is_string()) return invalid_type_text(value, "a string");
  out = value.get<std::string>();
  return {};
}

struct Field {
  const char* key;
  std::function<std::string(const json&, ScrcpyLaunchOptions&)> read;
};

// In the order of the record: the array form relies on it.
const std::array<Field, kScrcpyLaunchOptionCount>& fields() {
  // Built once on first use; initialisation of a function-local static is thread-safe, so
  // concurrent first reads share one table.
  static const std::array<Field, kScrcpyLaunchOptionCount> table = {{
      {"maxResolution", [](const json& v, ScrcpyLaunchOptions& o) { return read_u32(v, o.max_resolution); }},
      {"fps", [](const json& v, ScrcpyLaunchOptions& o) { return read_u32(v, o.fps); }},
      {"bitrate", [](const json& v, ScrcpyLaunchOptions& o) { return read_u32(v, o.bitrate); }},
      {"alwaysOnTop", [](const json& v, ScrcpyLaunchOptions& o) { return read_flag(v, o.always_on_top); }},
      {"keepScreenAwake", [](const json& v, ScrcpyLaunchOptions& o) { return read_flag(v, o.keep_screen_awake); }},
      {"syncClipboard", [](const json& v, ScrcpyLaunchOptions& o) { return read_flag(v, o.sync_clipboard); }},
      {"startFullscreen", [](const json& v, ScrcpyLaunchOptions& o) { return read_flag(v, o.start_fullscreen); }},
      {"rotation", [](const json& v, ScrcpyLaunchOptions& o) { return read_text(v, o.rotation); }},
      {"lockDeviceOrientation",
       [](const json& v, ScrcpyLaunchOptions& o) { return read_flag(v, o.lock_device_orientation); }},
      {"noControl", [](const json& v, ScrcpyLaunchOptions& o) { return read_flag(v, o.no_control); }},
      {"turnScreenOff", [](const json& v, ScrcpyLaunchOptions& o) { return read_flag(v, o.turn_screen_off); }},
      {"showTouches", [](const json& v, ScrcpyLaunchOptions& o) { return read_flag(v, o.show_touches); }},
      {"windowBorderless", [](const json& v, ScrcpyLaunchOptions& o) { return read_flag(v, o.window_borderless); }},
      {"windowTitle", [](const json& v, ScrcpyLaunchOptions& o) { return read_text(v, o.window_title); }},
  }};
  return table;
}

const Field* field_named(const std::string& key) {
  // A linear scan over the fourteen entries; keys compare case-sensitively, so "FPS" matches
  // nothing and is skipped as unknown.
  for (const Field& field : fields()) {
    if (key == field.key) return &field;
  }
  return nullptr;
}

std::string read_field(const Field& field, const json& value, ScrcpyLaunchOptions& options) {
  std::string problem = field.read(value, options);
  // For a text given as fps, the result is the invalid_type_text text followed by " for field
  // `fps`".
  if (!problem.empty()) problem += " for field `" + std::string(field.key) + "`";
  return problem;
}

}  // namespace

Result<ScrcpyLaunchOptions> scrcpy_launch_options_from_json(const json& value) {
  ScrcpyLaunchOptions options;
  if (value.is_object()) {
    // The parsed object keeps its keys sorted, so of several bad values the
    // one whose key sorts first is the one reported.
    for (const auto& [key, item] : value.items()) {
      const Field* field = field_named(key);
      // Unknown keys are skipped, so an empty object yields options with every field absent.
      if (field == nullptr) continue;
      if (auto problem = read_field(*field, item, options); !problem.empty()) return make_error(problem);
    }
    return options;
  }
  if (value.is_array()) {
    // Elements are read before the length is judged: a bad element is
    // reported as such even in an array of the wrong length.
    const std::size_t readable = std::min(value.size(), kScrcpyLaunchOptionCount);
    for (std::size_t i = 0; i < readable; ++i) {
      if (auto problem = read_field(fields()[i], value[i], options); !problem.empty()) return make_error(problem);
    }
    // Three valid elements give "invalid length 3, expected struct ScrcpyLaunchOptions with 14
    // elements"; fifteen give "invalid length 15, expected fewer elements in array".
    const std::string length = "invalid length " + std::to_string(value.size());
    if (value.size() < kScrcpyLaunchOptionCount) {
      return make_error(length + ", expected struct ScrcpyLaunchOptions with " +
                        std::to_string(kScrcpyLaunchOptionCount) + " elements");
    }
    if (value.size() > kScrcpyLaunchOptionCount) return make_error(length + ", expected fewer elements in array");
    return options;
  }
  // Null itself is rejected here, unlike null inside a field.
  return make_error(invalid_type_text(value, "struct ScrcpyLaunchOptions"));
}

nlohmann::ordered_json to_json(const ScrcpyLaunchOptions& o) {
  // Generic over the optional's type, so one helper writes u32, boolean and text fields alike; an
  // absent value becomes JSON null.
  auto put = [](nlohmann::ordered_json& j, const char* key, const auto& field) {
    if (field) {
      j[key] = *field;
    } else {
      j[key] = nullptr;
    }
  };
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  // Key names match the reading table, so this output read back as an object gives equal options.
  put(j, "maxResolution", o.max_resolution);
  put(j, "fps", o.fps);
  put(j, "bitrate", o.bitrate);
  put(j, "alwaysOnTop", o.always_on_top);
  put(j, "keepScreenAwake", o.keep_screen_awake);
  put(j, "syncClipboard", o.sync_clipboard);
  put(j, "startFullscreen", o.start_fullscreen);
  put(j, "rotation", o.rotation);
  put(j, "lockDeviceOrientation", o.lock_device_orientation);
  put(j, "noControl", o.no_control);
  put(j, "turnScreenOff", o.turn_screen_off);
  put(j, "showTouches", o.show_touches);
  put(j, "windowBorderless", o.window_borderless);
  put(j, "windowTitle", o.window_title);
  return j;
}

}  // namespace quorvel
