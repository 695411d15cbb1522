// Staging folders of copies: locked while a copy uses them, recorded as the
// program's own, and removed by the next pull into the same folder once a
// crash has left them; nothing else of a staging name is ever touched.
#include "common/staging_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "common/crashed_copy.h"
#include "platform/env.h"
#include "platform/folder_lock.h"
#include "platform/process.h"
#include "support/env_scope.h"
#include "support/temp_dir.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#endif

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using testing::names_in;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// The program's state folder, and with it the ownership records, in a
// folder of the test's own.
class StagingFolderTest : public ::testing::Test {
 protected:
  StagingFolderTest() {
    env_.set("XDG_STATE_HOME", (state_ / "state").string());
    env_.set("LOCALAPPDATA", (state_ / "state").string());
  }
  std::vector<std::string> records() const { return names_in(*staging_records_folder()); }

  TempDir state_;
  testing::EnvScope env_;
  TempDir dir_;
};

TEST_F(StagingFolderTest, IsNewLockedRecordedAndGoesWithWhatWasCopiedIntoIt) {
  fs::path path;
  {
    Result<std::unique_ptr<StagingFolder>> staging = StagingFolder::create(dir_.path());
    ASSERT_TRUE(staging.ok()) << staging.error();
    path = (*staging)->path();
    EXPECT_EQ(path.parent_path(), dir_.path());
    EXPECT_TRUE(is_staging_folder_name(path.filename().string())) << path;
    EXPECT_TRUE(fs::is_empty(path));
    EXPECT_EQ(records(), std::vector<std::string>{path.filename().string() + ".record"});
    Result<std::unique_ptr<StagingFolder>> second = StagingFolder::create(dir_.path());
    ASSERT_TRUE(second.ok());
    EXPECT_NE((*second)->path(), path);
    EXPECT_EQ(FolderLock::try_take(path), nullptr) << "held by its copy";
    write_file(path / "half.bin", "half a file");
    // A pull into the same folder meanwhile leaves both alone.
    remove_abandoned_staging_folders(dir_.path());
    EXPECT_TRUE(fs::exists(path / "half.bin"));
    EXPECT_TRUE(fs::exists((*second)->path()));
  }
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(fs::is_empty(dir_.path()));
  EXPECT_EQ(records(), std::vector<std::string>{});
}

TEST(StagingFolder, OnlyOurNamesAreOurs) {
  for (const char* name : {".quorvel-pull-123-0", ".quorvel-pull-0-17"}) EXPECT_TRUE(is_staging_folder_name(name));
  for (const char* name : {".quorvel-pull-", ".quorvel-pull-1", ".quorvel-pull-1-", ".quorvel-pull--1",
                           ".quorvel-pull-1-2-3", ".quorvel-pull-a-1", "quorvel-pull-1-2", ".Quorvel-pull-1-2",
                           ".quorvel-pull-1-2.bak"}) {
    EXPECT_FALSE(is_staging_folder_name(name)) << name;
  }
}

TEST_F(StagingFolderTest, WithoutAStateFolderCopiesWorkAndNothingIsSwept) {
  env_.unset("XDG_STATE_HOME");
  env_.unset("LOCALAPPDATA");
  env_.set("HOME", "relative/home");
  EXPECT_EQ(staging_records_folder(), std::nullopt);
  Result<std::unique_ptr<StagingFolder>> staging = StagingFolder::create(dir_.path());
  ASSERT_TRUE(staging.ok()) << staging.error();
  const fs::path path = (*staging)->path();
  staging = make_error("dropped");
  EXPECT_FALSE(fs::exists(path));
}

// One folder has one lock however its path is spelled (on Windows in any
// case), and another folder has a lock of its own.
TEST(FolderLock, OneLockPerFolderHoweverItIsSpelled) {
  TempDir dir;
  fs::create_directories(dir / "Stage" / "sub");
  fs::create_directories(dir / "Stage-2");
  Result<std::unique_ptr<FolderLock>> held = FolderLock::hold(dir / "Stage");
  ASSERT_TRUE(held.ok()) << held.error();
  EXPECT_EQ(FolderLock::try_take(dir / "Stage" / "sub" / ".."), nullptr);
#ifdef _WIN32
  EXPECT_EQ(FolderLock::try_take(dir / "STAGE"), nullptr);
#endif
  EXPECT_NE(FolderLock::try_take(dir / "Stage-2"), nullptr);
  EXPECT_NE(FolderLock::try_take(dir / "Stage" / "sub"), nullptr);
}

