// The Android SDK's aapt2/aapt: finding it, running its badging dump,
// reading the label from the dump, and the switch that turns it off for
// good after a failed run.
#pragma once

#include <atomic>
#include <filesystem>
#include <mutex>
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

struct BadgingOutput {
  std::string out;
  std::string err;
};

// The aapt the label reads use: found by find_aapt on the first use and
// kept, and off for good once a run failed (a missing or broken aapt would
// fail again for every package). The program keeps one for all its loads;
// tests make their own.
class AaptTool {
 public:
  // Searched for on the first use.
  AaptTool() = default;
  // With this location taken as the search's result.
  explicit AaptTool(std::optional<std::filesystem::path> location);
  AaptTool(const AaptTool&) = delete;
  AaptTool& operator=(const AaptTool&) = delete;

  std::optional<std::filesystem::path> location();
  bool disabled() const { return disabled_.load(); }

  // Runs "<aapt> dump badging <apk>". A start failure or a non-zero exit
  // turns aapt off and gives nothing; nothing is started once it is off.
  std::optional<BadgingOutput> run_badging(const std::filesystem::path& aapt, const std::filesystem::path& apk);

 private:
  std::mutex mutex_;
  bool searched_ = false;
  std::optional<std::filesystem::path> location_;
  std::atomic<bool> disabled_{false};
};

}  // namespace quorvel
