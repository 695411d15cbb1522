// The GPU check that decides whether the web view paints on the CPU.
#include "host/gtk/software_gl.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/env_scope.h"
#include "support/temp_dir.h"

namespace quorvel {
namespace {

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

TEST(RenderNode, WithoutOneTheWindowIsPaintedOnTheCpuUnlessTheUserChose) {
  struct Case {
    std::string what;
    std::vector<std::string> entries;
    std::optional<std::string> users_painting, users_surfaces;
    std::optional<std::string> painting, surfaces;
  };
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

}  // namespace
}  // namespace quorvel
