/*
 * Windows half of the folder functions. folder_identity opens the folder itself through a handle
 * and joins its volume serial with its file index. remove_folder_tree deletes a file or a reparse
 * point directly and hands a real folder to remove_content, which walks it depth first. No step
 * stops on a failure; the answer is only whether the entry is gone afterwards.
 */
#include <windows.h>

#include <string>
#include <system_error>

#include "platform/folder_tree.h"

namespace quorvel {

namespace fs = std::filesystem;

namespace {

// Removes what `folder` holds, then the folder itself. A reparse point (a
// mount point, a junction, a link) is removed as the link it is: removing a
// mount point's folder unmounts it and leaves the volume's files.
void remove_content(const fs::path& folder) {
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const fs::path child = it->path();
    const DWORD attributes = GetFileAttributesW(child.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) continue;
    // Cleared first because DeleteFileW and RemoveDirectoryW refuse a read-only entry.
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
      SetFileAttributesW(child.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      DeleteFileW(child.c_str());
    } else if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      // A reparse-point folder is removed without being entered, so its target's files stay.
      RemoveDirectoryW(child.c_str());
    } else {
      remove_content(child);
    }
  }
  // Leaves the folder in place when anything inside it could not be removed.
  RemoveDirectoryW(folder.c_str());
}

}  // namespace

std::optional<std::string> folder_identity(const fs::path& folder) {
  const DWORD attributes = GetFileAttributesW(folder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return std::nullopt;
  }
  // Backup semantics is what lets CreateFileW open a folder; the reparse flag opens the entry
  // itself, not its target.
  HANDLE handle = CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool read = GetFileInformationByHandle(handle, &info) != 0;
  CloseHandle(handle);
  if (!read) return std::nullopt;
  // The index is the two 32-bit halves joined: high 1 and low 5 give 4294967301.
  const unsigned long long index = (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return std::to_string(static_cast<unsigned long>(info.dwVolumeSerialNumber)) + ":" + std::to_string(index);
}

bool remove_folder_tree(const fs::path& folder) {
  const DWORD attributes = GetFileAttributesW(folder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return true;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return DeleteFileW(folder.c_str()) != 0;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return RemoveDirectoryW(folder.c_str()) != 0;
  remove_content(folder);
  return GetFileAttributesW(folder.c_str()) == INVALID_FILE_ATTRIBUTES;
}

}  // namespace quorvel
