/*
 * The POSIX folder lock: an flock on a descriptor opened on the folder itself, held until the lock
 * object is destroyed.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/folder_lock.h"
#include "platform/folder_tree.h"
#include "platform/process.h"

namespace quorvel {

namespace {

class PosixFolderLock final : public FolderLock {
 public:
  explicit PosixFolderLock(int fd) : fd_(fd) {}
  // Closing the only descriptor releases the flock; O_CLOEXEC at open keeps started children from
  // sharing the descriptor and holding the lock on.
  ~PosixFolderLock() override { ::close(fd_); }

  bool still_names(const std::filesystem::path& folder) const override {
    struct stat held {};
    struct stat named {};
    if (::fstat(fd_, &held) != 0 || ::lstat(folder.c_str(), &named) != 0) return false;
    // lstat does not follow a link, so a link put in place of the folder never matches the held
    // folder's device and inode.
    return held.st_dev == named.st_dev && held.st_ino == named.st_ino;
  }

  // Removed while still locked: nobody can take the folder in between.
  bool remove_folder(const std::filesystem::path& folder) override { return remove_folder_tree(folder); }

 private:
  int fd_;
};

Result<std::unique_ptr<FolderLock>> lock_folder(const std::filesystem::path& folder, int operation) {
  // Never through a link: only a real folder of that name is ours to lock.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return make_error(os_error_message(errno));
  // Interrupted by a signal, the lock is asked for again; any other failure closes the descriptor,
  // with errno saved first since close may change it.
  while (::flock(fd, operation) != 0) {
    if (errno != EINTR) {
      const int failure = errno;
      ::close(fd);
      return make_error(os_error_message(failure));
    }
  }
  return std::unique_ptr<FolderLock>(std::make_unique<PosixFolderLock>(fd));
}

}  // namespace

Result<std::unique_ptr<FolderLock>> FolderLock::hold(const std::filesystem::path& folder) {
  return lock_folder(folder, LOCK_EX);
}

std::unique_ptr<FolderLock> FolderLock::try_take(const std::filesystem::path& folder) {
  Result<std::unique_ptr<FolderLock>> lock = lock_folder(folder, LOCK_EX | LOCK_NB);
  // Every failure, held elsewhere or missing alike, becomes null.
  return lock ? std::move(*lock) : nullptr;
}

}  // namespace quorvel
