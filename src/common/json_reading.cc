/*
 * Builds the wording used in error texts about unexpected JSON values. Numbers and strings are
 * quoted through json_text, so their text matches compact JSON output.
 */
#include "common/json_reading.h"

namespace quorvel {

std::string describe_json_value(const nlohmann::json& value) {
  using nlohmann::json;
  switch (value.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
      return "integer `" + json_text(value) + "`";
    case json::value_t::number_float:
      return "floating point `" + json_text(value) + "`";
    case json::value_t::string:
      // json_text keeps the double quotes, so the string abc is described as string "abc".
      return "string " + json_text(value);
    case json::value_t::array:
      return "a sequence";
    case json::value_t::object:
      return "a map";
    case json::value_t::binary:
    case json::value_t::discarded:
      // Binary and discarded values have no wording of their own, so they fall through to "a
      // value".
      break;
  }
  return "a value";
}

std::string invalid_type_text(const nlohmann::json& found, std::string_view expected) {
  return "invalid type: " + describe_json_value(found) + ", expected " + std::string(expected);
}

std::string json_text(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string json_text(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace quorvel