#ifndef _WIN32
// What a crash left goes; the user's folders of staging names, a folder a
// pull delivered, one a running copy holds, one that took a crashed
// folder's place, and links of our names (and what they point to) stay.
TEST_F(StagingFolderTest, TheNextPullRemovesOnlyWhatACrashLeftThere) {
  const fs::path out = dir_ / "out";
  write_file(out / ".quorvel-pull-2024-06" / "notes.txt", "the user's");
  write_file(out / ".quorvel-pull-123-4" / "deep" / "photo.jpg", "the user's too");
  write_file(out / ".quorvel-pull-5-5" / "song.mp3", "delivered by a pull");
  write_file(out / "mine" / "photo.jpg", "the user's");
  write_file(dir_ / "elsewhere" / "keep.txt", "outside");
  fs::create_directory_symlink(dir_ / "elsewhere", out / ".quorvel-pull-444-2");

  const fs::path crashed = testing::crashed_copy(out);
  ASSERT_FALSE(crashed.empty());
  const fs::path replaced = testing::crashed_copy(out);
  ASSERT_FALSE(replaced.empty());
  fs::remove_all(replaced);
  write_file(replaced / "report.txt", "the user's folder under that name now");
  const fs::path other_folder = testing::crashed_copy(dir_ / "elsewhere");
  ASSERT_FALSE(other_folder.empty());
  Result<std::unique_ptr<StagingFolder>> running = StagingFolder::create(out);
  ASSERT_TRUE(running.ok()) << running.error();
  write_file((*running)->path() / "part.bin", "copying");
  ASSERT_EQ(records().size(), 4u);

  remove_abandoned_staging_folders(out);
  EXPECT_FALSE(fs::exists(crashed));
  EXPECT_EQ(read_file(out / ".quorvel-pull-2024-06" / "notes.txt"), "the user's");
  EXPECT_EQ(read_file(out / ".quorvel-pull-123-4" / "deep" / "photo.jpg"), "the user's too");
  EXPECT_EQ(read_file(out / ".quorvel-pull-5-5" / "song.mp3"), "delivered by a pull");
  EXPECT_EQ(read_file(out / "mine" / "photo.jpg"), "the user's");
  EXPECT_EQ(read_file(replaced / "report.txt"), "the user's folder under that name now");
  EXPECT_EQ(read_file((*running)->path() / "part.bin"), "copying");
  EXPECT_TRUE(fs::is_symlink(out / ".quorvel-pull-444-2"));
  EXPECT_EQ(read_file(dir_ / "elsewhere" / "keep.txt"), "outside");
  EXPECT_EQ(read_file(other_folder / "half.bin"), "half a copy");
  // The records of the running copy and of the other folder's crash stay.
  EXPECT_EQ(records().size(), 2u);

  remove_abandoned_staging_folders(dir_ / "elsewhere");
  EXPECT_FALSE(fs::exists(other_folder));
  EXPECT_EQ(read_file(dir_ / "elsewhere" / "keep.txt"), "outside");
  EXPECT_EQ(records().size(), 1u);
}

// A move that a crash cut short left files of the user's set aside in its
// staging folder: the next sweep puts each back at its place (over the
// copy's file that took it, or where none did yet) before the folder goes;
// a folder with one that cannot go back stays whole, as does one of the
// older layout whose set-aside files name no place. What a finished move
// discarded goes with its folder.
TEST_F(StagingFolderTest, TheSweepPutsBackWhatACrashedMoveSetAside) {
  const fs::path out = dir_ / "out";
  write_file(out / "a.jpg", "new a, moved in before the crash");
  write_file(out / "untouched.jpg", "old untouched");
  write_file(out / "blocked" / "inside.txt", "a folder the user made since");

  const fs::path cut = testing::crashed_copy(out);
  ASSERT_FALSE(cut.empty());
  write_file(cut / kSetAsideFolder / "a.jpg", "old a");
  // Set aside, and the copy's file not yet in its place.
  write_file(cut / kSetAsideFolder / "sub" / "b.jpg", "old b");
  write_file(cut / "copy" / "sub" / "b.jpg", "new b");

  const fs::path blocked = testing::crashed_copy(out);
  ASSERT_FALSE(blocked.empty());
  write_file(blocked / kSetAsideFolder / "blocked", "old file where a folder is now");

  const fs::path older = testing::crashed_copy(out);
  ASSERT_FALSE(older.empty());
  write_file(older / ".quorvel-replaced" / "0", "old file of an older layout");

  const fs::path finished = testing::crashed_copy(out);
  ASSERT_FALSE(finished.empty());
  write_file(finished / kDiscardedFolder / "untouched.jpg", "replaced by a finished move");
  ASSERT_EQ(records().size(), 4u);

  remove_abandoned_staging_folders(out);
  EXPECT_EQ(read_file(out / "a.jpg"), "old a");
  EXPECT_EQ(read_file(out / "sub" / "b.jpg"), "old b");
  EXPECT_EQ(read_file(out / "untouched.jpg"), "old untouched");
  EXPECT_FALSE(fs::exists(cut));
  EXPECT_FALSE(fs::exists(finished));
  EXPECT_EQ(read_file(blocked / kSetAsideFolder / "blocked"), "old file where a folder is now");
  EXPECT_EQ(read_file(out / "blocked" / "inside.txt"), "a folder the user made since");
  EXPECT_EQ(read_file(older / ".quorvel-replaced" / "0"), "old file of an older layout");
  EXPECT_EQ(records().size(), 2u);
}

