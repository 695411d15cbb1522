#include <windows.h>

#include <system_error>

#include "platform/folder_lock.h"

namespace quorvel {

namespace {

// The owner keeps a handle that lets others read, write and delete but not
// open the folder alone; a sweeper opens it alone, which fails while any
// owner's handle is open.
class Win32FolderLock final : public FolderLock {
 public:
  explicit Win32FolderLock(HANDLE handle) : handle_(handle) {}
  ~Win32FolderLock() override { close(); }

  bool still_names(const std::filesystem::path& folder) const override {
    BY_HANDLE_FILE_INFORMATION held{};
    if (handle_ == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle_, &held)) return false;
    HANDLE named = CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (named == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool same = GetFileInformationByHandle(named, &info) &&
                      info.dwVolumeSerialNumber == held.dwVolumeSerialNumber &&
                      info.nFileIndexHigh == held.nFileIndexHigh && info.nFileIndexLow == held.nFileIndexLow;
    CloseHandle(named);
    return same;
  }

  // A sweeper's handle admits no deletion, so it goes first.
  void remove_folder(const std::filesystem::path& folder) override {
    close();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }

 private:
  void close() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }
  HANDLE handle_;
};

std::unique_ptr<FolderLock> open_folder(const std::filesystem::path& folder, DWORD share) {
  HANDLE handle = CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES, share, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    CloseHandle(handle);
    return nullptr;
  }
  return std::make_unique<Win32FolderLock>(handle);
}

}  // namespace

std::unique_ptr<FolderLock> FolderLock::hold(const std::filesystem::path& folder) {
  return open_folder(folder, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
}

std::unique_ptr<FolderLock> FolderLock::try_take(const std::filesystem::path& folder) {
  return open_folder(folder, 0);
}

}  // namespace quorvel
