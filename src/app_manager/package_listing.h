// Readers of the package manager's output: the package listings, the package
// dump's labels and versions, and `pm path`. Pure functions from text to
// records; the code that runs adb is elsewhere.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app_manager/app_list_cache.h"

namespace quorvel {

struct PackageEntry {
  std::string package_name;  // trimmed, never empty
  std::string app_type;      // the listing that named it: "user" or "system"
  std::optional<std::string> apk_path;  // trimmed, never empty when present
  bool operator==(const PackageEntry&) const = default;
};

// One line of `pm list packages -f`: "package:<apk path>=<name>" or
// "package:<name>". The split is at the last "=", since APK folders hold "=".
std::optional<PackageEntry> parse_pm_list_line(std::string_view line, const std::string& app_type);
// All entries of one listing's output, in output order.
std::vector<PackageEntry> parse_pm_list(std::string_view output, const std::string& app_type);

// Keeps the first entry of each package name, in order.
std::vector<PackageEntry> dedup_package_entries(std::vector<PackageEntry> entries);
std::map<std::string, std::string> build_apk_path_map(const std::vector<PackageEntry>& entries);

// Labels and versions from `dumpsys package packages`, for the listed names
// only; the first value found for a package stays.
struct PackageDump {
  std::map<std::string, std::string> labels;
  std::map<std::string, std::string> versions;
};
PackageDump parse_package_dump(std::string_view dump, const std::set<std::string>& listed_names);

// The text after the last "." when it is not blank, else the whole name.
std::string fallback_app_label(const std::string& package_name);
// One row per entry: the dump's label (else the fallback) and version (else "--").
std::vector<AppInfo> build_app_rows(const std::vector<PackageEntry>& entries, const PackageDump& dump);

// One line of `pm path`: the path after "package:", or nothing.
std::optional<std::string> parse_pm_path_line(std::string_view line);
// Every APK path of a `pm path` output, in output order.
std::vector<std::string> parse_pm_path_output(std::string_view output);
// True for a device path the device's tools and adb may be handed: one that
// begins with "/". Anything else the device printed ("-a", "x.apk") would be
// read as an option by adb or unzip, or resolved against some folder.
bool is_absolute_device_path(std::string_view path);

// Android's package-name syntax: dot-separated segments, each an ASCII letter
// followed by ASCII letters, digits and underscores. Only such names reach a
// command line or name a folder.
bool is_valid_package_name(std::string_view name);

}  // namespace quorvel
