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

TEST(SplitPathMarker, ReadsOnlyATargetTheStorageMappingCanPrint) {
  const PathMarkerSplit plain =
      split_path_marker("noise__QUORVEL_PATH__/storage/emulated/0__QUORVEL_PATH_END__rest ", "/sdcard");
  EXPECT_EQ(plain.path, "/storage/emulated/0");
  EXPECT_EQ(plain.rest, "rest ");
  EXPECT_EQ(split_path_marker("__QUORVEL_PATH__/storage/self/primary/a__QUORVEL_PATH_END__", "/sdcard/a").path,
            "/storage/self/primary/a");
  EXPECT_EQ(split_path_marker("__QUORVEL_PATH__/sdcard/a__QUORVEL_PATH_END__", "/sdcard/a").path, "/sdcard/a");

  // printf adds nothing around the path: a folder named "dir " stays itself,
  // and a folder holding the end marker in its name is not cut there.
  EXPECT_EQ(split_path_marker("__QUORVEL_PATH__/x/dir __QUORVEL_PATH_END__", "/x/dir ").path, "/x/dir ");
  const std::string music = "/storage/emulated/0/Music__QUORVEL_PATH_END__";
  const std::string answer = "__QUORVEL_PATH__" + music + "__QUORVEL_PATH_END__records";
  const PathMarkerSplit marker = split_path_marker(answer, "/sdcard/Music__QUORVEL_PATH_END__");
  EXPECT_EQ(marker.path, music);
  EXPECT_EQ(marker.rest, "records");

  // Anything else is no answer of the script: no path, the whole answer.
  for (const auto& [text, requested] : std::vector<std::pair<std::string, std::string>>{
           {"__QUORVEL_PATH__/sdcard/Music__QUORVEL_PATH_END__", "/storage/emulated/0/Music"},
           {"__QUORVEL_PATH__ \n __QUORVEL_PATH_END__after", "/x"},
           {"__QUORVEL_PATH__/x no end", "/x"},
           {"", "/x"},
       }) {
    const PathMarkerSplit split = split_path_marker(text, requested);
    EXPECT_FALSE(split.path.has_value()) << text;
    EXPECT_EQ(split.rest, text);
  }
}

TEST(ParseListing, ReadsEachFieldAndKeepsTheNameExact) {
  struct Case {
    std::string record;
    std::string name, type, extension;
    std::uint64_t size;
    std::int64_t modified;
  } cases[] = {
      {record("-rw-rw----", "8192", "1714000000", "/a/report 2024.pdf"), "report 2024.pdf", "file", "pdf", 8192,
       1714000000},
      {record("drwxrwx--x", "3452", "1713000000", "/a/photos.d"), "photos.d", "dir", "", 3452, 1713000000},
      {record("lrwxrwxrwx", "21", "-5", "/a/link"), "link", "other", "", 21, -5},
      {record("-rw-r--r--", "abc", "+7", "/a/Archive.TAR.GZ"), "Archive.TAR.GZ", "file", "gz", 0, 7},
      {record("-rw-r--r--", "-1", "1.5", "/a/.nomedia"), ".nomedia", "file", "", 0, 0},
      {record("-rw-r--r--", "18446744073709551616", "9223372036854775808", "/a/file."), "file.", "file", "", 0, 0},
      {record(" -rw-r--r-- ", "+18446744073709551615", "-9223372036854775808", "/a/max"), "max", "file", "",
       18446744073709551615ull, INT64_MIN},
      {record("", "1", "2", "/a/\xC3\x89T\xC3\x89.JPG"), "\xC3\x89T\xC3\x89.JPG", "other", "jpg", 1, 2},
      // A name may end in white space, hold a line feed, separators in
      // either form or the markers.
      {record("-rw-r--r--", "1", "2", "/a/report "), "report ", "file", "", 1, 2},
      {record("-rw-r--r--", "1", "2", "/a/wide\xE3\x80\x80"), "wide\xE3\x80\x80", "file", "", 1, 2},
      {record("-rw-r--r--", "1", "2", "/a/line\nfeed.TXT"), "line\nfeed.TXT", "file", "txt", 1, 2},
      {record("-rw-r--r--", "1", "2", "/a/unit\x1fsep"), "unit\x1fsep", "file", "", 1, 2},
      {record("-rw-r--r--", "1", "2", "/a/rec\x1esep\x1e"), "rec\x1esep\x1e", "file", "", 1, 2},
      {record("-rw-r--r--", "1", "2", "/a/odd\\037name\\036.Z"), "odd\\037name\\036.Z", "file", "z", 1, 2},
      {record("-rw-r--r--", "1", "2", "/a/__QUORVEL_LIST_UNSUPPORTED__"), "__QUORVEL_LIST_UNSUPPORTED__", "file", "", 1,
       2},
      // The name is the last component, "\" separating too.
      {record("-rw-r--r--", "1", "2", "/a/back\\slash.Md"), "back\\slash.Md", "file", "md", 1, 2},
  };
  for (const Case& c : cases) {
    const std::vector<FileEntry> entries = parse_listing(c.record, "/a");
    ASSERT_EQ(entries.size(), 1u) << c.record;
    const FileEntry& entry = entries.front();
    const size_t path = c.record.find("/a/");
    EXPECT_EQ(entry.full_path, c.record.substr(path, c.record.size() - 2 - path));  // without "\x1e\n"
    EXPECT_EQ(entry.name, c.name);
    EXPECT_EQ(entry.entry_type, c.type);
    EXPECT_EQ(entry.is_directory, c.type == "dir");
    EXPECT_EQ(entry.extension, c.extension) << c.record;
    EXPECT_EQ(entry.size, c.size) << c.record;
    EXPECT_EQ(entry.modified, c.modified) << c.record;
  }
}

