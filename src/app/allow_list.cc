/*
 * Decides which of the host's built-in commands the page may call. allows walks the entries in
 * order and grants a call at the first entry that fits: the command name must match exactly, the
 * origin rule must be met and the window glob must match the label. app_host_command_allow_list
 * builds the application's fixed entries from a table of services and their command names.
 */
#include "app/allow_list.h"

#include <utility>

namespace quorvel {

// Greedy match that remembers only the latest star; when a later byte fails, that star takes one
// more byte and matching resumes after it. For "a*c" against "abbc", the star is met at t=1 and
// "c" fails at t=1 and t=2. It then matches at t=3, which leaves p at the pattern's end, so the
// result is true.
bool glob_matches(std::string_view pattern, std::string_view text) {
  std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      // There is no star to fall back on, and either the bytes differ or the pattern ran out
      // before the text, so there is no match.
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Trailing stars match the empty rest, so "a*" matches "a". An empty pattern matches only empty
  // text.
  return p == pattern.size();
}

bool HostCommandAllowList::allows(std::string_view command, std::string_view window_label,
                                  bool from_local_origin) const {
  // An empty list refuses every call. Duplicate or overlapping entries do no harm, since the first
  // entry that fits answers.
  for (const auto& entry : entries_) {
    if (entry.command != command) continue;
    // A local-only entry is passed over, not failed, so a later entry without that rule could
    // still grant the same command.
    if (entry.local_origin_only && !from_local_origin) continue;
    if (glob_matches(entry.window_pattern, window_label)) return true;
  }
  return false;
}

HostCommandAllowList app_host_command_allow_list() {
  // The host services' default rights, the dialog and opener defaults, and
  // the four window rights the page's title bar needs.
  static const std::pair<const char*, std::vector<const char*>> kServices[] = {
      {"app", {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "version",
               "host_version"}},
      {"dialog", {"message", "open", "save"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu", {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup",
                "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
                "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon",
                "set_text", "text"}},
      {"opener", {"open_url", "reveal_item_in_dir"}},
      {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
                "resolve_directory"}},
      {"resources", {"close"}},
      {"tray", {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
                "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
      {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
      {"window", {"available_monitors", "close", "current_monitor", "cursor_position", "get_all_windows",
                  "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable",
                  "is_decorated", "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized",
                  "is_minimizable", "is_minimized", "is_resizable", "is_visible", "minimize", "monitor_from_point",
                  "outer_position", "outer_size", "primary_monitor", "scale_factor", "start_dragging", "theme",
                  "title", "toggle_maximize"}},
  };
  std::vector<AllowedHostCommand> entries;
  for (const auto& [service, commands] : kServices) {
    for (const char* command : commands) {
      // Each name is built as "plugin:" + service + "|" + command, for the local origin only. The
      // pattern "main" has no glob character, so only that exact label matches.
      entries.push_back({std::string("plugin:") + service + "|" + command, "main", true});
    }
  }
  return HostCommandAllowList(std::move(entries));
}

}  // namespace quorvel
