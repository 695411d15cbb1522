// The GPU check that decides whether the web view paints on the CPU.
#include "host/gtk/software_gl.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "support/env_scope.h"
#include "support/temp_dir.h"

namespace quorvel {
namespace {

TEST(RenderNode, OnlyARenderNodeCounts) {
  struct Case {
    std::string what;
    std::vector<std::string> entries;
    bool usable;
  };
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
  EXPECT_FALSE(has_usable_render_node(dir / "missing"));
}

TEST(RenderNode, TheUsersOwnChoiceIsKept) {
  testing::EnvScope env;
  env.set("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "0");
  paint_on_cpu_without_gpu();
  EXPECT_STREQ(std::getenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING"), "0");
}

}  // namespace
}  // namespace quorvel
