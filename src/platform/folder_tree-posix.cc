#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef __linux__
#include <linux/fs.h>
#endif

#include <cstdint>
#include <string>
#include <system_error>

#include "platform/folder_tree.h"

namespace quorvel {

namespace fs = std::filesystem;

namespace {

// Where an entry lives: its device, and on Linux its mount too, since a bind
// mount of a folder of the same file system keeps the device.
struct Place {
  bool is_folder = false;
  std::uint64_t device = 0;
  std::uint64_t mount = 0;
  std::uint64_t inode = 0;
  bool operator==(const Place& other) const { return device == other.device && mount == other.mount; }
};

std::optional<Place> place_of(const fs::path& path) {
#ifdef STATX_MNT_ID
  struct statx extended {};
  if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_INO | STATX_MNT_ID, &extended) == 0) {
    Place place;
    place.is_folder = S_ISDIR(extended.stx_mode);
    place.device = (static_cast<std::uint64_t>(extended.stx_dev_major) << 32) | extended.stx_dev_minor;
    place.mount = (extended.stx_mask & STATX_MNT_ID) != 0 ? extended.stx_mnt_id : 0;
    place.inode = extended.stx_ino;
    return place;
  }
#endif
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
  return Place{S_ISDIR(info.st_mode), static_cast<std::uint64_t>(info.st_dev), 0, static_cast<std::uint64_t>(info.st_ino)};
}

// Removes what `folder` holds in `place`, then the folder itself.
void remove_in_place(const fs::path& folder, const Place& place) {
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const fs::path child = it->path();
    const std::optional<Place> found = place_of(child);
    if (!found) continue;
    if (found->is_folder) {
      // A mount point: what it shows belongs to another mount.
      if (!(*found == place)) continue;
      remove_in_place(child, place);
    } else {
      ::unlink(child.c_str());
    }
  }
  ::rmdir(folder.c_str());
}

}  // namespace

std::optional<std::string> folder_identity(const fs::path& folder) {
  const std::optional<Place> place = place_of(folder);
  if (!place || !place->is_folder) return std::nullopt;
  std::string identity = std::to_string(place->device) + ":" + std::to_string(place->inode);
  // A removed folder's inode number is soon given to a new one: its time of
  // birth and the inode's generation tell the two apart where the file
  // system keeps them.
#ifdef STATX_BTIME
  struct statx born {};
  if (::statx(AT_FDCWD, folder.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &born) == 0 && (born.stx_mask & STATX_BTIME) != 0) {
    identity += ":" + std::to_string(born.stx_btime.tv_sec) + "." + std::to_string(born.stx_btime.tv_nsec);
  }
#endif
#ifdef FS_IOC_GETVERSION
  if (const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); fd >= 0) {
    long generation = 0;
    if (::ioctl(fd, FS_IOC_GETVERSION, &generation) == 0) identity += ":" + std::to_string(generation);
    ::close(fd);
  }
#endif
  return identity;
}

bool remove_folder_tree(const fs::path& folder) {
  const std::optional<Place> place = place_of(folder);
  if (!place) return true;
  if (!place->is_folder) return ::unlink(folder.c_str()) == 0;
  remove_in_place(folder, *place);
  return !place_of(folder);
}

}  // namespace quorvel