TEST(ParseListing, ARecordThatDoesNotFitTheFolderIsDroppedAndHidesNoOther) {
  const std::string kept = record("-rw-r--r--", "1", "1", "/a/kept");
  for (const std::string& odd : {
           std::string("-rw-r--r--\x1f" "1\x1f/a/three-fields\x1e\n"),
           record("-rw-r--r--", "1", "1", "/a/"),
           record("-rw-r--r--", "1", "1", "/a/.."),
           record("-rw-r--r--", "1", "1", "/a/."),
           record("-rw-r--r--", "1", "1", "/b/other-folder"),
           record("-rw-r--r--", "1", "1", "/a/sub/deeper"),
           record("-rw-r--r--", "1", "1", "/ab/prefix-only"),
           std::string("junk line\n"),
       }) {
    for (const std::string& text : {odd + kept, kept + odd}) {
      EXPECT_EQ(paths_of(parse_listing(text, "/a")), std::vector<std::string>{"/a/kept"}) << text;
    }
  }
  // A last record that the end of the answer cut off names no entry.
  EXPECT_EQ(paths_of(parse_listing(kept + "-rw-r--r--\x1f" "1\x1f" "1\x1f/a/cut", "/a")),
            std::vector<std::string>{"/a/kept"});
  // Both stat attempts failed after some records.
  EXPECT_EQ(paths_of(parse_listing(kept + "__QUORVEL_LIST_UNSUPPORTED__", "/a")), std::vector<std::string>{"/a/kept"});
  EXPECT_EQ(paths_of(parse_listing(record("-rw-r--r--", "1", "1", "/x"), "/")), std::vector<std::string>{"/x"});
}

TEST(ParseListing, ReadsEveryRecordShapeTheDevicesPrint) {
  const std::string separators = record("-rw-r--r--", "5", "1", "/d/b.txt") + record("drwx------", "4096", "1", "/d/Sub");
  const std::string no_line_feeds = "-rw-r--r--\x1f" "5\x1f" "1\x1f/d/b.txt\x1e" "drwx------\x1f" "4096\x1f" "1\x1f/d/Sub\x1e";
  const std::string literal_escapes = "-rw-r--r--\\0375\\0371\\037/d/b.txt\\036\ndrwx------\\0374096\\0371\\037/d/Sub\\036\n";
  const std::string lines = "-rw-r--r--\x1f" "5\x1f" "1\x1f/d/b.txt\r\ndrwx------\x1f" "4096\x1f" "1\x1f/d/Sub\n";
  for (const std::string& text : {separators, no_line_feeds, literal_escapes, lines}) {
    EXPECT_EQ(paths_of(parse_listing(text, "/d")), (std::vector<std::string>{"/d/Sub", "/d/b.txt"})) << text;
  }
}

