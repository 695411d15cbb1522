// Temporary files of the program's own that another program reads and then
// removes itself (the terminal's start script, which its shell removes), and
// which a killed run would leave behind for good. Before such a file is made,
// the program writes an ownership record into a folder of its own
// (recorded_files_folder) naming the file; once the file is written, the
// file's identity follows. The run that made the file keeps its record locked
// until it ends or the file has gone, so that a later run, of this or another
// instance, removes the file only when the record proves it is that very file,
// no running instance holds it, and the program that was to read it has had
// its time. A file of such a name without a record is never touched.
//
// POSIX only (recorded_file-posix.cc, the lock is flock on the record): on
// Windows the terminal's script travels on its command line and no such file
// is made.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/exclusive_file.h"
#include "platform/owned_paths.h"
#include "platform/result.h"

namespace quorvel {

class RecordedFile {
 public:
  // A new owner-only file in `parent` named new_temporary_name(prefix,
  // suffix), made as TemporaryEntry::new_file makes one (known to the
  // program's end from the moment it exists), its record written first.
  // Without a state folder, or when the record cannot be written, the file is
  // still made, unrecorded: what a crash leaves of it then stays. Fails with
  // the system's text of what failed (kProgramEndingText once the program's
  // end has begun); nothing it made stays then.
  static Result<std::unique_ptr<RecordedFile>> create(const std::filesystem::path& parent, std::string_view prefix,
                                                      std::string_view suffix);
  // Removes the file (unless it was handed over), then its record.
  ~RecordedFile();
  RecordedFile(const RecordedFile&) = delete;
  RecordedFile& operator=(const RecordedFile&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The file's handle, open for writing until finish().
  ExclusiveFile* file() { return entry_->file(); }
  // Closes the file, its content written, and adds its identity to the
  // record: only from then on does the record prove anything.
  void finish();
  // Leaves the file to the program that reads it, as TemporaryEntry::hand_over
  // does. The record stays locked until this process ends or the file has
  // gone, and marks the moment of the hand-over: a later run leaves the file
  // alone until `read_within` (the time the program's end gives the reader,
  // passed to the sweep as well) has passed since then.
  void hand_over(std::chrono::milliseconds read_within);

  struct Record;

 private:
  RecordedFile(std::filesystem::path path, std::unique_ptr<TemporaryEntry> entry, std::unique_ptr<Record> record);
  std::filesystem::path path_;
  std::unique_ptr<TemporaryEntry> entry_;
  std::unique_ptr<Record> record_;
};

// Where the records are kept: "files" in the program's state folder
// (program_state_folder); none when there is no such folder, and then
// nothing is recorded or swept.
std::optional<std::filesystem::path> recorded_files_folder();

// Removes the files in `parent` named `prefix`, digits, "-", digits,
// `suffix` that runs which have ended left there: each only when its record
// names it, its identity still matches, no running instance holds the
// record, and `read_within` has passed since it was handed over (or since it
// was written, for one never handed over). A record that proves nothing any
// more (its file gone or replaced, its run ended before the file was
// written) goes; the file it named stays. Errors are ignored.
void remove_abandoned_recorded_files(const std::filesystem::path& parent, std::string_view prefix,
                                     std::string_view suffix, std::chrono::milliseconds read_within);

}  // namespace quorvel
