// The Android SDK's aapt2/aapt: finding it once per process, running its
// badging dump, reading the label from the dump, and the switch that turns
// it off for the rest of the process after a failed run.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

// The label of a badging dump: "application-label-zh-CN:", then
// "application-label-zh:", then "application-label:" lines, then the label=''
// of the "application:" line; trimmed, never empty.
std::optional<std::string> parse_badging_label(std::string_view dump);

// Candidates found in build-tools folders, best first: aapt2 over aapt, then
// the greatest path (compared as text, component by component).
struct AaptCandidates {
  std::vector<std::filesystem::path> aapt2;
  std::vector<std::filesystem::path> aapt;
};
AaptCandidates aapt_candidates_in(const std::vector<std::filesystem::path>& build_tools_folders);
std::optional<std::filesystem::path> best_aapt_candidate(AaptCandidates candidates);

// AAPT_PATH, AAPT2_PATH (each when it names a regular file), then the SDK
// build-tools folders, then (on Linux) Debian's aapt package and PATH.
std::optional<std::filesystem::path> find_aapt();

// The platform's part of the search (aapt_search-posix.cc / -win32.cc).
std::vector<std::filesystem::path> build_tools_search_folders();
const char* aapt_file_name();
const char* aapt2_file_name();
// Where to look when the SDK folders hold none (Linux: Debian's folder, PATH).
std::optional<std::filesystem::path> aapt_system_fallback();

// The process-wide location: find_aapt on the first use, kept afterwards.
std::optional<std::filesystem::path> aapt_location();
bool aapt_disabled();

struct BadgingOutput {
  std::string out;
  std::string err;
};
// Runs "<aapt> dump badging <apk>". A start failure or a non-zero exit turns
// aapt off and gives nothing; nothing is started once it is off.
std::optional<BadgingOutput> run_aapt_badging(const std::filesystem::path& aapt, const std::filesystem::path& apk);

// For tests: forget the location (next use searches again) and turn aapt on;
// or take the given location as the search's result.
void reset_aapt_state_for_tests();
void use_aapt_location_for_tests(std::optional<std::filesystem::path> aapt);

}  // namespace quorvel
