/*
 * Finds the Android SDK's aapt tool, runs its badging dump on an APK, and reads the application's
 * label out of the dump text. parse_badging_label first looks for the zh-CN, zh and plain
 * application-label lines, in that order, and then falls back to the label attribute of the
 * "application:" line. find_aapt tries the two environment variables first, then the best
 * candidate in the build-tools folders, then the platform's fallback. AaptTool runs that search at
 * most once under its mutex and keeps the result. A failed run sets an atomic flag, and every
 * later run then returns nothing without starting a process.
 */
#include "app_manager/aapt_badging.h"

#include <algorithm>
#include <system_error>

#include "platform/env.h"
#include "platform/process.h"
#include "platform/text.h"

namespace quorvel {

namespace {

// Gives the text between the first quote and the next one, or nothing when the text holds fewer
// than two quotes; for example "x 'ab' 'c'" gives "ab".
std::optional<std::string> quoted_value(std::string_view text) {
  const size_t open = text.find('\'');
  if (open == std::string_view::npos) return std::nullopt;
  const size_t close = text.find('\'', open + 1);
  if (close == std::string_view::npos) return std::nullopt;
  return std::string(text.substr(open + 1, close - open - 1));
}

// aapt prints a label between single quotes without escaping inner ones
// ("application-label:'Let's Talk'"): the value runs to the last quote of
// the line, not to the first inner one.
std::optional<std::string> label_line_value(std::string_view rest) {
  const size_t open = rest.find('\'');
  if (open == std::string_view::npos) return std::nullopt;
  const size_t close = rest.rfind('\'');
  // With only one quote in the rest of the line, rfind finds that same quote, so there is no
  // value. For "'Let's Talk'", open is 0 and close is 11, which gives "Let's Talk".
  if (close == open) return std::nullopt;
  return std::string(rest.substr(open + 1, close - open - 1));
}

// In "application: label='…' icon='…'" the label ends at the quote that
// starts the next attribute (a quote followed by " name='"), else at the
// line's last quote.
std::optional<std::string> application_line_label(std::string_view line) {
  constexpr std::string_view kMarker = "label='";
  const size_t at = line.find(kMarker);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = line.substr(at + kMarker.size());
  // Tries every quote after the marker in turn, looking for the one that closes the label. Take
  // the rest "Let's Talk' icon='x'": the quote at 3 is followed by "s" and is skipped. The quote
  // at 10 is followed by " icon='", so the label is "Let's Talk".
  for (size_t quote = rest.find('\''); quote != std::string_view::npos; quote = rest.find('\'', quote + 1)) {
    std::string_view after = rest.substr(quote + 1);
    if (after.empty()) return std::string(rest.substr(0, quote));
    // A quote that is not followed by a space, as in "Let's", lies inside the label.
    if (after.front() != ' ') continue;
    std::string_view next = trim_start_view(after);
    const size_t eq = next.find("='");
    const size_t space = next.find(' ');
    // The "='" has to come before the next space, so that the word right after the quote is itself
    // an attribute name. Requiring eq > 0 rejects a bare "='" with no name in front of it.
    if (eq != std::string_view::npos && eq > 0 && (space == std::string_view::npos || eq < space)) {
      return std::string(rest.substr(0, quote));
    }
  }
  // No quote qualified. Stepping back one character puts the marker's own opening quote first, so
  // quoted_value returns the text up to the first quote after it.
  return quoted_value(line.substr(at + kMarker.size() - 1));
}

// Links are followed, so a symlink to a regular file counts as a file.
bool names_regular_file(const std::filesystem::path& path) {
  return file_kind_following_links(path) == FileKind::kFile;
}

}  // namespace

std::optional<std::string> parse_badging_label(std::string_view dump) {
  std::vector<std::string> lines;
  // Each line is trimmed once here, so the prefix checks below ignore any indentation.
  for (std::string_view line : split_lines(dump)) lines.push_back(trim(line));
  // The prefix order is the priority. Every line is checked for zh-CN before any zh line is
  // considered, so a zh-CN label wins wherever it appears in the dump.
  for (std::string_view prefix : {"application-label-zh-CN:", "application-label-zh:", "application-label:"}) {
    for (const std::string& line : lines) {
      if (!starts_with(line, prefix)) continue;
      auto value = label_line_value(std::string_view(line).substr(prefix.size()));
      if (!value) continue;
      std::string label = trim(*value);
      // A label that is blank after trimming does not end the search; the next matching line or
      // prefix is tried instead.
      if (!label.empty()) return label;
    }
  }
  for (const std::string& line : lines) {
    if (!starts_with(line, "application:")) continue;
    auto value = application_line_label(line);
    if (!value) continue;
    std::string label = trim(*value);
    if (!label.empty()) return label;
  }
  return std::nullopt;
}

AaptCandidates aapt_candidates_in(const std::vector<std::filesystem::path>& build_tools_folders) {
  AaptCandidates found;
  for (const std::filesystem::path& folder : build_tools_folders) {
    // A folder that is missing or is not a folder is skipped, and the remaining folders are still
    // searched.
    if (file_kind_following_links(folder) != FileKind::kFolder) continue;
    std::error_code error;
    std::filesystem::directory_iterator it(folder, error);
    if (error) continue;
    // Each entry is taken as a version folder that may hold the tools. An iteration error stops
    // this folder's listing but keeps what was already found.
    for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
      if (error) break;
      const std::filesystem::path entry = it->path();
      if (names_regular_file(entry / aapt_file_name())) found.aapt.push_back(entry / aapt_file_name());
      if (names_regular_file(entry / aapt2_file_name())) found.aapt2.push_back(entry / aapt2_file_name());
    }
  }
  return found;
}

