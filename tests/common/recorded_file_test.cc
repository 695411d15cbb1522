// Files of the program's own that another program reads and removes (the
// terminal's start script): recorded before they are made, held by the run
// that made them, and removed by a later run only once that run has gone and
// the reader has had its time; nothing else of such a name is touched.
#include "common/recorded_file.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "support/env_scope.h"
#include "support/temp_dir.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::names_in;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

constexpr const char* kPrefix = "quorvel_t_";
constexpr const char* kSuffix = ".sh";

// A file made, written and handed over as the terminal's launcher does it.
std::unique_ptr<RecordedFile> handed_over_file(const fs::path& parent, const std::string& content) {
  Result<std::unique_ptr<RecordedFile>> file = RecordedFile::create(parent, kPrefix, kSuffix);
  if (!file) return nullptr;
  if (!(*file)->file()->write(content)) return nullptr;
  (*file)->finish();
  (*file)->hand_over(0ms);
  return std::move(*file);
}

// Another run of the program that makes a file in `parent` and hands it
// over. With `keep_running` it goes on until kill() (the test's SIGKILL);
// without, it kills itself with SIGKILL at once, leaving the file and its
// record as a killed run does.
class OtherRun {
 public:
  OtherRun(const fs::path& parent, bool keep_running) {
    int report[2];
    int hold[2];
    if (::pipe(report) != 0 || ::pipe(hold) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(report[0]);
      ::close(hold[1]);
      std::unique_ptr<RecordedFile> file = handed_over_file(parent, "echo from another run\n");
      if (!file) std::_Exit(1);
      const std::string path = file->path().string();
      if (::write(report[1], path.data(), path.size()) != static_cast<ssize_t>(path.size())) std::_Exit(1);
      ::close(report[1]);
      char byte;
      if (keep_running) (void)::read(hold[0], &byte, 1);
      ::raise(SIGKILL);
    }
    ::close(report[1]);
    ::close(hold[0]);
    hold_ = hold[1];
    std::string path;
    char buffer[512];
    for (ssize_t got; (got = ::read(report[0], buffer, sizeof buffer)) > 0;) path.append(buffer, static_cast<size_t>(got));
    ::close(report[0]);
    path_ = path;
    if (!keep_running) wait_killed();
  }
  ~OtherRun() { kill(); }
  // Ends it by SIGKILL; true when it was so ended.
  bool kill() {
    if (pid_ <= 0) return false;
    ::close(hold_);
    return wait_killed();
  }
  const fs::path& path() const { return path_; }

 private:
  bool wait_killed() {
    int status = 0;
    const bool killed = ::waitpid(pid_, &status, 0) == pid_ && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    pid_ = -1;
    return killed;
  }
  pid_t pid_ = -1;
  int hold_ = -1;
  fs::path path_;
};

class RecordedFileTest : public ::testing::Test {
 protected:
  RecordedFileTest() { env_.set("XDG_STATE_HOME", (state_ / "state").string()); }
  std::vector<std::string> records() const { return names_in(*recorded_files_folder()); }
  void sweep(std::chrono::milliseconds read_within = 0ms) {
    remove_abandoned_recorded_files(dir_.path(), kPrefix, kSuffix, read_within);
  }

  TempDir state_;
  testing::EnvScope env_;
  TempDir dir_;
};

TEST_F(RecordedFileTest, IsRecordedBeforeItIsReadAndLeavesNoRecordOnceGone) {
  fs::path path;
  {
    Result<std::unique_ptr<RecordedFile>> file = RecordedFile::create(dir_.path(), kPrefix, kSuffix);
    ASSERT_TRUE(file.ok()) << file.error();
    path = (*file)->path();
    EXPECT_EQ(path.parent_path(), dir_.path());
    EXPECT_EQ(records(), std::vector<std::string>{path.filename().string() + ".record"});
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  }
  // Never handed over: it goes with its record.
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(records(), std::vector<std::string>{});

  // Handed over, and removed by its reader: the next file made forgets it.
  std::unique_ptr<RecordedFile> read = handed_over_file(dir_.path(), "echo read\n");
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(records().size(), 1u);
  fs::remove(read->path());
  std::unique_ptr<RecordedFile> next = handed_over_file(dir_.path(), "echo next\n");
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(records(), std::vector<std::string>{next->path().filename().string() + ".record"});
}