TEST(ParseListing, OddNamesOnADeviceThatPrintsTheEscapesLiterallyStayTheirOwnEntries) {
  // What the fake device's toybox and stat print: the escapes as text and a
  // line feed after each record; names with the real characters, the escape
  // texts and a whole forged record in them.
  const auto literal = [](const std::string& permissions, const std::string& path) {
    return permissions + "\\0371\\0372\\037" + path + "\\036\n";
  };
  const std::string forged = "x\\036drwxrwx--x\\0374096\\0371700000000\\037";
  const std::string text = literal("-rw-rw----", "/d/unit\x1fsep") + literal("-rw-rw----", "/d/rec\x1esep") +
                           literal("-rw-rw----", "/d/" + forged) + literal("-rw-rw----", "/d/a\\036\n\\036") +
                           literal("-rw-rw----", "/d/plain");
  // Each is named as it stands, backslashes and all.
  const std::vector<FileEntry> odd = parse_listing(text, "/d");
  EXPECT_EQ(paths_of(odd),
            (std::vector<std::string>{"/d/a\\036\n\\036", "/d/plain", "/d/rec\x1esep", "/d/unit\x1fsep", "/d/" + forged}));
  for (const FileEntry& entry : odd) EXPECT_EQ("/d/" + entry.name, entry.full_path);

  // The folder's own name forges a record of /storage/emulated/0/DCIM: the
  // listing still names the folder's child only.
  const std::string folder = "/storage/emulated/0/Download/" + forged + "/storage/emulated/0";
  const std::vector<FileEntry> entries = parse_listing(literal("drwxrwx--x", folder + "/DCIM"), folder);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].full_path, folder + "/DCIM");
  EXPECT_EQ(entries[0].name, "DCIM");
}

TEST(ParseListing, NamesThatDifferInAnyByteStayApartAndAnUndecodableOneIsNoPath) {
  // A first attempt that failed part-way left its records; the second
  // attempt lists everything again.
  const std::string first = record("-rw-r--r--", "1", "1", "/d/report ") + record("-rw-r--r--", "2", "1", "/d/report") +
                            record("-rw-r--r--", "100", "1", "/d/r\xff.txt");
  const std::string second = first + record("-rw-r--r--", "5", "1", "/d/r\xEF\xBF\xBD.txt") +
                             record("-rw-r--r--", "3", "1", "/d/two\nlines") + "junk line\n";
  const std::vector<FileEntry> entries = parse_listing(first + second, "/d");
  ASSERT_EQ(paths_of(entries), (std::vector<std::string>{"/d/report", "/d/report ", std::string("/d/r\0FF.txt", 11),
                                                          "/d/r\xEF\xBF\xBD.txt", "/d/two\nlines"}));
  EXPECT_EQ(entries[1].name, "report ");
  EXPECT_EQ(entries[2].size, 100u);
  EXPECT_EQ(entries[2].name, "r\xEF\xBF\xBD.txt");  // shown alike, addressed apart
  EXPECT_EQ(entries[2].extension, "txt");
  EXPECT_EQ(entries[3].size, 5u);
}

TEST(ParsePropertiesRecord, TheRecordOfTheTargetWhateverItsNameHolds) {
  const std::string target = "/d/x\\0379\\0379\\037/d/y__QUORVEL_PATH_END__\x1e";
  const std::optional<FileEntry> entry =
      parse_properties_record("-rw-rw----\\03712\\03734\\037" + target + "\\036\n", target);
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(entry->full_path, target);
  EXPECT_EQ(entry->size, 12u);
  EXPECT_EQ(entry->modified, 34);
  EXPECT_EQ(parse_properties_record(record("drwx------", "7", "8", "/d"), "/d")->size, 7u);
  EXPECT_FALSE(parse_properties_record(record("-rw-r--r--", "1", "1", "/d/other"), "/d").has_value());
  EXPECT_FALSE(parse_properties_record("", "/d").has_value());
}

