// Where the mirroring client is looked for, and in which order.
#include "mirroring/scrcpy_locate.h"

#include <gtest/gtest.h>

#include "mirroring/scrcpy_install.h"
#include "support/env_scope.h"
#include "support/recording_app_handle.h"
#include "support/temp_dir.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using testing::EnvScope;
using testing::RecordingAppHandle;
using testing::TempDir;

TEST(ScrcpyCandidatesTest, BasesInSearchOrder) {
  // Search order: the resource folder first. Then the executable folder with resources only,
  // followed by up to five ancestors, each giving resources and then quorveladbtool/resources.
  // Last comes the working folder, with quorveladbtool/resources before resources.
  const std::vector<fs::path> expected = {
      "/res",
      "/a/b/c/d/e/f/resources",
      "/a/b/c/d/e/resources",
      "/a/b/c/d/e/quorveladbtool/resources",
      "/a/b/c/d/resources",
      "/a/b/c/d/quorveladbtool/resources",
      "/a/b/c/resources",
      "/a/b/c/quorveladbtool/resources",
      "/a/b/resources",
      "/a/b/quorveladbtool/resources",
      "/a/resources",
      "/a/quorveladbtool/resources",
      "/work/quorveladbtool/resources",
      "/work/resources",
  };
  EXPECT_EQ(scrcpy_candidate_bases(fs::path("/res"), fs::path("/a/b/c/d/e/f"), fs::path("/work")), expected);

  // Fewer than five ancestors: the root is the last one. Unknown folders
  // leave their bases out.
  const std::vector<fs::path> shallow = {"/opt/resources", "/resources", "/quorveladbtool/resources"};
  // The executable folder itself never gets the quorveladbtool entry, as /opt shows, while the
  // root as an ancestor gets both.
  EXPECT_EQ(scrcpy_candidate_bases(std::nullopt, fs::path("/opt"), std::nullopt), shallow);
  const std::vector<fs::path> working_only = {"/w/quorveladbtool/resources", "/w/resources"};
  EXPECT_EQ(scrcpy_candidate_bases(std::nullopt, std::nullopt, fs::path("/w")), working_only);
}

TEST(ScrcpyCandidatesTest, FiveFoldersPerBase) {
  // The folders are appended to the list given, most specific architecture first, and earlier
  // entries are kept.
  std::vector<fs::path> list = {"/earlier"};
  scrcpy_candidate_dirs(list, "/base");
  const std::vector<fs::path> expected = {"/earlier",
                                          "/base/scrcpy/linux/x86_64",
                                          "/base/scrcpy/linux/x64",
                                          "/base/scrcpy/linux/x86",
                                          "/base/scrcpy/linux",
                                          "/base/scrcpy"};
  EXPECT_EQ(list, expected);
  // 70 is 14 bases times 5 folders. The bases are the resource folder, the executable folder, five
  // ancestors with two each, and the working folder with two.
  EXPECT_EQ(scrcpy_candidate_folders(fs::path("/r"), fs::path("/1/2/3/4/5/6"), fs::path("/w")).size(), 70u);
}

TEST(ScrcpyCandidatesTest, FirstFolderHoldingTheProgramFile) {
  TempDir dir;
  fs::create_directories(dir / "a" / "scrcpy");  // a folder of that name does not count
  testing::write_executable(dir / "b" / "scrcpy", "#!/bin/sh\n");
  testing::write_executable(dir / "c" / "scrcpy", "#!/bin/sh\n");
  // The first folder holding a scrcpy file wins over a later one. A missing folder, and one
  // holding only a directory of that name, are skipped.
  EXPECT_EQ(find_scrcpy_dir({dir / "missing", dir / "a", dir / "b", dir / "c"}), dir / "b");
  // With no match the result is nullopt rather than an error.
  EXPECT_EQ(find_scrcpy_dir({dir / "missing", dir / "a"}), std::nullopt);
}