std::optional<std::filesystem::path> best_aapt_candidate(AaptCandidates candidates) {
  // path::compare goes component by component, each name as text.
  auto greatest_first = [](const std::filesystem::path& a, const std::filesystem::path& b) { return a.compare(b) > 0; };
  // Sorts with the greatest path first. The sort is stable, so paths that compare equal keep the
  // order in which they were found.
  std::stable_sort(candidates.aapt2.begin(), candidates.aapt2.end(), greatest_first);
  std::stable_sort(candidates.aapt.begin(), candidates.aapt.end(), greatest_first);
  // Any aapt2 is chosen over every aapt, whatever their paths.
  if (!candidates.aapt2.empty()) return candidates.aapt2.front();
  if (!candidates.aapt.empty()) return candidates.aapt.front();
  return std::nullopt;
}

std::optional<std::filesystem::path> find_aapt() {
  for (const char* variable : {"AAPT_PATH", "AAPT2_PATH"}) {
    // A variable that names no regular file is ignored, and the search moves on.
    if (auto value = get_env(variable)) {
      const std::filesystem::path path = path_from_utf8(*value);
      if (names_regular_file(path)) return path;
    }
  }
  if (auto best = best_aapt_candidate(aapt_candidates_in(build_tools_search_folders()))) return best;
  return aapt_system_fallback();
}

// Because searched_ is already true, location() never searches; a nullopt passed here means there
// is no aapt at all.
AaptTool::AaptTool(std::optional<std::filesystem::path> location) : searched_(true), location_(std::move(location)) {}

std::optional<std::filesystem::path> AaptTool::location() {
  // The lock makes concurrent first calls run find_aapt only once, and later calls return the
  // stored result.
  std::lock_guard<std::mutex> lock(mutex_);
  if (!searched_) {
    location_ = find_aapt();
    searched_ = true;
  }
  return location_;
}

std::optional<BadgingOutput> AaptTool::run_badging(const std::filesystem::path& aapt,
                                                   const std::filesystem::path& apk) {
  if (disabled()) return std::nullopt;
  ProcessRequest request;
  request.program = path_to_utf8(aapt);
  request.args = {"dump", "badging", path_to_utf8(apk)};
  request.creation_flags = creation_flags::kNoWindow;
  Result<ProcessOutput> output = run_captured(request);
  // A failure to start and a non-zero exit are treated alike. The atomic store turns off every
  // later run_badging and disabled() check, including those on other threads.
  if (!output || !output->success()) {
    disabled_.store(true);
    return std::nullopt;
  }
  return BadgingOutput{std::move(output->out), std::move(output->err)};
}

}  // namespace quorvel
