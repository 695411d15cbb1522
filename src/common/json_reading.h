// Descriptions of unexpected JSON values, shared by every reader of the page's
// arguments so that the page always sees the same wording.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quorvel {

// What the value is, for an error text: "null", "boolean `true`",
// "integer `5`", "floating point `1.5`", "string \"abc\"", "a sequence",
// "a map".
std::string describe_json_value(const nlohmann::json& value);

// "invalid type: {found}, expected {expected}".
std::string invalid_type_text(const nlohmann::json& found, std::string_view expected);

// Compact JSON text, non-ASCII written as UTF-8; invalid UTF-8 becomes U+FFFD.
std::string json_text(const nlohmann::json& value);
std::string json_text(const nlohmann::ordered_json& value);

}  // namespace quorvel
