#include "file_manager/local_paths.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include "platform/env.h"
#include "platform/text.h"
#include "support/temp_dir.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

TEST(CleanLocalText, TrimsAndStripsQuoteRunsAtBothEnds) {
  struct Case {
    const char* text;
    const char* cleaned;
  } cases[] = {
      {"  \"\"C:\\Users\\me\\Downloads\" \xE3\x80\x80", "C:\\Users\\me\\Downloads"},
      {"\" /tmp/out \"", "/tmp/out"},
      {"/tmp/say \"hi\" folder", "/tmp/say \"hi\" folder"},
      {"\"\"\"", ""},
      {" \t", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(clean_local_text(c.text), c.cleaned) << c.text;
}

TEST(LocalPathOf, AnExistingEntryIsTakenAsWrittenAndOnlyOtherTextsAreCleaned) {
  TempDir dir;
  write_file(dir / "report ", "trailing space");
  write_file(dir / "report", "the twin");
  const std::string exact = (dir / "report ").string();
  EXPECT_EQ(local_path_of(exact), exact);
  EXPECT_EQ(local_path_of(" \"" + exact), (dir / "report").string());
  EXPECT_EQ(local_path_of("\"" + (dir / "missing").string() + "\" "), (dir / "missing").string());
}

TEST(LocalPathArgument, ATextThatLooksLikeAnOptionIsMadeAPath) {
  EXPECT_EQ(local_path_argument("-rf"), "./-rf");
  EXPECT_EQ(local_path_argument("/tmp/-x"), "/tmp/-x");
  EXPECT_EQ(local_base_name("/tmp/photos/"), "photos");
  EXPECT_EQ(local_base_name("notes.txt"), "notes.txt");
}

TEST(MoveIntoPlace, ReplacesFilesAndMergesFoldersAsACopyIntoTheFolderWould) {
  TempDir dir;
  const fs::path out = dir / "out";
  write_file(out / "a.txt", "old a");
  write_file(out / "keep.txt", "untouched");
  write_file(out / "tree" / "old.txt", "old inside");
  write_file(out / "tree" / "same.txt", "old same");

  const std::optional<fs::path> staging = out / ".quorvel-pull-1-0";
  ASSERT_TRUE(fs::create_directory(*staging));

  write_file(*staging / "a.txt", "new a");
  write_file(*staging / "tree" / "same.txt", "new same");
  write_file(*staging / "tree" / "deep" / "b.txt", "new deep");
  ASSERT_TRUE(move_into_place(*staging, out).ok());

  EXPECT_EQ(read_file(out / "a.txt"), "new a");
  EXPECT_EQ(read_file(out / "keep.txt"), "untouched");
  EXPECT_EQ(read_file(out / "tree" / "old.txt"), "old inside");
  EXPECT_EQ(read_file(out / "tree" / "same.txt"), "new same");
  EXPECT_EQ(read_file(out / "tree" / "deep" / "b.txt"), "new deep");
}

TEST(MoveIntoPlace, AFileMeetingAFolderFailsAndLeavesTheFolder) {
  TempDir dir;
  const fs::path out = dir / "out";
  write_file(out / "clash" / "inside.txt", "mine");
  write_file(dir / "staging" / "clash", "a file");
  Result<void> moved = move_into_place(dir / "staging", out);
  ASSERT_FALSE(moved.ok());
  EXPECT_NE(moved.error().find("clash"), std::string::npos) << moved.error();
  EXPECT_EQ(read_file(out / "clash" / "inside.txt"), "mine");
}

// A clash anywhere is found before the first move: the user's folder keeps
// every old file, whatever the directory's order.
TEST(MoveIntoPlace, AClashDeepInsideMovesNothing) {
  TempDir dir;
  const fs::path out = dir / "out";
  const fs::path staging = dir / "staging";
  for (int i = 0; i < 20; ++i) {
    write_file(out / "copy" / ("f" + std::to_string(i)), "old " + std::to_string(i));
    write_file(staging / "copy" / ("f" + std::to_string(i)), "new " + std::to_string(i));
  }
  write_file(out / "copy" / "sub" / "x" / "mine.txt", "mine");
  write_file(staging / "copy" / "sub" / "x", "a file");
  Result<void> moved = move_into_place(staging, out);
  ASSERT_FALSE(moved.ok());
  EXPECT_EQ(moved.error(), "本地已有同名文件夹，无法放入文件: " + (out / "copy" / "sub" / "x").string());
  for (int i = 0; i < 20; ++i) EXPECT_EQ(read_file(out / "copy" / ("f" + std::to_string(i))), "old " + std::to_string(i));
  EXPECT_EQ(read_file(out / "copy" / "sub" / "x" / "mine.txt"), "mine");
}

#ifndef _WIN32
// A move the system refuses after others were made (here one into a linked
// folder on another file system, which a rename cannot reach) undoes them:
// the replaced file is back, the copy's file is back in the staging folder.
TEST(MoveIntoPlace, AMoveThatFailsHalfwayIsUndone) {
  TempDir dir;
  const fs::path elsewhere = "/dev/shm/quorvel-move-test-" + std::to_string(::getpid());
  struct stat here {}, there {};
  if (::stat(dir.path().c_str(), &here) != 0 || ::stat("/dev/shm", &there) != 0 || here.st_dev == there.st_dev) {
    GTEST_SKIP() << "no second file system at /dev/shm on this machine";
  }
  write_file(elsewhere / "b.txt", "old b");
  const fs::path out = dir / "out";
  write_file(out / "a.txt", "old a");
  fs::create_directory_symlink(elsewhere, out / "z");
  const fs::path staging = dir / "staging";
  write_file(staging / "a.txt", "new a");
  write_file(staging / "z" / "b.txt", "new b");

  Result<void> moved = move_into_place(staging, out);
  const std::string old_a = read_file(out / "a.txt");
  const std::string old_b = read_file(elsewhere / "b.txt");
  const std::string copy_a = read_file(staging / "a.txt");
  std::error_code ignored;
  fs::remove_all(elsewhere, ignored);
  ASSERT_FALSE(moved.ok());
  // The move across file systems failed, after a.txt had moved: not a clash
  // refused before anything moved.
  EXPECT_EQ(moved.error().find("本地已有同名"), std::string::npos) << moved.error();
  EXPECT_EQ(old_a, "old a");
  EXPECT_EQ(old_b, "old b");
  EXPECT_EQ(copy_a, "new a");
}
#endif

}  // namespace
}  // namespace quorvel
