// Reading labels from badging dumps, the aapt search and the switch that
// turns aapt off after a failed run.
#include "app_manager/aapt_badging.h"

#include <gtest/gtest.h>

#include "support/env_scope.h"
#include "support/temp_dir.h"

namespace quorvel {
namespace {

using testing::EnvScope;
using testing::TempDir;

// A zh-CN label wins over the plain one even five lines later, and zh beats it too; an empty label
// is passed over for the next one, while an unclosed quote, a blank label or no label line yield
// nothing; surrounding spaces and a trailing CR are trimmed.
TEST(BadgingLabel, PrefixOrderThenApplicationLine) {
  struct Case {
    const char* dump;
    std::optional<std::string> label;
  } cases[] = {
      {"package: name='a'\nsdkVersion:'24'\napplication-label:'Camera'\nx\ny\nz\nw\nv\napplication-label-zh-CN:'相机'\n",
       "相机"},
      {"application-label:'Camera'\napplication-label-zh:'相机'\n", "相机"},
      {"application-label-zh-TW:'x'\napplication: label='x' icon='res/icon.png'\n", "x"},
      {"application-label:''\napplication-label:'Notes'\n", "Notes"},
      {"application-label:'Notes\n", std::nullopt},
      {"application: label=' ' icon='a.png'\n", std::nullopt},
      {"application: label='' icon=''\n", std::nullopt},
      {"  application-label:'  Padded  '\r\n", "Padded"},
      // aapt does not escape quotes inside a label.
      {"application-label:'Let's Talk'\n", "Let's Talk"},
      {"application: label='Let's Talk' icon=''\n", "Let's Talk"},
      {"package: name='a'\n", std::nullopt},
  };
  // Streaming the dump after a failure shows which case broke.
  for (const Case& c : cases) EXPECT_EQ(parse_badging_label(c.dump), c.label) << c.dump;
}

#ifndef _WIN32
// aapt2 at 30.0.3 beats aapt at 35.0.0, so the tool name ranks above the folder; among aapt2
// candidates paths compare as text, so "9.0.0" beats "35.0.0" and "35.0.0-rc1" because '9' is
// greater than '3'.
TEST(AaptSearch, Aapt2BeatsAaptAndGreatestPathFirst) {
  TempDir dir;
  // Writes a bare shell script, marked executable, below the temporary folder.
  auto tool = [&](const std::string& relative) { testing::write_executable(dir / relative, "#!/bin/sh\n"); };
  tool("sdk/build-tools/30.0.3/aapt2");
  tool("sdk/build-tools/35.0.0/aapt");
  EXPECT_EQ(best_aapt_candidate(aapt_candidates_in({dir / "sdk/build-tools"})), dir / "sdk/build-tools/30.0.3/aapt2");

  tool("other/9.0.0/aapt2");
  tool("other/35.0.0/aapt2");
  tool("other/35.0.0-rc1/aapt2");
  std::filesystem::create_directories(dir / "other/99.0.0/aapt2");  // a folder is no program
  // The missing root adds no candidate, and the aapt2 folder under 99.0.0 is skipped though it
  // would sort first.
  EXPECT_EQ(best_aapt_candidate(aapt_candidates_in({dir / "other", dir / "missing"})), dir / "other/9.0.0/aapt2");
  EXPECT_EQ(best_aapt_candidate(aapt_candidates_in({dir / "missing"})), std::nullopt);
}

// AAPT_PATH names a folder and is passed over; AAPT2_PATH names a program and wins over the
// build-tools under ANDROID_SDK_ROOT, which are used once AAPT2_PATH names nothing.
TEST(AaptSearch, VariablesBeforeFoldersAndPath) {
  TempDir dir;
  testing::write_executable(dir / "tools/aapt2", "#!/bin/sh\n");
  testing::write_executable(dir / "sdk/build-tools/34.0.0/aapt2", "#!/bin/sh\n");
  EnvScope env;
  env.set("AAPT_PATH", (dir / "tools").string());  // a folder: ignored
  env.set("AAPT2_PATH", (dir / "tools/aapt2").string());
  env.set("ANDROID_SDK_ROOT", (dir / "sdk").string());
  EXPECT_EQ(find_aapt(), dir / "tools/aapt2");
  env.set("AAPT2_PATH", (dir / "missing").string());
  EXPECT_EQ(find_aapt(), dir / "sdk/build-tools/34.0.0/aapt2");
}

// A script exiting 1 gives no output and disables the tool, after which even the working script is
// not run; a program that does not exist disables a fresh tool the same way.
TEST(AaptRun, AFailedRunTurnsAaptOffForGood) {
  TempDir dir;
  testing::write_executable(dir / "aapt-ok", "#!/bin/sh\necho \"application-label:'A'\"\n");
  testing::write_executable(dir / "aapt-bad", "#!/bin/sh\necho broken >&2\nexit 1\n");
  AaptTool aapt;
  auto ok = aapt.run_badging(dir / "aapt-ok", dir / "x.apk");
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(ok->out, "application-label:'A'\n");
  EXPECT_FALSE(aapt.run_badging(dir / "aapt-bad", dir / "x.apk").has_value());
  EXPECT_TRUE(aapt.disabled());
  EXPECT_FALSE(aapt.run_badging(dir / "aapt-ok", dir / "x.apk").has_value());
  AaptTool missing;
  EXPECT_FALSE(missing.run_badging(dir / "does-not-exist", dir / "x.apk").has_value());
  EXPECT_TRUE(missing.disabled());
}
#endif

}  // namespace
}  // namespace quorvel
