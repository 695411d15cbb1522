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

// The move as a pull makes it: the copy, the side folder and its discarded
// name inside one staging folder.
Result<void> move_from_staging(const fs::path& staging, const fs::path& destination) {
  return move_into_place(staging / "copy", destination, staging / "aside", staging / "done");
}

TEST(MoveIntoPlace, ReplacesFilesAndMergesFoldersAsACopyIntoTheFolderWould) {
  TempDir dir;
  const fs::path out = dir / "out";
  write_file(out / "a.txt", "old a");
  write_file(out / "keep.txt", "untouched");
  write_file(out / "tree" / "old.txt", "old inside");
  write_file(out / "tree" / "same.txt", "old same");

  const fs::path staging = out / ".quorvel-pull-1-0";
  write_file(staging / "copy" / "a.txt", "new a");
  write_file(staging / "copy" / "tree" / "same.txt", "new same");
  write_file(staging / "copy" / "tree" / "deep" / "b.txt", "new deep");
  ASSERT_TRUE(move_from_staging(staging, out).ok());

  EXPECT_EQ(read_file(out / "a.txt"), "new a");
  EXPECT_EQ(read_file(out / "keep.txt"), "untouched");
  EXPECT_EQ(read_file(out / "tree" / "old.txt"), "old inside");
  EXPECT_EQ(read_file(out / "tree" / "same.txt"), "new same");
  EXPECT_EQ(read_file(out / "tree" / "deep" / "b.txt"), "new deep");
  // What was replaced waits under its discarded name, in the same places,
  // and nothing is left to put back.
  EXPECT_EQ(read_file(staging / "done" / "a.txt"), "old a");
  EXPECT_EQ(read_file(staging / "done" / "tree" / "same.txt"), "old same");
  EXPECT_FALSE(fs::exists(staging / "aside"));
}

TEST(MoveIntoPlace, AFileMeetingAFolderFailsAndLeavesTheFolder) {
  TempDir dir;
  const fs::path out = dir / "out";
  write_file(out / "clash" / "inside.txt", "mine");
  write_file(dir / "staging" / "copy" / "clash", "a file");
  Result<void> moved = move_from_staging(dir / "staging", out);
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
    write_file(staging / "copy" / "copy" / ("f" + std::to_string(i)), "new " + std::to_string(i));
  }
  write_file(out / "copy" / "sub" / "x" / "mine.txt", "mine");
  write_file(staging / "copy" / "copy" / "sub" / "x", "a file");
  Result<void> moved = move_from_staging(staging, out);
  ASSERT_FALSE(moved.ok());
  EXPECT_EQ(moved.error(), "本地已有同名文件夹，无法放入文件: " + (out / "copy" / "sub" / "x").string());
  for (int i = 0; i < 20; ++i) EXPECT_EQ(read_file(out / "copy" / ("f" + std::to_string(i))), "old " + std::to_string(i));
  EXPECT_EQ(read_file(out / "copy" / "sub" / "x" / "mine.txt"), "mine");
}

#ifndef _WIN32
// A move the system refuses after others were made (here one into a linked
// folder on another file system, which a rename cannot reach) undoes them:
// every replaced file is back, every file of the copy is back in the copy.
// The refused move's name sorts after forty others, and the moves go in the
// order of the names, so it fails after they moved whatever order the
// directory lists them in.
TEST(MoveIntoPlace, AMoveThatFailsHalfwayIsUndone) {
  TempDir dir;
  const fs::path elsewhere = "/dev/shm/quorvel-move-test-" + std::to_string(::getpid());
  struct stat here {}, there {};
  if (::stat(dir.path().c_str(), &here) != 0 || ::stat("/dev/shm", &there) != 0 || here.st_dev == there.st_dev) {
    GTEST_SKIP() << "no second file system at /dev/shm on this machine";
  }
  write_file(elsewhere / "b.txt", "old b");
  const fs::path out = dir / "out";
  const fs::path staging = dir / "staging";
  constexpr int kBefore = 40;
  for (int i = 0; i < kBefore; ++i) {
    const std::string name = "f" + std::to_string(100 + i);
    write_file(out / name, "old " + name);
    write_file(staging / "copy" / name, "new " + name);
    write_file(staging / "copy" / ("fresh" + std::to_string(i)), "only new");
  }
  fs::create_directory_symlink(elsewhere, out / "zz");
  write_file(staging / "copy" / "zz" / "b.txt", "new b");

  Result<void> moved = move_from_staging(staging, out);
  const std::string old_b = read_file(elsewhere / "b.txt");
  std::error_code ignored;
  fs::remove_all(elsewhere, ignored);
  ASSERT_FALSE(moved.ok());
  // The move across file systems failed: not a clash refused before
  // anything moved.
  EXPECT_EQ(moved.error().find("本地已有同名"), std::string::npos) << moved.error();
  EXPECT_EQ(old_b, "old b");
  for (int i = 0; i < kBefore; ++i) {
    const std::string name = "f" + std::to_string(100 + i);
    EXPECT_EQ(read_file(out / name), "old " + name);
    EXPECT_EQ(read_file(staging / "copy" / name), "new " + name);
    EXPECT_FALSE(fs::exists(out / ("fresh" + std::to_string(i))));
  }
}
#endif

}  // namespace
}  // namespace quorvel
