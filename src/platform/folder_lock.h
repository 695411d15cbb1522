// A lock on a folder that other processes see as well: the staging folder of
// a copy is locked by the copy that uses it, so that a later copy removes
// only staging folders that nobody uses any more (those a crash left). The
// POSIX half is folder_lock-posix.cc (flock on the folder), the Windows half
// folder_lock-win32.cc (a named semaphore of the session).
#pragma once

#include <filesystem>
#include <memory>

#include "platform/result.h"

namespace quorvel {

class FolderLock {
 public:
  // The owner's lock; while a sweeping lock holds the folder it waits.
  // Fails with the system's "{message} (os error N)" text when the folder
  // cannot be opened (or is a link) or the system gives no lock (no file
  // descriptors left, no locks on a network file system).
  static Result<std::unique_ptr<FolderLock>> hold(const std::filesystem::path& folder);
  // A sweeper's lock: nothing at once when anyone else holds the folder.
  static std::unique_ptr<FolderLock> try_take(const std::filesystem::path& folder);
  // Releases the lock.
  virtual ~FolderLock() = default;
  // True while `folder` names the very folder that is locked (it was not
  // removed or replaced after it was opened).
  virtual bool still_names(const std::filesystem::path& folder) const = 0;
  // Removes the locked folder with its content as remove_folder_tree does,
  // releasing the lock when the system needs that first. Errors are ignored;
  // true when nothing of the folder is left.
  virtual bool remove_folder(const std::filesystem::path& folder) = 0;
};

}  // namespace quorvel
