/*
 * Splits and joins search-path lists in Windows form (';', with double quotes around an entry that
 * holds one) and in POSIX form (':'), and compares folders by a normalized key. PathRules bundles
 * the three functions of one form, and native_path_rules picks the form of the build.
 * append_missing_folders uses a form's comparison to add only the folders not listed yet.
 */
#include "platform/path_list.h"

#include <cctype>
#include <string_view>

namespace quorvel {

namespace {

// A folder reduced to what decides equality: the prefix (an upper-cased drive
// letter on Windows), whether it starts at a root, and its components without
// empty and "." parts (a leading "." stays).
struct FolderKey {
  std::string prefix;
  bool rooted = false;
  std::vector<std::string_view> components;
  bool operator==(const FolderKey&) const = default;
};

FolderKey folder_key(std::string_view path, bool windows) {
  FolderKey key;
  const auto is_separator = [windows](char c) { return c == '/' || (windows && c == '\\'); };
  if (windows && path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]))) {
    key.prefix = std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(path[0])))) + ":";
    path.remove_prefix(2);
  }
  if (!path.empty() && is_separator(path[0])) key.rooted = true;
  size_t pos = 0;
  bool first = true;
  // The <= makes the loop run once more after a trailing separator; that last part is empty and
  // dropped.
  while (pos <= path.size()) {
    size_t end = pos;
    while (end < path.size() && !is_separator(path[end])) ++end;
    std::string_view part = path.substr(pos, end - pos);
    // A "." stays only as the first part of a relative path without a drive, so "./x" and "x" stay
    // different.
    if (!part.empty() && (part != "." || (first && !key.rooted && key.prefix.empty()))) {
      key.components.push_back(part);
    }
    if (!part.empty()) first = false;
    pos = end + 1;
  }
  return key;
}

}  // namespace

// A double quote toggles quoting and is dropped, and a ';' inside quotes stays. For example
// a;"b;c";d gives {a, b;c, d}. An empty value gives no entries, but "a;" gives {a, ""}.
std::vector<std::string> split_windows_path_list(const std::string& value) {
  std::vector<std::string> entries;
  if (value.empty()) return entries;
  std::string current;
  bool quoted = false;
  for (char c : value) {
    if (c == '"') {
      quoted = !quoted;
    } else if (c == ';' && !quoted) {
      entries.push_back(std::move(current));
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  entries.push_back(std::move(current));
  return entries;
}

// Quoting an entry that holds ';' lets the split read it back whole; a '"' has no escape, so it
// fails.
Result<std::string> join_windows_path_list(const std::vector<std::string>& entries) {
  std::string joined;
  for (size_t i = 0; i < entries.size(); ++i) {
    const std::string& entry = entries[i];
    if (entry.find('"') != std::string::npos) return make_error("path segment contains `\"`");
    if (i > 0) joined.push_back(';');
    if (entry.find(';') != std::string::npos) {
      joined += '"' + entry + '"';
    } else {
      joined += entry;
    }
  }
  return joined;
}

bool same_windows_folder(const std::string& a, const std::string& b) {
  return folder_key(a, true) == folder_key(b, true);
}

// Empty parts are kept: "a::b" gives {a, "", b}; only an empty value gives no entries.
std::vector<std::string> split_posix_path_list(const std::string& value) {
  std::vector<std::string> entries;
  if (value.empty()) return entries;
  size_t start = 0;
  while (true) {
    size_t end = value.find(':', start);
    if (end == std::string::npos) {
      entries.push_back(value.substr(start));
      break;
    }
    entries.push_back(value.substr(start, end - start));
    start = end + 1;
  }
  return entries;
}

// A ':' has no escape in this form, so such an entry fails the whole join.
Result<std::string> join_posix_path_list(const std::vector<std::string>& entries) {
  std::string joined;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].find(':') != std::string::npos) return make_error("path segment contains separator `:`");
    if (i > 0) joined.push_back(':');
    joined += entries[i];
  }
  return joined;
}

bool same_posix_folder(const std::string& a, const std::string& b) {
  return folder_key(a, false) == folder_key(b, false);
}

const PathRules& windows_path_rules() {
  static const PathRules rules{split_windows_path_list, join_windows_path_list, same_windows_folder};
  return rules;
}

const PathRules& posix_path_rules() {
  static const PathRules rules{split_posix_path_list, join_posix_path_list, same_posix_folder};
  return rules;
}

const PathRules& native_path_rules() {
#ifdef _WIN32
  return windows_path_rules();
#else
  return posix_path_rules();
#endif
}

// Each folder is checked against the entries, including those appended just before it, so a folder
// given twice is added once; both lists keep their order.
std::vector<std::string> append_missing_folders(std::vector<std::string> entries,
                                                const std::vector<std::string>& folders,
                                                const PathRules& rules) {
  for (const std::string& folder : folders) {
    bool present = false;
    for (const std::string& entry : entries) {
      if (rules.same_folder(entry, folder)) {
        present = true;
        break;
      }
    }
    if (!present) entries.push_back(folder);
  }
  return entries;
}

}  // namespace quorvel
