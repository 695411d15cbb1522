// Readers of the package manager's output, on captured text.
#include "app_manager/package_listing.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

// Each case pins where the path ends and the name begins. The first path itself contains "==", so
// only a split at the last '=' leaves "alpha.beta.notes" as the name. A leading '=' gives an empty
// path, read as none. A trailing '=' gives no name and no entry. The "package:" prefix is matched
// case-sensitively, after spaces and '\r' are trimmed.
TEST(PmListLine, SplitsAtTheLastEqualsSign) {
  struct Case {
    const char* line;
    std::optional<PackageEntry> expected;
  } cases[] = {
      {"package:/data/app/~~Xy9==/alpha.beta.notes-Ab3==/base.apk=alpha.beta.notes",
       PackageEntry{"alpha.beta.notes", "user", "/data/app/~~Xy9==/alpha.beta.notes-Ab3==/base.apk"}},
      {"  package:com.example.app \r", PackageEntry{"com.example.app", "user", std::nullopt}},
      {"package:=com.example.app", PackageEntry{"com.example.app", "user", std::nullopt}},
      {"package:/system/app/x.apk=", std::nullopt},
      {"package:", std::nullopt},
      {"Package:com.example.app", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_pm_list_line(c.line, "user"), c.expected) << c.line;
}

// The user listing is read first, so com.a keeps type "user" and path "/a.apk" and its system
// duplicate is dropped: 2 + 2 entries less 1 duplicate leaves 3, in listing order.
TEST(PmList, DedupKeepsTheFirstListingsEntry) {
  std::vector<PackageEntry> entries = parse_pm_list("package:/a.apk=com.a\npackage:com.b\n", "user");
  for (PackageEntry& e : parse_pm_list("package:/sys/a.apk=com.a\npackage:/sys/c.apk=com.c\n", "system")) {
    entries.push_back(e);
  }
  entries = dedup_package_entries(entries);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0], (PackageEntry{"com.a", "user", "/a.apk"}));
  // The third entry is com.c, the system listing's only new name.
  EXPECT_EQ(entries[2].app_type, "system");
  auto paths = build_apk_path_map(entries);
  // com.b was listed without a path, so only com.a and com.c get a path.
  EXPECT_EQ(paths.size(), 2u);
  EXPECT_EQ(paths["com.c"], "/sys/c.apk");
}

// The dump covers several cases: a line with two versionName markers, a package not asked for, a
// label line without its colon, a header missing its closing bracket, a NULL label with an empty
// version, a label in double quotes, and a versionName under a later section.
constexpr const char* kDump =
    "Packages:\n"
    "  Package [com.example.notes] (1a2b):\n"
    "    versionCode=231 minSdk=24 targetSdk=34\n"
    "    versionName=  2.3.1 beta versionName=9\n"
    "    versionName=3.0\n"
    "    application-label:'Let's Talk'\n"
    "    nonLocalizedLabel=Other\n"
    "  Package [com.unlisted] (3c):\n"
    "    versionName=7.7\n"
    "    application-label:'Unlisted'\n"
    "  Package [com.example.two] (4d):\n"
    "    application-label without colon\n"
    "    nonLocalizedLabel=My Notes\n"
    "  Package [com.example.null\n"
    "    nonLocalizedLabel=NULL\n"
    "    versionName=\n"
    "  Package [com.example.quoted] (5e):\n"
    "    application-label: \"'Quoted'\" \n"
    "Dexopt state:\n"
    "    versionName=4.4\n";

TEST(PackageDump, FirstValueWinsForListedPackagesOnly) {
  PackageDump dump = parse_package_dump(
      kDump, {"com.example.notes", "com.example.two", "com.example.null", "com.example.quoted", "com.absent"});
  // Leading spaces are skipped and the value ends at the next space. So "2.3.1" is kept over
  // "beta", over the second marker on the same line and over the later "3.0".
  EXPECT_EQ(dump.versions["com.example.notes"], "2.3.1");
  // The outer apostrophes are stripped but the one inside "Let's" stays. The later
  // nonLocalizedLabel does not replace it.
  EXPECT_EQ(dump.labels["com.example.notes"], "Let's Talk");
  EXPECT_FALSE(dump.labels.count("com.unlisted"));
  EXPECT_FALSE(dump.versions.count("com.unlisted"));
  // The line without a colon gives nothing and is not read for the next marker.
  EXPECT_EQ(dump.labels["com.example.two"], "My");
  // Neither the NULL label nor the empty versionName is recorded for this package, whose header
  // also lacks its closing bracket.
  EXPECT_FALSE(dump.labels.count("com.example.null"));
  EXPECT_FALSE(dump.versions.count("com.example.null"));
  // Apostrophes are stripped before double quotes, so inner ones stay.
  EXPECT_EQ(dump.labels["com.example.quoted"], "'Quoted'");
  // The current package stays across later sections of the dump.
  EXPECT_EQ(dump.versions["com.example.quoted"], "4.4");
}

TEST(AppRows, FallbackLabelsAndMissingVersions) {
  // The fallback is the text after the last dot. When that text is empty, or only a space as in
  // "a. ", the whole name is returned.
  EXPECT_EQ(fallback_app_label("alpha.beta.notes"), "notes");
  EXPECT_EQ(fallback_app_label("alpha.beta."), "alpha.beta.");
  EXPECT_EQ(fallback_app_label("notes"), "notes");
  EXPECT_EQ(fallback_app_label("a. "), "a. ");

  PackageDump dump;
  dump.labels["com.a"] = "Alpha";
  dump.versions["com.b"] = "2.0";
  auto rows = build_app_rows({{"com.a", "user", "/a.apk"}, {"com.b", "system", std::nullopt}}, dump);
  // The dump has no version for com.a, so "--" fills its place.
  EXPECT_EQ(rows[0], (AppInfo{"com.a", "Alpha", "--", "user"}));
  // The dump has no label for com.b, so the fallback takes "b" from the name.
  EXPECT_EQ(rows[1], (AppInfo{"com.b", "b", "2.0", "system"}));
}

TEST(PmPath, PathsOfPackageLinesOnly) {
  // Only lines that start with "package:" after trimming count. The prefix with a blank path is
  // skipped.
  EXPECT_EQ(parse_pm_path_output("package:/data/app/x/base.apk\r\njunk\npackage:  \n  package:/data/app/x/split_a.apk \n"),
            (std::vector<std::string>{"/data/app/x/base.apk", "/data/app/x/split_a.apk"}));
  EXPECT_TRUE(parse_pm_path_output("Error: unknown package\n").empty());
}

// A valid name is dot-separated segments, each non-empty and starting with an ASCII letter,
// followed by letters, digits or underscores. Shell characters, slashes, newlines, hyphens, spaces
// and non-ASCII bytes all fail.
TEST(PackageNameSyntax, LettersDigitsUnderscoresInDottedSegments) {
  for (const char* good : {"a", "com.example.app", "A1_b.c2", "android", "com.example_x.y_"}) {
    EXPECT_TRUE(is_valid_package_name(good)) << good;
  }
  for (const char* bad : {"", "a;reboot", "$(id)", "../x", "com.example\nreboot", "com..app", ".com", "com.",
                          "1com", "com.1x", "com.ex ample", "com/x", "com.ex-ample", "c\xC3\xA9"}) {
    EXPECT_FALSE(is_valid_package_name(bad)) << bad;
  }
}

}  // namespace
}  // namespace quorvel