// What is swept and what stays, each beside a killed run's file that goes,
// so that a sweep that did nothing would not pass.
TEST_F(RecordedFileTest, OnlyAKilledRunsOwnFileGoesOnceItsReaderHadItsTime) {
  // A file of such a name that no record names: the user's, or another
  // program's.
  write_file(dir_ / "quorvel_t_5-5.sh", "theirs");
  // A killed run's file that another file has replaced since.
  OtherRun replaced_run(dir_.path(), false);
  ASSERT_FALSE(replaced_run.path().empty());
  fs::remove(replaced_run.path());
  write_file(replaced_run.path(), "a new file of that name");
  // Held: its run still runs.
  OtherRun running(dir_.path(), true);
  ASSERT_FALSE(running.path().empty());
  // This process's own, handed over a moment ago.
  std::unique_ptr<RecordedFile> own = handed_over_file(dir_.path(), "echo own\n");
  ASSERT_NE(own, nullptr);
  // Killed just after it started a reader.
  OtherRun killed(dir_.path(), false);
  ASSERT_FALSE(killed.path().empty());
  EXPECT_EQ(records().size(), 4u);

  // Within the reader's time nothing goes but the record that proves nothing.
  sweep(10min);
  for (const fs::path& stays : {dir_ / "quorvel_t_5-5.sh", replaced_run.path(), running.path(), own->path(),
                                killed.path()}) {
    EXPECT_TRUE(fs::exists(stays)) << stays;
  }
  EXPECT_EQ(read_file(replaced_run.path()), "a new file of that name");
  EXPECT_EQ(records().size(), 3u);

  sweep();
  EXPECT_FALSE(fs::exists(killed.path()));
  for (const fs::path& stays : {dir_ / "quorvel_t_5-5.sh", replaced_run.path(), running.path(), own->path()}) {
    EXPECT_TRUE(fs::exists(stays)) << stays;
  }
  EXPECT_EQ(read_file(dir_ / "quorvel_t_5-5.sh"), "theirs");
  EXPECT_EQ(records().size(), 2u);

  // A sweep of another folder, or of another kind of name, leaves it.
  ASSERT_TRUE(running.kill());
  remove_abandoned_recorded_files(dir_ / "elsewhere", kPrefix, kSuffix, 0ms);
  remove_abandoned_recorded_files(dir_.path(), kPrefix, ".ps1", 0ms);
  remove_abandoned_recorded_files(dir_.path(), "quorvel_other_", kSuffix, 0ms);
  EXPECT_TRUE(fs::exists(running.path()));
  // Once its run has gone, the next sweep takes it.
  sweep();
  EXPECT_FALSE(fs::exists(running.path()));
  EXPECT_TRUE(fs::exists(own->path()));
  EXPECT_EQ(records(), std::vector<std::string>{own->path().filename().string() + ".record"});
}

TEST_F(RecordedFileTest, TheReadersTimeCountsFromTheHandOver) {
  OtherRun killed(dir_.path(), false);
  ASSERT_FALSE(killed.path().empty());
  const std::vector<std::string> record = records();
  ASSERT_EQ(record.size(), 1u);
  sweep(10s);
  EXPECT_TRUE(fs::exists(killed.path()));
  // As if the hand-over had come eleven seconds ago.
  const fs::path record_path = *recorded_files_folder() / record[0];
  fs::last_write_time(record_path, fs::last_write_time(record_path) - 11s);
  sweep(10s);
  EXPECT_FALSE(fs::exists(killed.path()));
  EXPECT_EQ(records(), std::vector<std::string>{});
}

TEST_F(RecordedFileTest, WithoutAStateFolderTheFileIsMadeAndNothingIsSwept) {
  env_.unset("XDG_STATE_HOME");
  env_.set("HOME", "relative/home");
  EXPECT_EQ(recorded_files_folder(), std::nullopt);
  OtherRun killed(dir_.path(), false);
  ASSERT_FALSE(killed.path().empty());
  EXPECT_EQ(read_file(killed.path()), "echo from another run\n");
  sweep();
  EXPECT_TRUE(fs::exists(killed.path()));
}

}  // namespace
}  // namespace quorvel
