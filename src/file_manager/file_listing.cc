/*
 * Reads a device folder's entries and one entry's properties by running the file manager's device
 * scripts and checking their marker answers. Every read first goes through run_for_path, which
 * normalizes the serial and the path, runs the script with the answer kept as raw bytes, and
 * returns all three together. The answer must then carry the path marker naming the device's
 * resolved target; an answer without it counts as cut short. A folder's properties take a second
 * adb run for its du size, which uses the serial already normalized.
 */
#include "file_manager/file_listing.h"

#include "device_bridge/adb.h"
#include "file_manager/device_scripts.h"
#include "file_manager/listing_parser.h"
#include "file_manager/remote_path.h"
#include "platform/text.h"

namespace quorvel {

namespace {

// Keeps the normalized serial and path beside the answer, so the path split and any second adb run
// use exactly what the script was built from.
struct ScriptAnswer {
  std::string serial;
  std::string path;
  std::string text;
};

// The serial and path checks every read begins with, then the script's run.
Result<ScriptAnswer> run_for_path(const std::string& serial, const std::string& path,
                                  std::string (*script)(std::string_view)) {
  Result<std::string> device = normalize_serial(serial);
  if (!device) return make_error(device.error());
  Result<std::string> target = normalize_remote_path(path, true);
  if (!target) return make_error(target.error());
  Result<std::string> answer = run_device_shell_bytes(*device, script(*target));
  if (!answer) return make_error(answer.error());
  return ScriptAnswer{std::move(*device), std::move(*target), std::move(*answer)};
}

}  // namespace

Result<DirectoryListing> list_device_files(const std::string& serial, const std::string& path) {
  Result<ScriptAnswer> answer = run_for_path(serial, path, list_script);
  if (!answer) return make_error(answer.error());
  // Checked before the path split: the script prints this marker and exits before any path marker,
  // so a non-folder would otherwise read as an incomplete answer.
  if (trim_view(answer->text) == kNotDirMarker) return make_error(kNotAFolder);
  // adb exits with 0 and an empty answer when the device or its server goes
  // away during the run: only an answer with the path is a listing.
  PathMarkerSplit split = split_path_marker(answer->text, answer->path);
  if (!split.path) return make_error(kDeviceAnswerIncomplete);
  // This marker comes after the path marker, because the script prints it only once both stat
  // attempts have failed on the resolved target.
  if (trim_view(split.rest) == kListUnsupportedMarker) return make_error(kListingUnsupported);
  const std::optional<std::string_view> records = listing_records(split.rest);
  // The records are parsed only when listing_records returns a view; without one the answer is an
  // error, not a shorter folder.
  if (!records) return make_error(kDeviceAnswerIncomplete);
  DirectoryListing listing;
  listing.entries = parse_listing(*records, *split.path);
  listing.path = std::move(*split.path);
  return listing;
}

Result<PathProperties> get_device_path_properties(const std::string& serial, const std::string& path) {
  Result<ScriptAnswer> answer = run_for_path(serial, path, properties_script);
  if (!answer) return make_error(answer.error());
  if (trim_view(answer->text) == kMissingMarker) return make_error(kPathMissing);
  PathMarkerSplit split = split_path_marker(answer->text, answer->path);
  if (!split.path) return make_error(kDeviceAnswerIncomplete);
  if (trim_view(split.rest) == kListUnsupportedMarker) return make_error(kPropertiesUnsupported);
  std::optional<FileEntry> record = parse_properties_record(split.rest, *split.path);
  if (!record) return make_error(kNoProperties);
  FileEntry& entry = *record;
  // The resolved path names the entry ("/sdcard" answers as "0").
  entry.name = properties_name(entry.full_path);
  if (entry.is_directory) {
    // A failed adb run here does not fail the properties; it leaves the size that stat printed.
    // Only an error from read_directory_size itself, such as a cut-short answer, fails them.
    Result<std::optional<std::uint64_t>> size = read_directory_size(answer->serial, entry.full_path);
    if (!size) return make_error(size.error());
    if (*size) entry.size = **size;
  }
  return PathProperties{entry.name, entry.full_path, entry.is_directory, entry.size, entry.modified, entry.permissions};
}

Result<std::optional<std::uint64_t>> read_directory_size(const std::string& serial, const std::string& folder) {
  Result<std::string> answer = run_device_shell(serial, directory_size_script(folder));
  // An adb failure gives an empty size, not an error, so the caller keeps the stat size.
  if (!answer) return std::optional<std::uint64_t>();
  const std::optional<std::string_view> whole = whole_directory_size_answer(*answer);
  if (!whole) return make_error(kDeviceAnswerIncomplete);
  return parse_directory_size(*whole);
}

}  // namespace quorvel
