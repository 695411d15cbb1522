// The staging folder a copy writes into before the copy replaces anything:
// locked by the copy that uses it and removed when that copy ends, or at the
// program's end. One that a crash left behind is removed by the next pull
// into the same folder, by this or any other running instance of the program,
// but only when the program can prove it made that very folder: before it
// creates one, it writes an ownership record into a folder of its own (see
// staging_records_folder), naming the folder and, once made, its identity;
// the record goes when the folder has gone. A folder of a staging name
// without such a record (the user's own, one a pull delivered) is never
// touched.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/exclusive_file.h"
#include "platform/folder_lock.h"
#include "platform/owned_paths.h"
#include "platform/result.h"

namespace quorvel {

// The answer of every copy into a local folder (a pull, an APK export) to a
// target path holding a NUL, which the system would cut there: refused
// before anything is made or run.
inline constexpr const char* kLocalPathHoldsNul = "本地路径包含空字符 (U+0000)，无法使用";

// The beginning of every staging folder's name.
inline constexpr std::string_view kStagingPrefix = ".quorvel-pull-";

// Inside a staging folder, where a move into place keeps each entry of the
// user's that it replaces, at the entry's path relative to the staging
// folder's parent, until the move is done or undone. Once done, the folder
// is renamed kDiscardedFolder in one step. A sweep puts whatever it finds
// in kSetAsideFolder back at its place before it removes the staging folder,
// and leaves the staging folder alone when it cannot.
inline constexpr std::string_view kSetAsideFolder = "replaced";
inline constexpr std::string_view kDiscardedFolder = "replaced-done";

class StagingFolder {
 public:
  // A new, empty, locked folder inside `parent`, named `prefix` (the copies'
  // kStagingPrefix unless another use names its own), digits, "-", digits.
  // Fails with the system's text of what failed (the record, the folder or
  // its lock); nothing it made stays then.
  static Result<std::unique_ptr<StagingFolder>> create(const std::filesystem::path& parent,
                                                       std::string_view prefix = kStagingPrefix);
  // Removes the folder with whatever the copy left in it, then its record.
  ~StagingFolder();
  StagingFolder(const StagingFolder&) = delete;
  StagingFolder& operator=(const StagingFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  struct Parts;
  explicit StagingFolder(Parts parts);
  std::filesystem::path path_;
  std::optional<std::filesystem::path> record_;
  std::unique_ptr<ExclusiveFile> record_file_;
  std::unique_ptr<OwnedPath> owned_;
  std::unique_ptr<FolderLock> lock_;
};

// True for the names StagingFolder gives: `prefix`, digits, "-", digits.
bool is_staging_folder_name(std::string_view name, std::string_view prefix = kStagingPrefix);

// Where the ownership records are kept: "staging" in the program's state
// folder (program_state_folder); none when there is no such folder, and then
// nothing is ever swept.
std::optional<std::filesystem::path> staging_records_folder();

// Removes the staging folders in `parent` named with `prefix` that this
// program made, that a crash left behind and that no running copy holds:
// each only when its record names it and its identity still matches, and
// never past a mount point inside it. The entries a crashed move had set
// aside go back to their places first; a folder holding any that cannot is
// left as it is, as is one that holds set-aside entries of an older layout
// (a top-level ".quorvel-replaced" folder, whose entries name no place).
// Errors are ignored.
void remove_abandoned_staging_folders(const std::filesystem::path& parent, std::string_view prefix = kStagingPrefix);

}  // namespace quorvel
