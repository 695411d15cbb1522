// The GPU check that decides whether the web view paints on the CPU.
#include "host/gtk/software_gl.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/process.h"
#include "support/env_scope.h"
#include "support/temp_dir.h"

namespace quorvel {
namespace {

// Returns nullopt only when the variable is unset, so an unset variable and an empty one stay
// apart in the comparisons.
std::optional<std::string> env_value(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

TEST(RenderNode, OnlyARenderNodeCounts) {
  struct Case {
    std::string what;
    std::vector<std::string> entries;
    bool usable;
  };
  // Each case fills a fresh folder with empty files named as device entries. Only an entry named
  // exactly like a render node makes the folder usable; the last case shows that a name merely
  // ending that way does not.
  for (const auto& [what, entries, usable] : std::vector<Case>{
           {"no devices", {}, false},
           {"a display card without its render node", {"card0"}, false},
           {"a render node", {"card0", "renderD128"}, true},
           {"a name that merely ends like one", {"notrenderD128"}, false},
       }) {
    SCOPED_TRACE(what);
    testing::TempDir dir;
    for (const auto& name : entries) std::ofstream(dir / name) << "";
    EXPECT_EQ(has_usable_render_node(dir.path()), usable);
  }
  testing::TempDir dir;
  // A folder that does not exist counts as having no render node rather than as an error.
  EXPECT_FALSE(has_usable_render_node(dir / "missing"));
}

TEST(RenderNode, WithoutOneTheWindowIsPaintedOnTheCpuUnlessTheUserChose) {
  struct Case {
    std::string what;
    std::vector<std::string> entries;
    std::optional<std::string> users_painting, users_surfaces;
    std::optional<std::string> painting, surfaces;
  };
  // Expected results: with no render node and nothing set by the user, both variables get the CPU
  // values. With a render node, nothing is set. Anything the user set is kept as it was, with or
  // without a GPU.
  for (const auto& [what, entries, users_painting, users_surfaces, painting, surfaces] : std::vector<Case>{
           {"no GPU", {"card0"}, std::nullopt, std::nullopt, "1", "image"},
           {"a GPU", {"card0", "renderD128"}, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
           {"no GPU, the user's own choices", {}, "0", "similar", "0", "similar"},
           {"a GPU, the user asks for CPU painting", {"renderD128"}, "1", std::nullopt, "1", std::nullopt},
       }) {
    SCOPED_TRACE(what);
    testing::TempDir dir;
    for (const auto& name : entries) std::ofstream(dir / name) << "";
    testing::EnvScope env;
    // Each case sets or unsets both variables explicitly, so a value from an earlier case or from
    // the outer environment cannot decide the result.
    for (const auto& [name, value] : {std::pair{"WEBKIT_SKIA_ENABLE_CPU_RENDERING", users_painting},
                                      std::pair{"GDK_RENDERING", users_surfaces}}) {
      if (value) {
        env.set(name, *value);
      } else {
        env.unset(name);
      }
    }
    paint_on_cpu_without_gpu(dir.path());
    EXPECT_EQ(env_value("WEBKIT_SKIA_ENABLE_CPU_RENDERING"), painting);
    EXPECT_EQ(env_value("GDK_RENDERING"), surfaces);
  }
}

// The drawing settings are the window's own: every child (the terminal, the
// mirroring client, adb, aapt) is started with the environment the user
// started the program with, whatever the program set for itself.
TEST(RenderNode, ChildrenGetTheUsersEnvironmentNotTheWindowsSettings) {
  struct Case {
    std::string what;
    std::optional<std::string> users_painting, users_surfaces;
  };
  for (const auto& [what, users_painting, users_surfaces] : std::vector<Case>{
           {"nothing set by the user", std::nullopt, std::nullopt},
           {"the user's own values", "1", "image"},
           {"one set by the user", std::nullopt, "similar"},
       }) {
    SCOPED_TRACE(what);
    testing::TempDir no_gpu;
    testing::EnvScope env;
    for (const auto& [name, value] : {std::pair{"WEBKIT_SKIA_ENABLE_CPU_RENDERING", users_painting},
                                      std::pair{"GDK_RENDERING", users_surfaces}}) {
      if (value) {
        env.set(name, *value);
      } else {
        env.unset(name);
      }
    }
    paint_on_cpu_without_gpu(no_gpu.path());
    // The program's own values must already follow the no-GPU rule, so the child checks below
    // prove the child sees something different.
    ASSERT_EQ(env_value("WEBKIT_SKIA_ENABLE_CPU_RENDERING"), users_painting.value_or("1"));
    ASSERT_EQ(env_value("GDK_RENDERING"), users_surfaces.value_or("image"));

    // The child must see only what the user set. A variable left unset by the user is absent, even
    // though this process now has it. Lines are built in name order, GDK_RENDERING first, to match
    // the sorted output.
    std::string expected;
    if (users_surfaces) expected += "GDK_RENDERING=" + *users_surfaces + "\n";
    if (users_painting) expected += "WEBKIT_SKIA_ENABLE_CPU_RENDERING=" + *users_painting + "\n";
    ProcessRequest request;
    request.program = "/bin/sh";
    // grep keeps only the two drawing variables, and sort fixes their order.
    request.args = {"-c", "env | grep -E '^(GDK_RENDERING|WEBKIT_SKIA_ENABLE_CPU_RENDERING)=' | sort"};
    Result<ProcessOutput> child = run_captured(request);
    ASSERT_TRUE(child.ok()) << child.error();
    EXPECT_EQ(child->out, expected);
    // The same for a long-running child, and with variables of its own.
    request.args[1] += " > '" + (no_gpu / "long").string() + "'";
    // An override of an unrelated variable must not bring the program's drawing settings back into
    // the child's environment.
    request.env_overrides = {{"PATH", "/usr/bin:/bin"}};
    Result<std::unique_ptr<ChildProcess>> long_running = spawn_child(request);
    ASSERT_TRUE(long_running.ok()) << long_running.error();
    EXPECT_EQ((*long_running)->wait(), 0);
    EXPECT_EQ(testing::read_file(no_gpu / "long"), expected);
  }
}

}  // namespace
}  // namespace quorvel
