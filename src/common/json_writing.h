// Pieces of compact JSON text appended straight to a string, for answers too
// large to build as a JSON tree first (a folder of many thousand entries).
// Their bytes are exactly those json_text (json_reading.h) writes for the same
// values, so a record written either way reads the same on the page.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quorvel {

// The text as a JSON string in double quotes: '"', '\' and the control
// characters U+0000 to U+001F escaped (\b \t \n \f \r, else \u00xx), every
// other character written as UTF-8, and each maximal ill-formed UTF-8
// subsequence written as U+FFFD.
void append_json_string(std::string& out, std::string_view text);

void append_json_number(std::string& out, std::uint64_t value);
void append_json_number(std::string& out, std::int64_t value);
void append_json_bool(std::string& out, bool value);

}  // namespace quorvel
