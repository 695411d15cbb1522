// Readers of the device scripts' answers: pure functions from the text adb
// returned to records. The scripts themselves are in device_scripts.h.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "file_manager/file_records.h"

namespace quorvel {

struct PathMarkerSplit {
  // The target as the device resolved it: one of the texts the storage
  // mapping can make of the requested path, byte for byte; none when the
  // markers are missing or hold anything else.
  std::optional<std::string> path;
  // What follows the end marker (the whole answer without markers), untrimmed.
  std::string_view rest;
};

// The answer of the list or properties script run for `requested` (the
// normalized path the script was built with). The resolved path is matched
// against the targets the script can print, never cut at the first end
// marker: a folder named "Music__QUORVEL_PATH_END__" stays itself.
PathMarkerSplit split_path_marker(std::string_view answer, std::string_view requested);

// The stat records of a listing of `folder` (the resolved path), sorted by
// compare_file_entries. A record is "%A\037%s\037%Y\037" followed by
// the folder, "/" and one name, ended by U+001E; the separators may come as
// the characters or as the literal four-character texts of a stat that does
// not expand escapes, and a line feed may follow. Records are found by the
// folder's path, which no name can hold (names hold no "/"), so a name
// holding separator texts, markers or line feeds stays one entry of this
// folder and never hides another. A record that does not fit (another
// folder, an empty, "." or ".." name, a cut-off last record) is dropped. An
// answer with no record separator in either form is read a line per record.
// The first record of a name wins when a failed attempt's records are
// followed by a second attempt's; names that differ in any byte stay apart.
// A name that is not valid UTF-8 is shown with U+FFFD in `name`, and its
// `fullPath` carries the bytes as undecodable_path_text does, which no
// command accepts as a path.
std::vector<FileEntry> parse_listing(std::string_view text, std::string_view folder);

// The one record of the properties script for `target` (the resolved path),
// with `fullPath` the target; none when no record names it.
std::optional<FileEntry> parse_properties_record(std::string_view text, std::string_view target);

// Folders first, then names lower-cased by the full Unicode mapping and
// compared as UTF-8 bytes.
std::weak_ordering compare_file_entries(const FileEntry& a, const FileEntry& b);

// The records of a listing answer (what follows the path markers) without
// the end marker the list script prints after the last one; none when the
// answer was cut short: the marker missing, or not right after the end of a
// record (a name may end with the marker's text, and the device may go away
// right after it).
std::optional<std::string_view> listing_records(std::string_view rest);

// The directory-size script's answer without the end marker that follows
// its number, or its missing or unsupported marker as it is; none when the
// answer was cut short (a number cut short is still a number).
std::optional<std::string_view> whole_directory_size_answer(std::string_view answer);

// The bytes of the directory-size script's answer (the first word of
// `du -sk`, times 1024, saturating); none for its markers and for anything
// that is not an unsigned decimal.
std::optional<std::uint64_t> parse_directory_size(std::string_view answer);

// ("+" | "-")? digits, within 64 bits; none otherwise (the unsigned grammar
// is parse_unsigned64 of platform/text.h).
std::optional<std::int64_t> parse_signed_decimal(std::string_view text);

}  // namespace quorvel