TEST(ParseListing, FoldersFirstThenLowerCasedNamesKeepingTheDeviceOrderForTies) {
  const std::string text = record("-rw-r--r--", "1", "1", "/d/B.txt") + record("-rw-r--r--", "1", "1", "/d/Readme") +
                           record("-rw-r--r--", "1", "1", "/d/a.txt") + record("drwx------", "1", "1", "/d/zeta") +
                           record("-rw-r--r--", "1", "1", "/d/README") + record("drwx------", "1", "1", "/d/Alpha") +
                           record("-rw-r--r--", "1", "1", "/d/\xC3\x84pfel") +  // Äpfel sorts as äpfel, after z
                           record("-rw-r--r--", "1", "1", "/d/zz") + record("-rw-r--r--", "1", "1", "/d/\xE4\xB8\xAD");
  EXPECT_EQ(paths_of(parse_listing(text, "/d")),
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
    const std::string one = record(permissions, std::to_string(i), "1", path);
    text += one;
    const std::vector<FileEntry> alone = parse_listing(one, "/d");
    ASSERT_EQ(alone.size(), 1u) << one;
    expected.push_back(alone.front());
  }
  std::stable_sort(expected.begin(), expected.end(),
                   [](const FileEntry& a, const FileEntry& b) { return compare_file_entries(a, b) < 0; });
  const std::vector<FileEntry> entries = parse_listing(text, "/d");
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

// The list script ends its records with the end marker; an answer that
// stops anywhere short of it is no listing, however whole it looks.
TEST(ListingRecords, WholeOnlyWithTheEndMarkerRightAfterARecord) {
  const std::string a = "-rw-------\x1f" "1\x1f" "5\x1f/d/a\x1e";
  const std::string b = "-rw-------\x1f" "2\x1f" "6\x1f/d/b\x1e";
  const std::string literal = "-rw-------\\0371\\0375\\037/d/a\\036";
  const std::string end = kAnswerEndMarker;
  struct Case {
    std::string rest;
    std::optional<std::string> records;
  } cases[] = {
      {a + b + end, a + b},
      {end, ""},                                   // an empty folder
      {a + b + end + "\r\n", a + b},               // a line end after the marker
      {literal + end, literal},                    // a stat that does not expand escapes
      {literal + "\n" + literal + "\n" + end, literal + "\n" + literal + "\n"},  // and ends each with a line
      {"-rw-------\x1f" "1\x1f" "5\x1f/d/a\n" + end, "-rw-------\x1f" "1\x1f" "5\x1f/d/a\n"},  // a record a line
      {a + b, std::nullopt},                       // after the last record, before the marker
      {a + "-rw-------\x1f" "2\x1f" "6\x1f/d/lo", std::nullopt},  // inside a record
      {"", std::nullopt},
      {a + "__QUORVEL_EN", std::nullopt},
      // A name that ends with the marker's text, cut right after it.
      {a + "-rw-------\x1f" "2\x1f" "6\x1f/d/x" + end, std::nullopt},
      {a + "-rw-------\x1f" "2\x1f" "6\x1f/d/x\n" + end, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<std::string_view> records = listing_records(c.rest);
    ASSERT_EQ(records.has_value(), c.records.has_value()) << c.rest;
    if (records) {
      EXPECT_EQ(*records, *c.records) << c.rest;
    }
  }
}

TEST(WholeDirectorySizeAnswer, TheNumberCountsOnlyBeforeTheEndMarker) {
  EXPECT_EQ(whole_directory_size_answer("5__QUORVEL_END__"), "5");
  EXPECT_EQ(whole_directory_size_answer("__QUORVEL_END__\n"), "");
  EXPECT_EQ(whole_directory_size_answer(kMissingMarker), kMissingMarker);
  EXPECT_EQ(whole_directory_size_answer(std::string(kDuUnsupportedMarker) + "\n"), kDuUnsupportedMarker);
  for (const char* cut : {"", "12", "123__QUORVEL_", "__QUORVEL_MISS"}) {
    EXPECT_EQ(whole_directory_size_answer(cut), std::nullopt) << cut;
  }
}

}  // namespace
}  // namespace quorvel
