// The text of the ownership records that prove an entry in a shared place
// (a staging folder, a terminal's start script) is one the program made: the
// entry's path as hexadecimal bytes (a path may hold line feeds, or bytes
// that are not UTF-8) and a line feed; once the entry is made, its identity
// and a line feed follow. A record without the second line belongs to an
// entry that may be in the making, and proves nothing.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

// The path as the records write it: absolute and without "." or "..".
std::filesystem::path record_form(const std::filesystem::path& path);

// The record's first line for `entry` (in record_form).
std::string ownership_record_first_line(const std::filesystem::path& entry);

struct OwnershipRecordText {
  std::filesystem::path entry;
  std::optional<std::string> identity;  // none until the second line is whole
};
// What a record's text names; none for a text without a whole first line of
// hexadecimal bytes.
std::optional<OwnershipRecordText> read_ownership_record(std::string_view text);

}  // namespace quorvel
