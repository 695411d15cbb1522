/*
 * Tests the Windows environment helpers: reading variables as UTF-8 through an EnvScope, finding
 * the executable, working and temporary folders, converting paths between UTF-8 and UTF-16, and
 * classifying files with links followed. Each test keeps its files in a TempDir, and
 * WorkingFolderScope puts the working folder back when the test ends.
 */
#include <gtest/gtest.h>

#include "platform/env.h"
#include "support/env_scope.h"
#include "support/temp_dir.h"
#include "windows/child_tool.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using testing::EnvScope;
using testing::TempDir;

TEST(Win32Env, VariablesSetEmptyAndUnsetInUtf8) {
  EnvScope env;
  env.set("QUORVEL_TEXT", "中文 ü value");
  env.set("QUORVEL_EMPTY", "");
  env.unset("QUORVEL_GONE");
  EXPECT_EQ(get_env("QUORVEL_TEXT"), "中文 ü value");
  EXPECT_EQ(get_env("quorvel_text"), "中文 ü value");  // names ignore case on Windows
  EXPECT_EQ(get_env("QUORVEL_EMPTY"), "");
  // An unset variable gives nullopt, while one set to empty gives "".
  EXPECT_EQ(get_env("QUORVEL_GONE"), std::nullopt);

  // Longer than any first guess of a buffer; 32767 is the system's limit.
  const std::string long_value(30000, 'x');
  env.set("QUORVEL_LONG", long_value);
  const std::optional<std::string> read = get_env("QUORVEL_LONG");
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->size(), long_value.size());
  // EXPECT_TRUE keeps a mismatch from printing both 30000-character strings.
  EXPECT_TRUE(*read == long_value);
}

TEST(Win32Env, Folders) {
  const std::optional<fs::path> executable = executable_folder();
  ASSERT_TRUE(executable.has_value());
  // child_tool() relies on this file sitting beside the test program.
  EXPECT_TRUE(fs::exists(*executable / "child_tool.exe")) << path_to_utf8(*executable);

  TempDir dir;
  const fs::path folder = dir / "工作";
  fs::create_directories(folder);
  testing::WorkingFolderScope in_folder(folder);
  const std::optional<fs::path> working = working_folder();
  ASSERT_TRUE(working.has_value());
  // fs::equivalent compares the folders themselves, so another spelling of the same folder still
  // matches.
  EXPECT_TRUE(fs::equivalent(*working, folder)) << path_to_utf8(*working);

  const fs::path temp = temp_folder();
  EXPECT_EQ(file_kind_following_links(temp), FileKind::kFolder) << path_to_utf8(temp);
  EXPECT_FALSE(path_to_utf8(temp).ends_with("\\")) << path_to_utf8(temp);
}

TEST(Win32Env, Utf8PathsRoundTrip) {
  const std::string text = "C:\\Users\\用户\\ü\\adb.exe";
  const fs::path path = path_from_utf8(text);
  // The native form is UTF-16, holding the same characters as the UTF-8 text.
  EXPECT_EQ(path.native(), L"C:\\Users\\\u7528\u6237\\\u00fc\\adb.exe");
  EXPECT_EQ(path_to_utf8(path), text);
  EXPECT_EQ(path_to_utf8(path.filename()), "adb.exe");
}

TEST(Win32Env, FileKinds) {
  TempDir dir;
  testing::write_file(dir / "文件.exe", "x");
  fs::create_directories(dir / "folder.exe");
  EXPECT_EQ(file_kind_following_links(dir / "文件.exe"), FileKind::kFile);
  EXPECT_EQ(file_kind_following_links(dir / "folder.exe"), FileKind::kFolder);
  EXPECT_EQ(file_kind_following_links(dir / "missing.exe"), std::nullopt);
  // A missing parent folder gives nullopt, as a missing file does.
  EXPECT_EQ(file_kind_following_links(dir / "missing" / "deeper.exe"), std::nullopt);

  std::error_code ec;
  fs::create_symlink(dir / "文件.exe", dir / "link.exe", ec);
  // Every check below needs this link, so without it the test is skipped.
  if (ec) GTEST_SKIP() << "this account may not make symbolic links, so the link cases cannot be made: " << ec.message();
  EXPECT_EQ(file_kind_following_links(dir / "link.exe"), FileKind::kFile);
  fs::create_directory_symlink(dir / "folder.exe", dir / "folder-link", ec);
  // Only the folder-link check depends on this second link.
  if (!ec) {
    EXPECT_EQ(file_kind_following_links(dir / "folder-link"), FileKind::kFolder);
  }
  fs::remove(dir / "文件.exe");
  // Once its target is removed, the link resolves to nothing.
  EXPECT_EQ(file_kind_following_links(dir / "link.exe"), std::nullopt);  // dangling
}

}  // namespace
}  // namespace quorvel
