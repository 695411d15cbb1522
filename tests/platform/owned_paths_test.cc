// The program's own temporary files and folders: fresh owner-only entries
// removed when their owner drops them, and what the program's end does with
// those still there, an entry handed to another program included.
#include "platform/owned_paths.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "platform/program_end.h"
#include "support/temp_dir.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;

TEST(TemporaryEntry, FreshOwnerOnlyEntriesThatGoWithTheirOwner) {
  TempDir dir;
  Result<std::unique_ptr<TemporaryEntry>> file = TemporaryEntry::new_file(dir.path(), "quorvel_t_", ".sh");
  Result<std::unique_ptr<TemporaryEntry>> other = TemporaryEntry::new_file(dir.path(), "quorvel_t_", ".sh");
  ASSERT_TRUE(file.ok() && other.ok());
  EXPECT_NE((*file)->path(), (*other)->path());
  EXPECT_EQ((*file)->path().parent_path(), dir.path());
  EXPECT_EQ(fs::status((*file)->path()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_TRUE((*file)->file()->write("echo hi\n").ok());
  EXPECT_EQ(read_file((*file)->path()), "echo hi\n");

  const fs::path file_path = (*file)->path();
  file->reset();
  EXPECT_FALSE(fs::exists(file_path));

  // At a path named beforehand: made there, or refused when anything holds
  // it (a link planted there is neither followed nor removed).
  Result<std::unique_ptr<TemporaryEntry>> named = TemporaryEntry::new_file_at(dir / "named.sh");
  ASSERT_TRUE(named.ok()) << named.error();
  EXPECT_EQ((*named)->path(), dir / "named.sh");
  fs::create_symlink(dir / "target", dir / "link.sh");
  for (const char* taken : {"named.sh", "link.sh"}) {
    Result<std::unique_ptr<TemporaryEntry>> again = TemporaryEntry::new_file_at(dir / taken);
    ASSERT_FALSE(again.ok()) << taken;
    EXPECT_TRUE(already_exists_error(again.error())) << again.error();
  }
  EXPECT_TRUE(fs::is_symlink(dir / "link.sh"));
  EXPECT_FALSE(fs::exists(dir / "target"));
  named->reset();
  EXPECT_FALSE(fs::exists(dir / "named.sh"));
}

// The end cannot be undone, so each run of it is a child process of its own.
// What it removes: an entry still owned, a handed-over one that its reader
// never read once its time is up. What it waits for: a handed-over entry
// while its reader still has time, which the reader here reads whole only
// after the end has begun, and then removes itself.
TEST(OwnedPathsDeathTest, TheEndRemovesWhatIsLeftButLetsAReaderReadFirst) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto end_with_entries = []() -> int {
    TempDir dir;
    auto owned = TemporaryEntry::new_file(dir.path(), "quorvel_owned_", "");
    auto unread = TemporaryEntry::new_file(dir.path(), "quorvel_unread_", ".sh");
    auto awaited = TemporaryEntry::new_file(dir.path(), "quorvel_awaited_", ".sh");
    if (!owned.ok() || !unread.ok() || !awaited.ok()) return 2;
    if (!(*awaited)->file()->write("the whole script\n").ok()) return 2;
    const fs::path owned_path = (*owned)->path();
    const fs::path unread_path = (*unread)->path();
    const fs::path awaited_path = (*awaited)->path();
    (*unread)->hand_over(std::chrono::milliseconds(0));
    // Far longer than any machine needs: the reader's removal ends the wait.
    (*awaited)->hand_over(std::chrono::minutes(10));

    std::string read_by_the_reader;
    std::thread reader([&] {
      while (!program_is_ending()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      read_by_the_reader = read_file(awaited_path);
      fs::remove(awaited_path);
    });
    end_program_work();
    reader.join();
    std::fprintf(stderr, "read: %s\n", read_by_the_reader.c_str());
    if (fs::exists(owned_path)) return 3;
    if (fs::exists(unread_path)) return 4;
    if (read_by_the_reader != "the whole script\n") return 5;
    if (TemporaryEntry::new_file(dir.path(), "quorvel_late_", "").ok()) return 6;
    return 0;
  };
  EXPECT_EXIT(std::_Exit(end_with_entries()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace quorvel
