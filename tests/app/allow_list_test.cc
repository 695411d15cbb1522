/*
 * Tests the host-command allow list and the bridge's call refusal, the glob matcher for window
 * labels, the opener's URL scope and the main window's configuration. The list test counts entries
 * per plugin service and checks both the commands that must be granted and the window changes that
 * must not be. The refusal test runs a table of command, window and page URL against an app
 * context built from empty input.
 */
#include "app/allow_list.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "app/app_config.h"

namespace quorvel {
namespace {

TEST(AllowListTest, NinetySevenDistinctCommandsForWindowMainOnly) {
  auto list = app_host_command_allow_list();
  std::set<std::string> names;
  for (const auto& entry : list.entries()) {
    names.insert(entry.command);
    EXPECT_EQ(entry.window_pattern, "main");
    EXPECT_TRUE(entry.local_origin_only);
  }
  // Equal sizes of the list and of the set of names mean no command appears twice.
  EXPECT_EQ(list.entries().size(), 97u);
  EXPECT_EQ(names.size(), 97u);

  std::map<std::string, int> per_service;
  for (const auto& name : names) {
    // Every name starts with "plugin:", and the service is what lies between those seven
    // characters and the "|": "plugin:window|close" counts for "window".
    ASSERT_EQ(name.rfind("plugin:", 0), 0u) << name;
    per_service[name.substr(7, name.find('|') - 7)]++;
  }
  // The counts add up to 97 (7+3+4+5+22+2+8+1+11+4+30), the size checked above.
  const std::map<std::string, int> expected = {
      {"app", 7},       {"dialog", 3}, {"event", 4}, {"image", 5},    {"menu", 22},    {"opener", 2},
      {"path", 8},      {"resources", 1}, {"tray", 11}, {"webview", 4}, {"window", 30},
  };
  EXPECT_EQ(per_service, expected);

  // What the page calls, and the window rights beyond the defaults.
  for (const char* name : {"plugin:app|version", "plugin:window|is_maximized", "plugin:window|start_dragging",
                           "plugin:window|minimize", "plugin:window|toggle_maximize", "plugin:window|close",
                           "plugin:event|listen", "plugin:event|unlisten", "plugin:menu|new", "plugin:menu|popup",
                           "plugin:resources|close", "plugin:dialog|open", "plugin:opener|open_url"}) {
    EXPECT_TRUE(names.count(name)) << name;
  }
  // Window changes other than those four are not granted.
  for (const char* name : {"plugin:window|set_size", "plugin:window|maximize", "plugin:window|set_focus",
                           "plugin:window|set_decorations", "plugin:window|set_position", "plugin:window|hide"}) {
    EXPECT_FALSE(names.count(name)) << name;
  }
}

TEST(AllowListTest, GrantsByNameWindowAndOrigin) {
  auto context = build_app_context({});
  const std::string page = "quorvel://localhost/#/home";
  struct Case {
    const char* command;
    const char* window;
    std::string url;
    bool allowed;
  } cases[] = {
      {"plugin:window|start_dragging", "main", page, true},
      {"plugin:window|toggle_maximize", "main", page, true},
      {"plugin:app|version", "main", page, true},
      {"plugin:dialog|open", "main", page, true},
      {"plugin:menu|popup", "main", "quorvel://localhost", true},
      {"plugin:window|set_size", "main", page, false},
      {"plugin:window|maximize", "main", page, false},
      {"plugin:window|start_dragging", "other", page, false},
      {"plugin:window|start_dragging", "main2", page, false},
      {"plugin:window|start_dragging", "main", "https://example.com/", false},
      {"plugin:window|start_dragging", "main", "quorvel://localhost.evil/", false},
      {"plugin:window|start_dragging", "main", "file:///tmp/x.html", false},
      {"plugin:Window|start_dragging", "main", page, false},
      // The application's own commands: not on the list, callable from the
      // app's page in window "main" only.
      {"get_cached_dashboard", "main", page, true},
      {"get_cached_dashboard", "other", page, false},
      {"get_cached_dashboard", "main", "file:///home/user/dropped.html", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bridge_call_refusal(context, c.command, c.window, c.url).empty(), c.allowed)
        << c.command << " " << c.window << " " << c.url;
  }
}

TEST(AllowListTest, GlobPatterns) {
  EXPECT_TRUE(glob_matches("main", "main"));
  EXPECT_FALSE(glob_matches("main", "mainx"));
  EXPECT_TRUE(glob_matches("ma*", "main"));
  EXPECT_TRUE(glob_matches("m?in", "main"));
  // A star matches the empty string, while a question mark needs a character to match.
  EXPECT_TRUE(glob_matches("*", ""));
  EXPECT_FALSE(glob_matches("?", ""));
}

TEST(AllowListTest, OpenerScope) {
  EXPECT_TRUE(opener_allows_url("https://example.com/"));
  EXPECT_TRUE(opener_allows_url("http://example.com/"));
  EXPECT_TRUE(opener_allows_url("mailto:a@b.c"));
  EXPECT_TRUE(opener_allows_url("tel:123"));
  EXPECT_FALSE(opener_allows_url("file:///etc/passwd"));
  EXPECT_FALSE(opener_allows_url("javascript:alert(1)"));
  // A scheme with nothing after it is refused even where that scheme is otherwise allowed.
  EXPECT_FALSE(opener_allows_url("https:"));
}

TEST(AppConfigTest, WindowMainAndIdentity) {
  auto context = build_app_context({});
  ASSERT_EQ(context.config.windows.size(), 1u);
  const auto& window = context.config.windows[0];
  EXPECT_EQ(window.label, "main");
  EXPECT_EQ(window.title, "quorveladbtool");
  EXPECT_EQ(window.width, 1200);
  EXPECT_EQ(window.height, 650);
  // The minimum equals the initial size, so the window can't be made smaller than it opens.
  EXPECT_EQ(window.min_width, 1200);
  EXPECT_EQ(window.min_height, 650);
  EXPECT_FALSE(window.decorations);
  EXPECT_TRUE(window.transparent);
  EXPECT_EQ(context.package.version, "0.1.0");
  // A D-Bus name: at least two dot-separated elements, none starting with a digit.
  EXPECT_EQ(context.config.identifier, "com.quorvel.adbtool");
}

}  // namespace
}  // namespace quorvel