// Held by a copy of another running instance of the program.
TEST_F(StagingFolderTest, AFolderAnotherProcessHoldsStays) {
  const fs::path held = testing::crashed_copy(dir_.path());
  ASSERT_FALSE(held.empty());
  const fs::path ready = state_ / "ready";
  ProcessRequest holder;
  holder.program = "/bin/sh";
  // It holds the lock until the test ends it.
  holder.args = {"-c", "exec flock \"$0\" sh -c ': > \"$1\"; exec sleep 100000' sh \"$1\"", held.string(),
                 ready.string()};
  Result<std::unique_ptr<ChildProcess>> child = spawn_child(holder);
  ASSERT_TRUE(child.ok()) << child.error();
  while (!fs::exists(ready) && !(*child)->try_wait()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(fs::exists(ready)) << "flock never took the folder";
  remove_abandoned_staging_folders(dir_.path());
  EXPECT_EQ(read_file(held / "half.bin"), "half a copy");
  (*child)->end(std::chrono::milliseconds(1000));
  remove_abandoned_staging_folders(dir_.path());
  EXPECT_FALSE(fs::exists(held));
  EXPECT_EQ(records(), std::vector<std::string>{});
}

// A folder mounted inside a crashed copy's staging folder keeps its files;
// the rest goes, and the staging folder itself once the mount has gone.
TEST_F(StagingFolderTest, TheSweepNeverReachesPastAMountPoint) {
  const fs::path crashed = testing::crashed_copy(dir_.path());
  ASSERT_FALSE(crashed.empty());
  const fs::path mounted = state_ / "mounted";
  write_file(mounted / "keep.txt", "on the mounted folder");
  write_file(mounted / "deep" / "keep.bin", "deeper");
  ASSERT_TRUE(fs::create_directory(crashed / "mnt"));

  // The mount lives in a mount namespace of a child of its own, so that it
  // goes with the child whatever happens.
  const uid_t uid = ::getuid();
  const gid_t gid = ::getgid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (uid != 0) {
      if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) std::_Exit(10);
      std::ofstream("/proc/self/setgroups") << "deny";
      std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
      std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
    } else if (::unshare(CLONE_NEWNS) != 0) {
      std::_Exit(11);
    }
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) std::_Exit(12);
    if (::mount(mounted.c_str(), (crashed / "mnt").c_str(), nullptr, MS_BIND, nullptr) != 0) std::_Exit(13);
    if (!fs::exists(crashed / "mnt" / "keep.txt")) std::_Exit(14);
    remove_abandoned_staging_folders(crashed.parent_path());
    if (fs::exists(crashed / "half.bin")) std::_Exit(15);
    std::_Exit(fs::exists(crashed / "mnt" / "keep.txt") ? 0 : 16);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10-13: the mount could not be made; 15: the rest stayed; 16: the mount's files went";
  EXPECT_EQ(read_file(mounted / "keep.txt"), "on the mounted folder");
  EXPECT_EQ(read_file(mounted / "deep" / "keep.bin"), "deeper");
  EXPECT_EQ(names_in(crashed), std::vector<std::string>{"mnt"});
  EXPECT_EQ(records().size(), 1u);

  remove_abandoned_staging_folders(crashed.parent_path());
  EXPECT_FALSE(fs::exists(crashed));
  EXPECT_EQ(records(), std::vector<std::string>{});
}

// With no file descriptor left for its lock, the folder just made goes and
// the answer names the cause; nothing is tried a hundred times over.
TEST_F(StagingFolderTest, ALockFailureLeavesNothingAndNamesTheCause) {
  // Everything made once before, so that only the folder's own opening needs
  // a descriptor below.
  ASSERT_TRUE(StagingFolder::create(dir_.path()).ok());
  bool saw_lock_failure = false;
  for (int spare = 0; spare < 4; ++spare) {
    std::vector<int> taken;
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) taken.push_back(fd);
    for (int i = 0; i < spare && !taken.empty(); ++i) {
      ::close(taken.back());
      taken.pop_back();
    }
    Result<std::unique_ptr<StagingFolder>> staging = StagingFolder::create(dir_.path());
    const std::string answer = staging ? "<ok>" : staging.error();
    staging = make_error("dropped");
    for (int fd : taken) ::close(fd);
    if (answer == "<ok>") continue;
    SCOPED_TRACE(answer);
    EXPECT_EQ(answer.find("File exists"), std::string::npos);
    if (answer == "无法锁定暂存文件夹: " + os_error_message(EMFILE)) saw_lock_failure = true;
    EXPECT_EQ(names_in(dir_.path()), std::vector<std::string>{});
    EXPECT_EQ(records(), std::vector<std::string>{});
  }
  EXPECT_TRUE(saw_lock_failure);
}
#endif

}  // namespace
}  // namespace quorvel
