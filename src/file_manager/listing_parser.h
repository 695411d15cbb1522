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
  // The target as the device resolved it, byte for byte as printed; none when
  // the markers are missing or hold only white space.
  std::optional<std::string> path;
  // What follows the end marker (the whole answer without markers), untrimmed.
  std::string_view rest;
};

PathMarkerSplit split_path_marker(std::string_view answer);

// The stat records of an answer, one entry per path (the first record of a
// path wins when a failed attempt's records are followed by a second
// attempt's), sorted by compare_file_entries. Records end at U+001E; only an
// answer without any U+001E is read a line per record. The literal escapes
// "\037" and "\036" of a stat that does not expand them are read as the
// separators when the answer holds no real U+001F.
std::vector<FileEntry> parse_listing(std::string_view text);

// One "%A\037%s\037%Y\037%n" record; none when it has fewer than four fields
// or a blank path. The path field is kept as printed: a name may end in white
// space or hold a line feed.
std::optional<FileEntry> parse_listing_record(std::string_view record);

// Folders first, then names lower-cased by the full Unicode mapping and
// compared as UTF-8 bytes.
std::weak_ordering compare_file_entries(const FileEntry& a, const FileEntry& b);

// The bytes of the directory-size script's answer (the first word of
// `du -sk`, times 1024, saturating); none for its markers and for anything
// that is not an unsigned decimal.
std::optional<std::uint64_t> parse_directory_size(std::string_view answer);

// ("+" | "-")? digits, within 64 bits; none otherwise (the unsigned grammar
// is parse_unsigned64 of device_bridge/device_facts.h).
std::optional<std::int64_t> parse_signed_decimal(std::string_view text);

}  // namespace quorvel
