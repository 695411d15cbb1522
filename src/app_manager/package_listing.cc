/*
 * Turns package-manager text into records. Listing lines become PackageEntry values; these are
 * deduplicated and mapped to their APK paths. The dump is read line by line while tracking which
 * listed package's "Package [" block is current, and for each package it keeps the first version
 * and label found. Rows combine entries with the dump, using fallbacks where the dump has nothing.
 * The remaining functions read `pm path` output and check device paths and package names.
 */
#include "app_manager/package_listing.h"

#include "platform/text.h"

namespace quorvel {

namespace {

constexpr std::string_view kPackagePrefix = "package:";

// Only these five characters count; a vertical tab is not treated as white space.
bool is_ascii_white_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// Trims, strips apostrophes and then double quotes at both ends, trims again.
std::string clean_label_candidate(std::string_view text) {
  // The order matters: the input "'x'" in double quotes keeps its inner apostrophes, because no
  // apostrophe is at either end until the double quotes go. Input like  'My App'  gives My App.
  std::string_view value = trim_view(text);
  while (!value.empty() && value.front() == '\'') value.remove_prefix(1);
  while (!value.empty() && value.back() == '\'') value.remove_suffix(1);
  while (!value.empty() && value.front() == '"') value.remove_prefix(1);
  while (!value.empty() && value.back() == '"') value.remove_suffix(1);
  return trim(value);
}

// "versionCode=3 versionName=1.2.3 x" gives "1.2.3". A second marker on the same line bounds the
// value, and a blank value gives nothing.
std::optional<std::string> dump_version(std::string_view line) {
  constexpr std::string_view kMarker = "versionName=";
  const size_t at = line.find(kMarker);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = line.substr(at + kMarker.size());
  const size_t next = rest.find(kMarker);
  if (next != std::string_view::npos) rest = rest.substr(0, next);
  const auto words = split_whitespace(rest);
  if (words.empty()) return std::nullopt;
  return std::string(words.front());
}

std::optional<std::string> dump_label(std::string_view line) {
  // The value is everything after the first colon, so this also reads locale variants such as
  // "application-label-en:'Camera'", giving Camera.
  if (contains(line, "application-label")) {
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    std::string label = clean_label_candidate(line.substr(colon + 1));
    if (label.empty()) return std::nullopt;
    return label;
  }
  constexpr std::string_view kMarker = "nonLocalizedLabel=";
  const size_t at = line.find(kMarker);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = line.substr(at + kMarker.size());
  // Only the first run without white space is taken, so "nonLocalizedLabel=My App" yields "My".
  size_t end = 0;
  while (end < rest.size() && !is_ascii_white_space(rest[end])) ++end;
  std::string label = clean_label_candidate(rest.substr(0, end));
  // The word null, in any letter case, means there is no label.
  if (label.empty() || equals_ignore_ascii_case(label, "null")) return std::nullopt;
  return label;
}

}  // namespace

std::optional<PackageEntry> parse_pm_list_line(std::string_view line, const std::string& app_type) {
  std::string_view trimmed = trim_view(line);
  if (!starts_with(trimmed, kPackagePrefix)) return std::nullopt;
  std::string_view rest = trimmed.substr(kPackagePrefix.size());
  if (rest.empty()) return std::nullopt;
  PackageEntry entry;
  entry.app_type = app_type;
  // For "package:/data/app/x==/base.apk=com.a.b", this yields the path "/data/app/x==/base.apk"
  // and the name com.a.b.
  const size_t eq = rest.rfind('=');
  if (eq != std::string_view::npos) {
    entry.package_name = trim(rest.substr(eq + 1));
    std::string path = trim(rest.substr(0, eq));
    // An empty text before "=", as in "package:=com.a", leaves apk_path unset.
    if (!path.empty()) entry.apk_path = std::move(path);
  } else {
    entry.package_name = trim(rest);
  }
  // "package:/x.apk=" has an empty name after the "=" and is dropped.
  if (entry.package_name.empty()) return std::nullopt;
  return entry;
}

std::vector<PackageEntry> parse_pm_list(std::string_view output, const std::string& app_type) {
  std::vector<PackageEntry> entries;
  for (std::string_view line : split_lines(output)) {
    if (auto entry = parse_pm_list_line(line, app_type)) entries.push_back(std::move(*entry));
  }
  return entries;
}

std::vector<PackageEntry> dedup_package_entries(std::vector<PackageEntry> entries) {
  std::set<std::string> seen;
  std::vector<PackageEntry> kept;
  for (PackageEntry& entry : entries) {
    // The first entry of a name wins, for example the same package named in both the user and the
    // system listing.
    if (seen.insert(entry.package_name).second) kept.push_back(std::move(entry));
  }
  return kept;
}

std::map<std::string, std::string> build_apk_path_map(const std::vector<PackageEntry>& entries) {
  std::map<std::string, std::string> paths;
  for (const PackageEntry& entry : entries) {
    if (entry.apk_path) paths[entry.package_name] = *entry.apk_path;
  }
  return paths;
}

PackageDump parse_package_dump(std::string_view dump, const std::set<std::string>& listed_names) {
  constexpr std::string_view kPackageLine = "Package [";
  PackageDump parsed;
  // current points into listed_names, so the set must outlive this loop; null means the current
  // block belongs to an unlisted package.
  const std::string* current = nullptr;
  for (std::string_view raw : split_lines(dump)) {
    std::string_view line = trim_view(raw);
    if (starts_with(line, kPackageLine)) {
      std::string_view name = line.substr(kPackageLine.size());
      // Without a "]", the whole rest of the line is taken as the name.
      name = name.substr(0, name.find(']'));
      auto it = listed_names.find(trim(name));
      current = it == listed_names.end() ? nullptr : &*it;
      continue;
    }
    if (current == nullptr) continue;
    // The first value stays, so later matches inside the same block are ignored.
    if (!parsed.versions.count(*current)) {
      if (auto version = dump_version(line)) parsed.versions.emplace(*current, std::move(*version));
    }
    if (!parsed.labels.count(*current)) {
      if (auto label = dump_label(line)) parsed.labels.emplace(*current, std::move(*label));
    }
  }
  return parsed;
}

std::string fallback_app_label(const std::string& package_name) {
  const size_t dot = package_name.rfind('.');
  // "com.android.camera" gives "camera", "launcher" gives itself, and "com.x." falls back to the
  // whole name.
  if (dot == std::string::npos) return package_name;
  std::string tail = package_name.substr(dot + 1);
  if (trim_view(tail).empty()) return package_name;
  return tail;
}

std::vector<AppInfo> build_app_rows(const std::vector<PackageEntry>& entries, const PackageDump& dump) {
  std::vector<AppInfo> rows;
  rows.reserve(entries.size());
  for (const PackageEntry& entry : entries) {
    AppInfo row;
    row.package_name = entry.package_name;
    auto label = dump.labels.find(entry.package_name);
    row.name = label != dump.labels.end() ? label->second : fallback_app_label(entry.package_name);
    auto version = dump.versions.find(entry.package_name);
    row.version = version != dump.versions.end() ? version->second : "--";
    row.app_type = entry.app_type;
    rows.push_back(std::move(row));
  }
  return rows;
}

std::optional<std::string> parse_pm_path_line(std::string_view line) {
  std::string_view trimmed = trim_view(line);
  if (!starts_with(trimmed, kPackagePrefix)) return std::nullopt;
  std::string path = trim(trimmed.substr(kPackagePrefix.size()));
  if (path.empty()) return std::nullopt;
  return path;
}

std::vector<std::string> parse_pm_path_output(std::string_view output) {
  std::vector<std::string> paths;
  for (std::string_view line : split_lines(output)) {
    if (auto path = parse_pm_path_line(line)) paths.push_back(std::move(*path));
  }
  return paths;
}

bool is_absolute_device_path(std::string_view path) { return !path.empty() && path.front() == '/'; }

bool is_valid_package_name(std::string_view name) {
  if (name.empty()) return false;
  // This is true at the start and after every dot, so each segment must open with a letter.
  bool segment_start = true;
  for (char c : name) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool digit = c >= '0' && c <= '9';
    if (segment_start) {
      // This rejects "1abc" and "a..b", since the second dot stands where a letter must begin a
      // segment.
      if (!letter) return false;
      segment_start = false;
    } else if (c == '.') {
      segment_start = true;
    } else if (!letter && !digit && c != '_') {
      return false;
    }
  }
  // A trailing dot leaves a segment unstarted, so "com.a." is rejected, while "com.a_1" passes.
  return !segment_start;
}

}  // namespace quorvel
