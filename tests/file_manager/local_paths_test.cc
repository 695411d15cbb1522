#include "file_manager/local_paths.h"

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

}  // namespace
}  // namespace quorvel
