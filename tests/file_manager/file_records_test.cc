/*
 * Checks that to_json_text gives, byte for byte, what json_text prints for the to_json tree of the
 * same DirectoryListing or PathProperties. tricky_entries feeds both paths with empty fields,
 * control characters, quotes and backslashes, ill-formed or cut UTF-8, embedded NULs and integers
 * at their type limits. The listings add one with no entries, one with an empty path and one whose
 * path holds bad bytes. Each failure prints the tree form for comparison.
 */
#include "file_manager/file_records.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "common/json_reading.h"

namespace quorvel {
namespace {

// Entries whose texts and numbers are hard to write: each field takes its
// turn at being empty, non-ASCII, ill-formed, full of escapes or huge.
std::vector<FileEntry> tricky_entries() {
  // The length of 3 keeps the NUL inside; built from the literal alone, the string would be just
  // "a".
  const std::string nul("a\0b", 3);
  return {
      {"Camera", "/storage/emulated/0/DCIM/Camera", "dir", true, 3488, 1700000000, "drwxrwx--x", ""},
      {"文件 00001.txt", "/storage/emulated/0/Big/文件 00001.txt", "file", false, 17, 1700000001, "-rw-rw----", "txt"},
      {"", "", "other", false, 0, 0, "", ""},
      {"say \"hi\"\\.TXT", "/sdcard/say \"hi\"\\.TXT", "file", false, 1, -5, "-rw-------", "txt"},
      {"line\nfeed\ttab\r\x01\x1F\x7F", "/sdcard/line\nfeed\ttab\r\x01\x1F\x7F", "file", false, 2, -1, "-r--r--r--", ""},
      {"bad\xFF\xC3(\xED\xA0\x80", "/sdcard/bad\xFF\xC3(\xED\xA0\x80", "file", false, 3, 4, "-rw-rw----", ""},
      {"cut\xE4\xB8", "/sdcard/cut\xE4\xB8", "other", false, 0, 0, "lrwxrwxrwx", "\xE4\xB8"},
      {nul, "/sdcard/" + nul, "file", false, 9007199254740993ull, std::numeric_limits<std::int64_t>::min(),
       "-rw-rw----", nul},
      {"big.bin", "/sdcard/big.bin", "file", false, std::numeric_limits<std::uint64_t>::max(),
       std::numeric_limits<std::int64_t>::max(), "-rw-rw----", "bin"},
      {"\xE3\x80\x80" "空格\xE3\x80\x80", "/sdcard/\xE3\x80\x80" "空格\xE3\x80\x80", "file", false, 5, 6,
       "-rw-rw----", "\xF0\x9F\x98\x80"},
  };
}

TEST(FileRecordsJsonText, ListingIsTheTreeSerialisationByteForByte) {
  const std::vector<FileEntry> entries = tricky_entries();
  // One listing carries every tricky entry, one none, one an empty path, and one a path with an
  // invalid byte, a quote, a backslash and a newline.
  const std::vector<DirectoryListing> listings = {
      {"/storage/emulated/0/Big", entries},
      {"/sdcard/空的", {}},
      {"", {entries.front()}},
      {"/weird\xFF\"path\\\n", entries},
  };
  for (const DirectoryListing& listing : listings) {
    EXPECT_EQ(to_json_text(listing), json_text(to_json(listing))) << json_text(to_json(listing));
  }
}

TEST(FileRecordsJsonText, PropertiesAreTheTreeSerialisationByteForByte) {
  for (const FileEntry& entry : tricky_entries()) {
    // Each entry's fields are reused as properties, dropping entry_type and extension.
    const PathProperties properties{entry.name, entry.full_path, entry.is_directory,
                                    entry.size, entry.modified,  entry.permissions};
    EXPECT_EQ(to_json_text(properties), json_text(to_json(properties))) << json_text(to_json(properties));
  }
}

}  // namespace
}  // namespace quorvel
