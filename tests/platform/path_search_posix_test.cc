#include "platform/path_search.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/env_scope.h"
#include "support/temp_dir.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using testing::EnvScope;
using testing::TempDir;

// Entries that hold the name as something that cannot be run come before
// the one that can; a link to a program counts as the program.
TEST(FindExecutableOnPath, TheFirstEntryHoldingARunnableFile) {
  TempDir dir;
  testing::write_file(dir / "plain/tool", "not runnable");
  fs::create_directories(dir / "folder/tool");
  fs::create_directories(dir / "dangling");
  fs::create_symlink(dir / "missing", dir / "dangling/tool");
  testing::write_executable(dir / "real/tool-binary", "#!/bin/sh\n");
  fs::create_directories(dir / "linked");
  fs::create_symlink(dir / "real/tool-binary", dir / "linked/tool");
  testing::write_executable(dir / "later/tool", "#!/bin/sh\n");

  EnvScope env;
  const std::string skipped = (dir / "plain").string() + ":" + (dir / "folder").string() + ":" +
                              (dir / "dangling").string() + ":" + (dir / "absent").string();
  env.set("PATH", skipped + ":" + (dir / "linked").string() + ":" + (dir / "later").string());
  EXPECT_EQ(find_executable_on_path("tool"), dir / "linked/tool");
  env.set("PATH", skipped);
  EXPECT_EQ(find_executable_on_path("tool"), std::nullopt);
  env.unset("PATH");
  EXPECT_EQ(find_executable_on_path("tool"), std::nullopt);
}

// An empty entry would mean the working folder to a shell; a program planted
// there is not found.
TEST(FindExecutableOnPath, EmptyEntriesAreNotTheWorkingFolder) {
  TempDir dir;
  testing::write_executable(dir / "work/tool", "#!/bin/sh\n");
  const fs::path before = fs::current_path();
  fs::current_path(dir / "work");
  EnvScope env;
  env.set("PATH", "::" + (dir / "none").string() + ":");
  const std::optional<fs::path> found = find_executable_on_path("tool");
  fs::current_path(before);
  EXPECT_EQ(found, std::nullopt);
}

}  // namespace
}  // namespace quorvel
