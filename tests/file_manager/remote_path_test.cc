/*
 * Checks the remote-path helpers against tables of inputs. They cover how typed text is cleaned
 * into a device path and when the root is refused, the NUL and undecodable-name refusals,
 * whole-component dot detection and resolution, single-quote shell quoting, protected-path
 * matching, and the shown and properties names. Each row streams its input as the failure message,
 * so a failing row names itself.
 */
#include "file_manager/remote_path.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

// Folds a Result into one comparable string: the path on success, otherwise the error after
// "error: ". This lets one table column hold either outcome.
std::string normalized(const std::string& text, bool allow_root) {
  Result<std::string> path = normalize_remote_path(text, allow_root);
  return path.ok() ? *path : "error: " + path.error();
}

TEST(NormalizeRemotePath, CleansTypedTextAndKeepsDevicePathsAsWritten) {
  // Expected value for rows whose only meaning is the root when allow_root is false; it is built
  // with the same prefix that normalized adds.
  const std::string refused = std::string("error: ") + kPathNotSupported;
  // Each row gives the input text and the expected result with allow_root true and false; the two
  // columns differ only for spellings of the root such as "///" or "\\".
  struct Case {
    std::string text;
    std::string root_allowed;
    std::string root_refused;
  } cases[] = {
      {"", "/sdcard", "/sdcard"},
      {" \xE3\x80\x80\t", "/sdcard", "/sdcard"},
      {"sdcard\\Download", "/sdcard/Download", "/sdcard/Download"},
      {"  \"\"/sdcard/Music/\"  ", "/sdcard/Music", "/sdcard/Music"},
      {"\"\"", "/sdcard", "/sdcard"},
      {"///", "/", refused},
      {"/", "/", refused},
      {"\\", "/", refused},
      {"//", "/", refused},
      {"/a//b/", "/a//b", "/a//b"},
      {"/sdcard/./x/..", "/sdcard/./x/..", "/sdcard/./x/.."},
      // A path the device gave keeps every byte: these name other entries
      // than their trimmed twins.
      {"/sdcard/report ", "/sdcard/report ", "/sdcard/report "},
      {"/sdcard/wide\xE3\x80\x80", "/sdcard/wide\xE3\x80\x80", "/sdcard/wide\xE3\x80\x80"},
      {"/sdcard/say\"", "/sdcard/say\"", "/sdcard/say\""},
      {"/sdcard/back\\slash", "/sdcard/back\\slash", "/sdcard/back\\slash"},
      {"/sdcard/line\nfeed", "/sdcard/line\nfeed", "/sdcard/line\nfeed"},
  };
  for (const Case& c : cases) {
    // Both settings run for every row. For example, "///" gives "/" when the root is allowed and
    // the refusal otherwise, while "/a//b/" loses only its trailing slash and keeps the doubled
    // one.
    EXPECT_EQ(normalized(c.text, true), c.root_allowed) << c.text;
    EXPECT_EQ(normalized(c.text, false), c.root_refused) << c.text;
  }
}

TEST(NormalizeRemotePath, RefusesANulCharacterAnywhere) {
  // Lengths are passed explicitly because a literal stops at its first NUL. Without 12 the first
  // text would be just "/sdcard/a" (9 bytes) and would never reach the NUL.
  for (const std::string& text : {std::string("/sdcard/a\0/b", 12), std::string("\0", 1), std::string(" x\0", 3)}) {
    Result<std::string> path = normalize_remote_path(text, true);
    // ASSERT ends the iteration before error() is read from a result that did not fail.
    ASSERT_FALSE(path.ok());
    EXPECT_EQ(path.error(), kPathHoldsNul);
  }
}

TEST(UndecodablePathText, KeepsEveryOtherPathApartAndIsRefusedAsAPath) {
  // The bad byte becomes a NUL followed by its two hex digits: "/d/r" (4) + NUL "FF" (3) + ".txt"
  // (4) is 11 bytes, which is why the length is given.
  EXPECT_EQ(undecodable_path_text("/d/r\xff.txt"), std::string("/d/r\0FF.txt", 11));
  // A real U+FFFD and valid characters stay; each byte of a bad sequence
  // has its own escape, so two bad names never meet.
  EXPECT_EQ(undecodable_path_text("\xEF\xBF\xBD\xE4\xB8\xAD\xE4\xB8 \xC0\xAF"),
            std::string("\xEF\xBF\xBD\xE4\xB8\xAD\0E4\0B8 \0C0\0AF", 19));
  // Different bad bytes give different escapes, so two undecodable names never turn into the same
  // text.
  EXPECT_NE(undecodable_path_text("/d/r\xfe"), undecodable_path_text("/d/r\xff"));
  // The escaped text is refused under both root settings, and with the not-UTF-8 error rather than
  // the NUL error it would otherwise meet.
  for (const bool allow_root : {true, false}) {
    Result<std::string> path = normalize_remote_path(undecodable_path_text("/storage/emulated/0/r\xff.txt"), allow_root);
    ASSERT_FALSE(path.ok());
    EXPECT_EQ(path.error(), kNameNotUtf8);
  }
}

