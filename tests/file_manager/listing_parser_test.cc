// The readers of the device scripts' answers, on answers in the shape the
// device's stat prints them ("%A\037%s\037%Y\037%n\036" and a line feed).
#include "file_manager/listing_parser.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "file_manager/device_scripts.h"

namespace quorvel {
namespace {

std::string record(const std::string& permissions, const std::string& size, const std::string& modified,
                   const std::string& path) {
  return permissions + "\x1f" + size + "\x1f" + modified + "\x1f" + path + "\x1e\n";
}

std::vector<std::string> paths_of(const std::vector<FileEntry>& entries) {
  std::vector<std::string> paths;
  for (const FileEntry& entry : entries) paths.push_back(entry.full_path);
  return paths;
}

TEST(SplitPathMarker, FindsTheResolvedPathAndKeepsItsBytes) {
  const PathMarkerSplit plain = split_path_marker("noise__QUORVEL_PATH__/storage/emulated/0__QUORVEL_PATH_END__rest ");
  EXPECT_EQ(plain.path, "/storage/emulated/0");
  EXPECT_EQ(plain.rest, "rest ");

  // printf adds nothing around the path: a folder named "dir " stays itself.
  EXPECT_EQ(split_path_marker("__QUORVEL_PATH__/sdcard/dir __QUORVEL_PATH_END__").path, "/sdcard/dir ");

  const PathMarkerSplit blank = split_path_marker("__QUORVEL_PATH__ \n __QUORVEL_PATH_END__after");
  EXPECT_FALSE(blank.path.has_value());
  EXPECT_EQ(blank.rest, "after");

  const PathMarkerSplit open = split_path_marker("__QUORVEL_PATH__/x no end");
  EXPECT_FALSE(open.path.has_value());
  EXPECT_EQ(open.rest, "__QUORVEL_PATH__/x no end");
}

TEST(ParseListingRecord, ReadsFieldsAndKeepsThePathExact) {
  struct Case {
    std::string record;
    std::string name, type, extension;
    std::uint64_t size;
    std::int64_t modified;
  } cases[] = {
      {"-rw-rw----\x1f" "8192\x1f" "1714000000\x1f/sdcard/Download/report 2024.pdf", "report 2024.pdf", "file", "pdf",
       8192, 1714000000},
      {"drwxrwx--x\x1f" "3452\x1f" "1713000000\x1f/sdcard/photos.d", "photos.d", "dir", "", 3452, 1713000000},
      {"lrwxrwxrwx\x1f" "21\x1f" "-5\x1f/sdcard/link", "link", "other", "", 21, -5},
      {"-rw-r--r--\x1f" "abc\x1f" "+7\x1f/a/Archive.TAR.GZ", "Archive.TAR.GZ", "file", "gz", 0, 7},
      {"-rw-r--r--\x1f" "-1\x1f" "1.5\x1f/a/.nomedia", ".nomedia", "file", "", 0, 0},
      {"-rw-r--r--\x1f" "18446744073709551616\x1f" "9223372036854775808\x1f/a/file.", "file.", "file", "", 0, 0},
      {"-rw-r--r--\x1f" "+18446744073709551615\x1f" "-9223372036854775808\x1f/a/..", "/a/..", "file", "",
       18446744073709551615ull, INT64_MIN},
      {"\x1f" "1\x1f" "2\x1f/a/\xC3\x89T\xC3\x89.JPG", "\xC3\x89T\xC3\x89.JPG", "other", "jpg", 1, 2},
      // A name may end in white space, hold a line feed or a unit separator.
      {"-rw-r--r--\x1f" "1\x1f" "2\x1f/a/report ", "report ", "file", "", 1, 2},
      {"-rw-r--r--\x1f" "1\x1f" "2\x1f/a/wide\xE3\x80\x80", "wide\xE3\x80\x80", "file", "", 1, 2},
      {"-rw-r--r--\x1f" "1\x1f" "2\x1f/a/line\nfeed.TXT", "line\nfeed.TXT", "file", "txt", 1, 2},
      {"-rw-r--r--\x1f" "1\x1f" "2\x1f/a/unit\x1fsep", "unit\x1fsep", "file", "", 1, 2},
  };
  for (const Case& c : cases) {
    std::optional<FileEntry> entry = parse_listing_record(c.record);
    ASSERT_TRUE(entry.has_value()) << c.record;
    EXPECT_EQ(entry->full_path, c.record.substr(c.record.find('/')));
    EXPECT_EQ(entry->name, c.name);
    EXPECT_EQ(entry->entry_type, c.type);
    EXPECT_EQ(entry->is_directory, c.type == "dir");
    EXPECT_EQ(entry->extension, c.extension) << c.record;
    EXPECT_EQ(entry->size, c.size) << c.record;
    EXPECT_EQ(entry->modified, c.modified) << c.record;
  }
  EXPECT_FALSE(parse_listing_record("-rw-r--r--\x1f" "1\x1f" "/three/fields").has_value());
  EXPECT_FALSE(parse_listing_record("-rw-r--r--\x1f" "1\x1f" "2\x1f" " ").has_value());
}

TEST(ParseListing, ReadsEveryRecordShapeTheDevicesPrint) {
  const std::string separators = record("-rw-r--r--", "5", "1", "/d/b.txt") + record("drwx------", "4096", "1", "/d/Sub");
  const std::string literal_escapes = "-rw-r--r--\\0375\\0371\\037/d/b.txt\\036\ndrwx------\\0374096\\0371\\037/d/Sub\\036\n";
  const std::string lines = "-rw-r--r--\x1f" "5\x1f" "1\x1f/d/b.txt\r\ndrwx------\x1f" "4096\x1f" "1\x1f/d/Sub\n";
  for (const std::string& text : {separators, literal_escapes, lines}) {
    EXPECT_EQ(paths_of(parse_listing(text)), (std::vector<std::string>{"/d/Sub", "/d/b.txt"})) << text;
  }
  // With real separators a literal "\037" is part of a name.
  EXPECT_EQ(paths_of(parse_listing(record("-rw-r--r--", "1", "1", "/d/odd\\037name"))),
            std::vector<std::string>{"/d/odd\\037name"});
}

TEST(ParseListing, NamesWithLineFeedsAndTrailingSpaceStayWholeAndUnique) {
  // A first attempt that failed part-way left its records; the second
  // attempt lists everything again.
  const std::string first = record("-rw-r--r--", "1", "1", "/d/report ") + record("-rw-r--r--", "2", "1", "/d/report");
  const std::string second = first + record("-rw-r--r--", "3", "1", "/d/two\nlines") + "junk line\n";
  const std::vector<FileEntry> entries = parse_listing(first + second);
  EXPECT_EQ(paths_of(entries), (std::vector<std::string>{"/d/report", "/d/report ", "/d/two\nlines"}));
  EXPECT_EQ(entries[1].name, "report ");
}

TEST(ParseListing, FoldersFirstThenLowerCasedNamesKeepingTheDeviceOrderForTies) {
  const std::string text = record("-rw-r--r--", "1", "1", "/d/B.txt") + record("-rw-r--r--", "1", "1", "/d/Readme") +
                           record("-rw-r--r--", "1", "1", "/d/a.txt") + record("drwx------", "1", "1", "/d/zeta") +
                           record("-rw-r--r--", "1", "1", "/d/README") + record("drwx------", "1", "1", "/d/Alpha") +
                           record("-rw-r--r--", "1", "1", "/d/\xC3\x84pfel") +  // Äpfel sorts as äpfel, after z
                           record("-rw-r--r--", "1", "1", "/d/zz") + record("-rw-r--r--", "1", "1", "/d/\xE4\xB8\xAD");
  EXPECT_EQ(paths_of(parse_listing(text)),
            (std::vector<std::string>{"/d/Alpha", "/d/zeta", "/d/a.txt", "/d/B.txt", "/d/Readme", "/d/README", "/d/zz",
                                      "/d/\xC3\x84pfel", "/d/\xE4\xB8\xAD"}));
  FileEntry upper;
  upper.name = "\xC3\x84";
  FileEntry lower;
  lower.name = "\xC3\xA4";
  EXPECT_EQ(compare_file_entries(upper, lower), std::weak_ordering::equivalent);
  FileEntry folder;
  folder.name = "z";
  folder.is_directory = true;
  EXPECT_EQ(compare_file_entries(folder, lower), std::weak_ordering::less);
}

// Many entries in a shuffled order (long cycles when they move to their
// places), against a stable sort of the same entries in the device's order.
TEST(ParseListing, LargeShuffledFolderSortsAsAStableSortOfTheRecords) {
  std::string text;
  std::vector<FileEntry> expected;
  for (unsigned i = 0; i < 500; ++i) {
    const unsigned key = (i * 7919u) % 500u;
    const bool folder = key % 5 == 0;
    // Unique paths; names that differ only in case tie.
    const char* const prefixes[] = {"文件 ", "File ", "FILE ", "file "};
    const std::string path = "/d/" + std::string(prefixes[key % 4]) + std::to_string(key / 4);
    const std::string permissions = folder ? "drwx------" : "-rw-r--r--";
    text += record(permissions, std::to_string(i), "1", path);
    expected.push_back(*parse_listing_record(permissions + "\x1f" + std::to_string(i) + "\x1f" "1\x1f" + path));
  }
  std::stable_sort(expected.begin(), expected.end(),
                   [](const FileEntry& a, const FileEntry& b) { return compare_file_entries(a, b) < 0; });
  const std::vector<FileEntry> entries = parse_listing(text);
  ASSERT_EQ(entries.size(), expected.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].full_path, expected[i].full_path) << i;
    EXPECT_EQ(entries[i].size, expected[i].size) << i;
  }
}

TEST(ParseDirectorySize, KilobytesTimes1024OrNothing) {
  EXPECT_EQ(parse_directory_size("5"), 5120u);
  EXPECT_EQ(parse_directory_size(" 12\t/sdcard/x\n"), 12288u);
  EXPECT_EQ(parse_directory_size("18014398509481983"), 18014398509481983ull * 1024);
  EXPECT_EQ(parse_directory_size("18014398509481984"), UINT64_MAX);
  for (const char* answer : {"", "  ", kMissingMarker, kDuUnsupportedMarker, "5k", "-5", "x 5"}) {
    EXPECT_FALSE(parse_directory_size(answer).has_value()) << answer;
  }
}

}  // namespace
}  // namespace quorvel
