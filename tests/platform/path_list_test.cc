/*
 * Tests that path_with_extra_folders_from appends folders to a PATH value under Windows or POSIX
 * rules. It adds only folders not already present and keeps existing entries as they are, empty
 * ones included. It fails with an error text when a folder cannot be written into the list.
 */
#include "platform/path_list.h"

#include <gtest/gtest.h>

#include "device_bridge/adb.h"

namespace quorvel {
namespace {

// An unset PATH yields just the folders. A trailing separator, or a doubled or "." step, still
// matches an existing entry. A repeated folder is added once. A quoted entry holding ";" is one
// entry. Name case counts, so "C:\Tools" keeps "C:\tools" apart. A folder holding ";" is quoted,
// and needless quotes are dropped.
TEST(WindowsPathList, AppendsMissingFoldersAndKeepsTheRest) {
  struct Case {
    std::optional<std::string> path;
    std::vector<std::string> folders;
    std::string expected;
  } cases[] = {
      {std::nullopt, {"C:\\tools"}, "C:\\tools"},
      {"C:\\a;;C:\\b", {"C:\\b\\"}, "C:\\a;;C:\\b"},
      {"C:\\a", {"D:\\x", "D:\\x"}, "C:\\a;D:\\x"},
      {"\"C:\\semi;colon\";C:\\b", {"C:\\b"}, "\"C:\\semi;colon\";C:\\b"},
      {"C:\\tools\\", {"c:/tools"}, "C:\\tools\\"},
      {"C:\\Tools", {"C:\\tools"}, "C:\\Tools;C:\\tools"},
      {"C:\\a\\.\\b", {"C:\\a\\b", "C:\\a//b/"}, "C:\\a\\.\\b"},
      {"C:\\a", {"D:\\x;y"}, "C:\\a;\"D:\\x;y\""},
      {"C:\\a;\"C:\\b\"", {"C:\\c"}, "C:\\a;C:\\b;C:\\c"},  // quotes only where needed
  };
  for (const Case& c : cases) {
    Result<std::string> value = path_with_extra_folders_from(c.path, c.folders, windows_path_rules());
    ASSERT_TRUE(value.ok()) << value.error();
    EXPECT_EQ(*value, c.expected) << c.path.value_or("<unset>");
  }
}

// A Windows entry cannot hold a quote, so the join fails instead of appending.
TEST(WindowsPathList, RefusesAnEntryWithAQuote) {
  Result<std::string> value = path_with_extra_folders_from("C:\\a", {"C:\\b\"c"}, windows_path_rules());
  ASSERT_FALSE(value.ok());
  EXPECT_EQ(value.error(), "拼接 PATH 失败: path segment contains `\"`");
}

// Slash kind, drive-letter case and repeated or trailing separators are ignored. "C:x" is
// drive-relative and so differs from "C:\x", and ".." is never resolved.
TEST(WindowsPathList, FolderEquality) {
  EXPECT_TRUE(same_windows_folder("C:\\x\\", "c:/x"));
  EXPECT_TRUE(same_windows_folder("C:\\\\x\\\\y", "C:\\x\\y"));
  EXPECT_FALSE(same_windows_folder("C:\\x", "C:x"));
  EXPECT_FALSE(same_windows_folder("C:\\x\\..\\y", "C:\\y"));
  EXPECT_TRUE(same_windows_folder("", ""));
}

TEST(PosixPathList, AppendsAndRefusesWhatCannotBeJoined) {
  struct Case {
    std::optional<std::string> path;
    std::vector<std::string> folders;
    std::string expected;
  } cases[] = {
      {std::nullopt, {"/opt/adb"}, "/opt/adb"},
      {"", {"/opt/adb"}, "/opt/adb"},  // an empty PATH gains no entry for the working folder
      {"/usr/bin::/bin", {"/bin/"}, "/usr/bin::/bin"},
      {"/usr/bin", {"/opt/x", "/opt//x/."}, "/usr/bin:/opt/x"},
      {"/usr/bin", {"/opt/\"q\""}, "/usr/bin:/opt/\"q\""},
  };
  for (const Case& c : cases) {
    Result<std::string> value = path_with_extra_folders_from(c.path, c.folders, posix_path_rules());
    ASSERT_TRUE(value.ok()) << value.error();
    EXPECT_EQ(*value, c.expected);
  }
  // POSIX entries are never quoted, so a folder holding ":" is refused, while quotes pass through
  // as plain characters.
  Result<std::string> refused = path_with_extra_folders_from("/usr/bin", {"/opt/a:b"}, posix_path_rules());
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "拼接 PATH 失败: path segment contains separator `:`");
}

}  // namespace
}  // namespace quorvel
