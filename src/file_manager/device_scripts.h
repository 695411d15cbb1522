// The shell scripts the file manager runs on the device, their marker
// answers, and the one way they are run: `adb -s <serial> shell <script>`,
// the script being a single argument.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "device_bridge/device_answer.h"
#include "platform/result.h"

namespace quorvel {

// Printed with printf, never followed by a line feed.
inline constexpr const char* kPathMarker = "__QUORVEL_PATH__";
inline constexpr const char* kPathEndMarker = "__QUORVEL_PATH_END__";
inline constexpr const char* kNotDirMarker = "__QUORVEL_NOT_DIR__";
inline constexpr const char* kListUnsupportedMarker = "__QUORVEL_LIST_UNSUPPORTED__";
inline constexpr const char* kMissingMarker = "__QUORVEL_MISSING__";
inline constexpr const char* kDuUnsupportedMarker = "__QUORVEL_DU_UNSUPPORTED__";
// Ends the records of a listing and the number of the directory size: an
// answer that lacks it was cut short, however whole the rest looks.
inline constexpr const char* kAnswerEndMarker = "__QUORVEL_END__";

// Each takes the device path unquoted and quotes it with shell_quote.
// The direct children of a folder as stat records, after the storage mapping,
// followed by the end marker.
std::string list_script(std::string_view path);
// The one stat record of an entry (a link described as a link).
std::string properties_script(std::string_view path);
// The first word of `du -sk` of a folder, followed by the end marker.
std::string directory_size_script(std::string_view path);
// Removes the entry with everything below it.
std::string delete_script(std::string_view path);
// Every target the storage mapping of the list and properties scripts can
// make of `path`: the path itself, and for "/sdcard" and the paths below it
// their "/storage/emulated/0" and "/storage/self/primary" forms. The answer
// of those scripts names one of them, whatever the names hold.
std::vector<std::string> mapped_targets(std::string_view path);
// An entry a push is to place in a device folder: its name there, and
// whether it is a folder.
struct PushedName {
  std::string name;
  bool is_folder = false;
};
inline constexpr const char* kClashMarker = "__QUORVEL_CLASH__";
// One run of the push check: its script and the names it checks, those at
// the indices [first, end).
struct PushCheckRun {
  std::string script;
  size_t first = 0;
  size_t end = 0;
};
// The check of every name before a push, in as few runs as scripts of at
// most `budget` bytes allow (one script for every name would outgrow what an
// old phone, adb or the system takes). Each script prints NOT_DIR when the
// folder is not a folder (links followed); else the clash marker, the index
// of the first of its names that the folder holds as an entry of the other
// kind (a folder where a file goes; anything but a folder, a dangling link
// included, where a folder goes) and the end marker; else the OK marker. A
// name too long to fit beside a script's fixed part gets a run of its own,
// longer than `budget`, which the adb runner refuses.
std::vector<PushCheckRun> push_check_runs(std::string_view folder, const std::vector<PushedName>& names,
                                          size_t budget);

// What one run of the push check answered.
struct PushCheck {
  enum class Outcome { kReady, kNoFolder, kClash, kIncomplete };
  Outcome outcome = Outcome::kIncomplete;
  size_t clash_index = 0;  // for kClash
};
// An answer of any other shape (a device lost before it printed a marker,
// a clash index outside the run's names) is kIncomplete.
PushCheck read_push_check(std::string_view answer, size_t first, size_t end);

// run_adb_serial(serial, {"shell", script}): the device's standard output,
// untrimmed, or the runner's failure text unchanged.
Result<std::string> run_device_shell(const std::string& serial, const std::string& script);
// The same with the answer as the bytes the device printed: file names need
// not be UTF-8, and two names must not become one by decoding.
Result<std::string> run_device_shell_bytes(const std::string& serial, const std::string& script);
// run_device_shell for a script that changes the device (a delete): once
// started it runs to its end, even when the program ends first.
Result<std::string> run_device_shell_changing_device(const std::string& serial, const std::string& script);

}  // namespace quorvel
