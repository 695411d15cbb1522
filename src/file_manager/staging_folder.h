// The staging folder a pull copies into before the copy replaces anything:
// locked by the pull that uses it and removed when that pull ends, or at the
// program's end. One that a crash left behind is removed by the next pull
// into the same folder, by this or any other running instance of the program.
#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include "platform/folder_lock.h"
#include "platform/owned_paths.h"
#include "platform/result.h"

namespace quorvel {

class StagingFolder {
 public:
  // A new, empty, locked folder inside `parent` (see make_staging_folder).
  static Result<std::unique_ptr<StagingFolder>> create(const std::filesystem::path& parent);
  // Removes the folder with whatever adb left in it.
  ~StagingFolder();
  StagingFolder(const StagingFolder&) = delete;
  StagingFolder& operator=(const StagingFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  StagingFolder(std::filesystem::path path, std::unique_ptr<OwnedPath> owned, std::unique_ptr<FolderLock> lock)
      : path_(std::move(path)), owned_(std::move(owned)), lock_(std::move(lock)) {}
  std::filesystem::path path_;
  std::unique_ptr<OwnedPath> owned_;
  std::unique_ptr<FolderLock> lock_;
};

// True for the names make_staging_folder gives: ".quorvel-pull-", digits,
// "-", digits.
bool is_staging_folder_name(std::string_view name);

// Removes the staging folders in `parent` that no running pull holds: only
// real folders (not links) with the names above. Errors are ignored.
void remove_abandoned_staging_folders(const std::filesystem::path& parent);

}  // namespace quorvel
