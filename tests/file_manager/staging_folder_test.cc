// Staging folders of pulls: locked while a pull uses them, removed by the
// next pull into the same folder once a crash has left them.
#include "file_manager/staging_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/folder_lock.h"
#include "platform/process.h"
#include "support/temp_dir.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

TEST(StagingFolder, IsNewLockedAndGoesWithWhatWasCopiedIntoIt) {
  TempDir dir;
  fs::path path;
  {
    Result<std::unique_ptr<StagingFolder>> staging = StagingFolder::create(dir.path());
    ASSERT_TRUE(staging.ok()) << staging.error();
    path = (*staging)->path();
    EXPECT_EQ(path.parent_path(), dir.path());
    EXPECT_TRUE(is_staging_folder_name(path.filename().string())) << path;
    EXPECT_TRUE(fs::is_empty(path));
    Result<std::unique_ptr<StagingFolder>> second = StagingFolder::create(dir.path());
    ASSERT_TRUE(second.ok());
    EXPECT_NE((*second)->path(), path);
    EXPECT_EQ(FolderLock::try_take(path), nullptr) << "held by its pull";
    write_file(path / "half.bin", "half a file");
    // A pull into the same folder meanwhile leaves both alone.
    remove_abandoned_staging_folders(dir.path());
    EXPECT_TRUE(fs::exists(path / "half.bin"));
    EXPECT_TRUE(fs::exists((*second)->path()));
  }
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(StagingFolder, OnlyOurNamesAreOurs) {
  for (const char* name : {".quorvel-pull-123-0", ".quorvel-pull-0-17"}) EXPECT_TRUE(is_staging_folder_name(name));
  for (const char* name : {".quorvel-pull-", ".quorvel-pull-1", ".quorvel-pull-1-", ".quorvel-pull--1",
                           ".quorvel-pull-1-2-3", ".quorvel-pull-a-1", "quorvel-pull-1-2", ".Quorvel-pull-1-2",
                           ".quorvel-pull-1-2.bak"}) {
    EXPECT_FALSE(is_staging_folder_name(name)) << name;
  }
}

// What a crash left goes; what a running pull holds, names that are not ours,
// files and links of our names (and what they point to) stay.
TEST(StagingFolder, TheNextPullRemovesOnlyWhatACrashLeft) {
  TempDir dir;
  const fs::path out = dir / "out";
  write_file(out / ".quorvel-pull-111-0" / "big.bin", "half a file");
  write_file(out / ".quorvel-pull-111-0" / "tree" / "deep.txt", "more");
  write_file(out / ".quorvel-pull-222-3" / "other.bin", "held by a running pull");
  write_file(out / ".quorvel-pull-notours" / "keep.txt", "not ours");
  write_file(out / ".quorvel-pull-333-1", "a file, not a folder");
  write_file(out / "mine" / "photo.jpg", "the user's");
  write_file(dir / "elsewhere" / "keep.txt", "outside");
#ifndef _WIN32
  fs::create_directory_symlink(dir / "elsewhere", out / ".quorvel-pull-444-2");
#endif
  std::unique_ptr<FolderLock> running = FolderLock::hold(out / ".quorvel-pull-222-3");
  ASSERT_NE(running, nullptr);

  remove_abandoned_staging_folders(out);
  EXPECT_FALSE(fs::exists(out / ".quorvel-pull-111-0"));
  EXPECT_TRUE(fs::exists(out / ".quorvel-pull-222-3" / "other.bin"));
  EXPECT_TRUE(fs::exists(out / ".quorvel-pull-notours" / "keep.txt"));
  EXPECT_TRUE(fs::is_regular_file(out / ".quorvel-pull-333-1"));
  EXPECT_TRUE(fs::exists(out / "mine" / "photo.jpg"));
  EXPECT_TRUE(fs::exists(dir / "elsewhere" / "keep.txt"));
#ifndef _WIN32
  EXPECT_TRUE(fs::is_symlink(out / ".quorvel-pull-444-2"));
#endif

  // Once its pull has gone (a crash drops the lock with the process), it goes too.
  running.reset();
  remove_abandoned_staging_folders(out);
  EXPECT_FALSE(fs::exists(out / ".quorvel-pull-222-3"));
}

// One folder has one lock however its path is spelled (on Windows in any
// case), and another folder has a lock of its own.
TEST(FolderLock, OneLockPerFolderHoweverItIsSpelled) {
  TempDir dir;
  fs::create_directories(dir / "Stage" / "sub");
  fs::create_directories(dir / "Stage-2");
  std::unique_ptr<FolderLock> held = FolderLock::hold(dir / "Stage");
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(FolderLock::try_take(dir / "Stage" / "sub" / ".."), nullptr);
#ifdef _WIN32
  EXPECT_EQ(FolderLock::try_take(dir / "STAGE"), nullptr);
#endif
  EXPECT_NE(FolderLock::try_take(dir / "Stage-2"), nullptr);
  EXPECT_NE(FolderLock::try_take(dir / "Stage" / "sub"), nullptr);
}

#ifndef _WIN32
// Held by a pull of another running instance of the program.
TEST(StagingFolder, AFolderAnotherProcessHoldsStays) {
  TempDir dir;
  const fs::path held = dir / ".quorvel-pull-555-0";
  const fs::path ready = dir / "ready";
  write_file(held / "part.bin", "copying");
  ProcessRequest holder;
  holder.program = "/bin/sh";
  holder.args = {"-c", "exec flock \"$0\" sh -c ': > \"$1\"; sleep 30' sh \"$1\"", held.string(), ready.string()};
  Result<std::unique_ptr<ChildProcess>> child = spawn_child(holder);
  ASSERT_TRUE(child.ok()) << child.error();
  for (int i = 0; i < 500 && !fs::exists(ready); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(fs::exists(ready)) << "flock never took the folder";
  remove_abandoned_staging_folders(dir.path());
  EXPECT_TRUE(fs::exists(held / "part.bin"));
  (*child)->end(std::chrono::milliseconds(1000));
  remove_abandoned_staging_folders(dir.path());
  EXPECT_FALSE(fs::exists(held));
}
#endif

}  // namespace
}  // namespace quorvel