// One fake client in a bundled folder, one on PATH and one for SCRCPY_PATH;
// each test removes what should not win.
class LocateScrcpyTest : public ::testing::Test {
 protected:
  // Each test starts with a copy of the fake client, FAKE_SCRCPY, in all three places.
  LocateScrcpyTest() {
    bundled_ = dir_ / "res" / "scrcpy";
    on_path_ = dir_ / "bin";
    named_ = dir_ / "named";
    for (const fs::path& folder : {bundled_, on_path_, named_}) {
      fs::create_directories(folder);
      fs::copy_file(FAKE_SCRCPY, folder / "scrcpy");
    }
    env_.set("PATH", on_path_.string() + ":/usr/bin:/bin");
    env_.set("SCRCPY_PATH", (named_ / "scrcpy").string());
    // The fake appends a version event whenever it is run with --version, which is what probed()
    // looks for.
    env_.set("FAKE_SCRCPY_RECORD", (dir_ / "record.jsonl").string());
    // Unset so the probe succeeds unless a test asks for a failing exit code.
    env_.unset("FAKE_SCRCPY_VERSION_EXIT");
  }
  Result<ScrcpyProgram> locate() { return locate_scrcpy(app_); }
  bool probed() const { return testing::read_file(dir_ / "record.jsonl").find("\"version\"") != std::string::npos; }

  TempDir dir_;
  fs::path bundled_, on_path_, named_;
  EnvScope env_;
  // The app's resource folder is dir_/res, so bundled_ is the scrcpy folder under the first search
  // base.
  RecordingAppHandle app_{dir_ / "res"};
};

TEST_F(LocateScrcpyTest, BundledFolderWinsWithoutProbing) {
  Result<ScrcpyProgram> found = locate();
  ASSERT_TRUE(found.ok()) << found.error();
  // A bundled client is returned by full path with its folder, and it is chosen without being run.
  EXPECT_EQ(*found, (ScrcpyProgram{(bundled_ / "scrcpy").string(), bundled_}));
  EXPECT_FALSE(probed());
}

TEST_F(LocateScrcpyTest, PathWinsOverScrcpyPath) {
  fs::remove(bundled_ / "scrcpy");
  Result<ScrcpyProgram> found = locate();
  ASSERT_TRUE(found.ok()) << found.error();
  // Found on PATH, it is returned as the bare name with no folder, and only after a successful
  // version probe.
  EXPECT_EQ(*found, (ScrcpyProgram{"scrcpy", std::nullopt}));
  EXPECT_TRUE(probed());
}

TEST_F(LocateScrcpyTest, ScrcpyPathWhenTheProbeFails) {
  fs::remove(bundled_ / "scrcpy");
  // The failing probe rejects the PATH copy, so the file named by SCRCPY_PATH is used, with its
  // folder.
  env_.set("FAKE_SCRCPY_VERSION_EXIT", "1");
  Result<ScrcpyProgram> found = locate();
  ASSERT_TRUE(found.ok()) << found.error();
  EXPECT_EQ(*found, (ScrcpyProgram{(named_ / "scrcpy").string(), named_}));
}

TEST_F(LocateScrcpyTest, ScrcpyPathBareNameIsFoundInTheWorkingFolderWithoutAFolderOfItsOwn) {
  fs::remove(bundled_ / "scrcpy");
  env_.set("PATH", "/usr/bin:/bin");
  const fs::path old_cwd = fs::current_path();
  // The working folder is switched so the bare name resolves there. It is restored before any
  // assertion can end the test early.
  fs::current_path(named_);
  env_.set("SCRCPY_PATH", "scrcpy");
  Result<ScrcpyProgram> found = locate();
  fs::current_path(old_cwd);
  ASSERT_TRUE(found.ok()) << found.error();
  // Started by its full path: a bare name would go to the PATH search.
  EXPECT_EQ(*found, (ScrcpyProgram{(named_ / "scrcpy").string(), std::nullopt}));
}

TEST_F(LocateScrcpyTest, ScrcpyPathNamingAFolderOrNothingIsPassedOver) {
  for (const fs::path& installed : scrcpy_install_files()) {
    if (fs::exists(installed)) GTEST_SKIP() << "a real client is installed at " << installed
                                            << ", and it is always found: the case without a client cannot be made on this machine";
  }
  fs::remove(bundled_ / "scrcpy");
  env_.set("PATH", "/usr/bin:/bin");
  // SCRCPY_PATH naming a folder, and naming a missing file, are both passed over. With no other
  // candidate left, the result is kScrcpyNotFound.
  for (const fs::path& value : {named_, named_ / "missing"}) {
    env_.set("SCRCPY_PATH", value.string());
    Result<ScrcpyProgram> found = locate();
    ASSERT_FALSE(found.ok()) << value;
    EXPECT_EQ(found.error(), kScrcpyNotFound);
  }
}

}  // namespace
}  // namespace quorvel