TEST(HasDotSegment, OnlyWholeComponents) {
  // In each true case "." or ".." stands as a whole component between slashes or at an end,
  // including a bare ".." with no slash at all.
  for (const char* path : {"/sdcard/.", "/sdcard/..", "/storage/self/primary/..", "/sdcard/./x", "/./", "/a/../b", ".."}) {
    EXPECT_TRUE(has_dot_segment(path)) << path;
  }
  // Dots inside longer names, an empty component and backslashes do not count; only "/" separates
  // components here.
  for (const char* path : {"/sdcard/..hidden", "/sdcard/.x", "/sdcard/x.", "/sdcard/...", "/", "/a//b", "/a\\..\\b"}) {
    EXPECT_FALSE(has_dot_segment(path)) << path;
  }
}

TEST(ShellQuote, WrapsInSingleQuotesAndSplicesEachQuote) {
  // Inside single quotes the shell expands nothing, so $ and backquotes pass through exactly as
  // written.
  EXPECT_EQ(shell_quote("/sdcard/a b$`x`"), "'/sdcard/a b$`x`'");
  // A quote ends the quoted run, is added inside double quotes, and the run reopens: It's becomes
  // 'It' then "'" then 's'.
  EXPECT_EQ(shell_quote("It's"), "'It'\"'\"'s'");
  // Empty input still yields a pair of quotes, so it stays one empty argument rather than
  // vanishing.
  EXPECT_EQ(shell_quote(""), "''");
}

TEST(ResolveDotSegments, EverySpellingOfAProtectedPathResolvesToIt) {
  struct Case {
    const char* path;
    const char* resolved;
  } cases[] = {
      {"//storage/emulated/0", "/storage/emulated/0"},
      {"/storage//emulated/0", "/storage/emulated/0"},
      {"/sdcard/.", "/sdcard"},
      {"/sdcard/../sdcard", "/sdcard"},
      {"/sdcard/Download/..", "/sdcard"},
      {"/./data/./", "/data"},
      {"/..", "/"},
      {"/sdcard/../../..", "/"},
      {"/sdcard/..hidden/.x", "/sdcard/..hidden/.x"},
      {"/sdcard/report ", "/sdcard/report "},
  };
  // Doubled slashes collapse, and ".." never climbs above the root: "/sdcard/../../.." ends at
  // "/". Names that only start with dots, and trailing spaces, pass through unchanged.
  for (const Case& c : cases) EXPECT_EQ(resolve_dot_segments(c.path), c.resolved) << c.path;
}

TEST(ProtectedPaths, WholePathsIgnoringAsciiCaseOnly) {
  // The whole path must match, with ASCII letters compared without case, so "/SDCARD" and
  // "/storage/Emulated/0" count.
  for (const char* path : {"/", "/data", "/SDCARD", "/system", "/Storage", "/storage/emulated", "/storage/Emulated/0"}) {
    EXPECT_TRUE(is_protected_path(path)) << path;
  }
  // A deeper path, a longer name sharing a prefix, and a non-ASCII look-alike letter are all
  // outside the protected set.
  for (const char* path : {"/sdcard/Download", "/sdcardx", "/storage/emulated/0/DCIM", "/datа" /* Cyrillic a */}) {
    EXPECT_FALSE(is_protected_path(path)) << path;
  }
}

TEST(Names, ShownAndPropertiesNamesFollowTheirRules) {
  struct Case {
    const char* path;
    const char* shown;
    const char* properties;
  } cases[] = {
      {"/sdcard/Download/a.txt", "a.txt", "a.txt"},
      {"/sdcard/Download/.", "Download", "Download"},
      {"/sdcard/..", "/sdcard/..", "/sdcard/.."},
      {"/", "/", "/"},
      {"/sdcard/report ", "report ", "report "},
      // A device name may be blank or hold backslashes and line feeds.
      {"/sdcard/\xE3\x80\x80", "/sdcard/\xE3\x80\x80", "\xE3\x80\x80"},
      {"/sdcard/ ", "/sdcard/ ", " "},
      {"/sdcard/\n", "/sdcard/\n", "\n"},
      {"/sdcard/a\\b", "a\\b", "a\\b"},
      {"/sdcard/ab\\", "ab\\", "ab\\"},
      {"/storage/emulated/0", "0", "0"},
  };
  // shown_name gives the last component and skips a trailing "."; it falls back to the whole path
  // for ".." and for blank names. properties_name differs only for blank names, where it gives the
  // name itself.
  for (const Case& c : cases) {
    EXPECT_EQ(shown_name(c.path), c.shown) << c.path;
    EXPECT_EQ(properties_name(c.path), c.properties) << c.path;
  }
  // Joining onto the root adds no second slash, and spaces in the name are kept as written.
  EXPECT_EQ(join_remote_path("/", "a"), "/a");
  EXPECT_EQ(join_remote_path("/sdcard", "a b"), "/sdcard/a b");
}

}  // namespace
}  // namespace quorvel
